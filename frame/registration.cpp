// The node registration pattern shared by all sixteen nodes.
#include "frame/registration.h"

namespace quillo {
namespace {
// Turns a node's static port table into a host node definition and registers it. registerNode
// creates the definition, applies the flags, and adds the port group before the inputs that refer
// to it. It then adds inputs and outputs in table order and registers the finished definition.
// PortDefault::value feeds the data-type inputs, converting the stored doubles to the host's value
// type.
const XSI::CString kNoMessage;
constexpr XSI::LONG kNodeColor = 188;
}  // namespace

// Reads only the slots its kind uses. None and Empty both reach the default case and give a
// default-constructed CValue. A Long survives its storage as a double, since a double holds each
// 32-bit integer exactly: 7 is kept as 7.0 and cast back to 7.
XSI::CValue PortDefault::value() const {
  switch (kind) {
    case Bool:
      return XSI::CValue(v[0] != 0.0);
    case Long:
      return XSI::CValue(static_cast<int>(v[0]));
    case Double:
      return XSI::CValue(v[0]);
    case Vector:
      return XSI::CValue::Vector(float(v[0]), float(v[1]), float(v[2]));
    case Color:
      return XSI::CValue::Color(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
    default:
      return XSI::CValue();
  }
}

XSI::CStatus registerNode(XSI::PluginRegistrar& reg, const NodeTable& table) {
  XSI::Application app;
  XSI::ICENodeDef def = app.GetFactory().CreateICENodeDef(table.name, table.name);

  def.PutColor(kNodeColor, kNodeColor, kNodeColor).AssertSucceeded(kNoMessage);
  if (table.flags & kThreadingModel) def.PutThreadingModel(1).AssertSucceeded(kNoMessage);
  // Custom types are declared ahead of the port loops, whose rows refer to them by the same name
  // strings.
  if (table.flags & kDeclaresData)
    def.DefineCustomType(kQuilloData, kQuilloData, kQuilloData, 222, 222, 222)
        .AssertSucceeded(kNoMessage);
  if (table.flags & kDeclaresLine)
    def.DefineCustomType(kQuilloLine, kQuilloLine, kQuilloLine, 200, 200, 200)
        .AssertSucceeded(kNoMessage);
  def.AddPortGroup(kPortGroup, 1, 1, "").AssertSucceeded(kNoMessage);

  for (size_t i = 0; i < table.inputCount; ++i) {
    const PortEntry& p = table.inputs[i];
    XSI::CStatus st;
    // A non-null customType selects the overload that takes a list of type names. That call passes
    // neither dataType nor defaultValue.
    if (p.customType) {
      XSI::CStringArray types;
      types.Add(p.customType);
      st = def.AddInputPort(p.id, kPortGroup, types, p.structure, p.context, p.name, p.name, kNoMap,
                            kNoMap, p.contextMap);
    } else {
      st = def.AddInputPort(p.id, kPortGroup, p.dataType, p.structure, p.context, p.name, p.name,
                            p.defaultValue.value(), kNoMap, kNoMap, p.contextMap);
    }
    st.AssertSucceeded(kNoMessage);
  }
  for (size_t i = 0; i < table.outputCount; ++i) {
    // Outputs take no port group and no default, so a defaultValue set in an output row has no
    // effect.
    const PortEntry& p = table.outputs[i];
    XSI::CStatus st;
    if (p.customType) {
      XSI::CStringArray types;
      types.Add(p.customType);
      st = def.AddOutputPort(p.id, types, p.structure, p.context, p.name, p.name, kNoMap, kNoMap,
                             p.contextMap);
    } else {
      st = def.AddOutputPort(p.id, p.dataType, p.structure, p.context, p.name, p.name, kNoMap,
                             kNoMap, p.contextMap);
    }
    st.AssertSucceeded(kNoMessage);
  }

  XSI::PluginItem item = reg.RegisterICENode(def);
  item.PutCategories("Quillo");
  return XSI::CStatus::OK;
}

}  // namespace quillo
