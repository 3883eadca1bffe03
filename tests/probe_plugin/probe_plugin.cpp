// A small plug-in the host tests load: nodes that report what the host hands them.
#include <cstring>

#include "xsi/xsi_sdk.h"

// Registers three small nodes and supplies their callbacks, so that a test can observe user data,
// element indexing and dirty state through ordinary output values. XSILoadPlugin declares the
// ports; the callbacks, whose names start with the node name, then use the same port ids and type
// codes, so both sides must change together. ProbeCounter carries one heap object from Init to
// Term, while the other two nodes store nothing themselves. The macro gives the entry points C
// linkage, which keeps their exported names unmangled.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Counter {
  int inits = 0, begins = 0, evaluates = 0;
};

// Adds group 100, the id that each input port below passes as its second argument, so it is called
// before the ports are added.
void addGroup(XSI::ICENodeDef& def) {
  def.AddPortGroup(100, 1, 1, "").AssertSucceeded("");
}

// ProbeCounter: user data across callbacks. Output 200 (int) = evaluations so far.
void registerCounter(XSI::PluginRegistrar& reg) {
  XSI::ICENodeDef def =
      XSI::Application().GetFactory().CreateICENodeDef("ProbeCounter", "ProbeCounter");
  def.PutThreadingModel(1);
  addGroup(def);
  def.AddInputPort(0, 100, 4, 1, 1, "In", "In", XSI::CValue(0.0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                   0xFFFFFFFFu);
  def.AddOutputPort(200, 2, 1, 1, "Count", "Count", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  reg.RegisterICENode(def).PutCategories("Probe");
}

// ProbeIndex: per-element output 200 = absolute element index (no threading model).
void registerIndex(XSI::PluginRegistrar& reg) {
  XSI::ICENodeDef def =
      XSI::Application().GetFactory().CreateICENodeDef("ProbeIndex", "ProbeIndex");
  addGroup(def);
  def.AddInputPort(0, 100, 2, 1, 2, "Offset", "Offset", XSI::CValue(0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                   402);
  def.AddOutputPort(200, 2, 1, 2, "Index", "Index", 0xFFFFFFFFu, 0xFFFFFFFFu, 402);
  reg.RegisterICENode(def).PutCategories("Probe");
}

// ProbeDirty: output 200 (bool) = port 0 dirty (mask 7), clearing the state when
// input 1 is true; output 202 (bool) = port 0 dirty, never clearing.
void registerDirty(XSI::PluginRegistrar& reg) {
  XSI::ICENodeDef def =
      XSI::Application().GetFactory().CreateICENodeDef("ProbeDirty", "ProbeDirty");
  def.PutThreadingModel(1);
  addGroup(def);
  def.AddInputPort(0, 100, 4, 1, 1, "Watched", "Watched", XSI::CValue(1.0), 0xFFFFFFFFu,
                   0xFFFFFFFFu, 0xFFFFFFFFu);
  def.AddInputPort(1, 100, 1, 1, 1, "Clear", "Clear", XSI::CValue(true), 0xFFFFFFFFu, 0xFFFFFFFFu,
                   0xFFFFFFFFu);
  def.AddOutputPort(200, 1, 1, 1, "Dirty", "Dirty", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // Output 201 passes the Watched value through as a float.
  def.AddOutputPort(201, 4, 1, 1, "Value", "Value", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  def.AddOutputPort(202, 1, 1, 1, "DirtyNow", "DirtyNow", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  reg.RegisterICENode(def).PutCategories("Probe");
}

}  // namespace

PROBE_EXPORT XSI::CStatus XSILoadPlugin(XSI::PluginRegistrar& reg) {
  reg.PutAuthor("probe");
  reg.PutName("Probe");
  reg.PutVersion(2, 3);
  registerCounter(reg);
  registerIndex(reg);
  registerDirty(reg);
  return XSI::CStatus::OK;
}

PROBE_EXPORT XSI::CStatus ProbeCounter_Init(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  Counter* c = new Counter;
  c->inits = 1;
  // The user data holds only a raw pointer, so the object must stay alive until Term deletes it.
  ctx.PutUserData(XSI::CValue(static_cast<void*>(c)));
  return XSI::CStatus::OK;
}

PROBE_EXPORT XSI::CStatus ProbeCounter_BeginEvaluate(XSI::ICENodeContext& ctx) {
  if (auto* c = static_cast<Counter*>(ctx.GetUserData().AsPtr())) ++c->begins;
  return XSI::CStatus::OK;
}

PROBE_EXPORT XSI::CStatus ProbeCounter_Evaluate(XSI::ICENodeContext& ctx) {
  auto* c = static_cast<Counter*>(ctx.GetUserData().AsPtr());
  // Fails before acquiring an array, so nothing is left to release on this path.
  if (!c) return XSI::CStatus::Fail;
  ++c->evaluates;
  XSI::ICEDataArray out;
  ctx.AcquireOutputDataArray(out, 2);
  // Packs both counts into one int: three evaluations after two begins give 302. The counts stay
  // separable only while begins is below 100.
  out.Elements<int32_t>()[0] = c->evaluates * 100 + c->begins;
  ctx.ReleaseDataArray(out);
  return XSI::CStatus::OK;
}

PROBE_EXPORT XSI::CStatus ProbeCounter_Term(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  // The cast back to Counter is required, since deleting through a void pointer is undefined; a
  // null pointer is harmless here.
  delete static_cast<Counter*>(ctx.GetUserData().AsPtr());
  // Clears the stored pointer so that no later callback can reach the freed object.
  ctx.PutUserData(XSI::CValue(static_cast<void*>(nullptr)));
  XSI::Application().LogMessage("ProbeCounter term", 8);
  return XSI::CStatus::OK;
}

// ProbeIndex has no Init or Term: the host skips those steps.
PROBE_EXPORT XSI::CStatus ProbeIndex_Evaluate(XSI::ICENodeContext& ctx) {
  XSI::ICEDataArray offset, out;
  ctx.AcquireInputDataArray(offset, 0, 2);
  ctx.AcquireOutputDataArray(out, 2);
  XSI::ICEIndexSet set;
  ctx.AcquireIndexSet(set);
  int32_t* o = out.Elements<int32_t>();
  // GetIndex gives the slot in the arrays, GetAbsoluteIndex the number reported: slot 0 with
  // absolute index 100 and offset 5 yields 105.
  for (XSI::ULONG i = 0; i < set.GetCount(); ++i)
    o[set.GetIndex(i)] =
        static_cast<int32_t>(set.GetAbsoluteIndex(i)) + offset.Get<int32_t>(set.GetIndex(i));
  ctx.ReleaseIndexSet(set);
  ctx.ReleaseDataArray(out);
  ctx.ReleaseDataArray(offset);
  return XSI::CStatus::OK;
}

PROBE_EXPORT XSI::CStatus ProbeDirty_Evaluate(XSI::ICENodeContext& ctx) {
  XSI::CICEPortState state(ctx, 0);
  // Returns before the clearing step, so reading 202 leaves the state as it was for a later read
  // of 200.
  if (ctx.GetEvaluatedOutputPortID() == 202) {
    XSI::ICEDataArray out;
    ctx.AcquireOutputDataArray(out, 1);
    out.Elements<uint8_t>()[0] = state.IsDirty(7) ? 1 : 0;
    ctx.ReleaseDataArray(out);
    return XSI::CStatus::OK;
  }
  // Must be read before ClearState below, or output 200 would report the state after clearing.
  bool dirty = state.IsDirty(7);
  XSI::ICEDataArray clear;
  ctx.AcquireInputDataArray(clear, 1, 1);
  // Also runs when 201 is evaluated, so that output can clear the state too. An empty Clear array
  // clears nothing.
  if (clear.GetCount() && clear.Get<uint8_t>(0)) state.ClearState();
  ctx.ReleaseDataArray(clear);
  XSI::ICEDataArray out;
  ctx.AcquireOutputDataArray(out, ctx.GetEvaluatedOutputPortID() == 200 ? 1 : 4);
  if (ctx.GetEvaluatedOutputPortID() == 200) {
    out.Elements<uint8_t>()[0] = dirty ? 1 : 0;
  } else {
    XSI::ICEDataArray in;
    ctx.AcquireInputDataArray(in, 0, 4);
    // An empty input gives -1, which differs from the port's default of 1.
    out.Elements<float>()[0] = in.GetCount() ? in.Get<float>(0) : -1.0f;
    ctx.ReleaseDataArray(in);
  }
  ctx.ReleaseDataArray(out);
  return XSI::CStatus::OK;
}
