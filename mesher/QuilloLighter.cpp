// Lighter node: a mesh of the scene triangles that lie away from the lights.
#include <vector>

#include "mesher/lighter.h"
#include "mesher/mesh_ports.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"
#include "scene/scene_data.h"

namespace {
using namespace quillo;

// The literal port numbers here must agree with LighterPort below, which the reading code uses.
// The three light inputs accept one value or an array, so their structure is looked up at
// evaluation time.
const PortEntry kInputs[] = {
    customPort(0, "QuilloData", kQuilloData, kSingle, kOneValue, kContextMap),
    dataPort(1, "ViewPosition", kVector3, kSingle, kOneValue, emptyDefault()),
    dataPort(2, "LightPosition", kVector3, kSingleOrArray, kOneValue, emptyDefault()),
    dataPort(3, "LightBias", kFloat, kSingleOrArray, kOneValue, floatDefault(0.0)),
    dataPort(4, "LightDistance", kFloat, kSingleOrArray, kOneValue, floatDefault(100.0)),
    dataPort(5, "Revert", kBool, kSingle, kOneValue, boolDefault(false)),
    dataPort(6, "Push", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(7, "ByTriangle", kBool, kSingle, kOneValue, boolDefault(true)),
};
const PortEntry kOutputs[] = {
    dataPort(201, "Vertices", kVector3, kArray, kOneValue, PortDefault{}, kContextMap),
    dataPort(202, "Polygons", kLong, kArray, kOneValue, PortDefault{}, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLighter, false, true, false, kInputs, kOutputs)

namespace {

enum LighterPort : XSI::ULONG {
  kDataPort = 0,
  kViewPositionPort = 1,
  kLightPositionPort = 2,
  kLightBiasPort = 3,
  kLightDistancePort = 4,
  kRevertPort = 5,
  kPushPort = 6,
  kByTrianglePort = 7,
};

// Structure of what the host connects to an input (0 when it cannot tell).
XSI::ULONG portStructure(XSI::ICENodeContext& ctx, XSI::ULONG port) {
  // Starting from 0 means a query that writes nothing yields neither 1 nor 2, which readValues
  // turns into an empty list.
  XSI::ULONG type = 0, structure = 0, context = 0;
  ctx.GetPortInfo(port, type, structure, context);
  return structure;
}

// The values of a one-value-or-array input of `dataType` with elements of type T, copied to
// `out`: a one-value input (structure 1) as the first element of its array, an array (structure
// 2) as its sub-array 0. Anything else leaves `out` empty.
template <class T>
void readValues(XSI::ICENodeContext& ctx, XSI::ULONG port, XSI::ULONG structure,
                XSI::ULONG dataType, std::vector<T>& out) {
  // Clearing first makes every early return below leave an empty list, while the vector keeps its
  // capacity for the next read.
  out.clear();
  if (structure == 1) {
    XSI::ICEDataArray a;
    // A failed acquire returns without a release; once it succeeds, every path reaches
    // ReleaseDataArray.
    if (!ctx.AcquireInputDataArray(a, port, dataType).Succeeded()) return;
    if (a.GetCount() > 0 && a.Data()) out.push_back(a.Get<T>(0));
    ctx.ReleaseDataArray(a);
  } else if (structure == 2) {
    XSI::ICEDataArray2D a;
    if (!ctx.AcquireInputDataArray2D(a, port, dataType).Succeeded()) return;
    XSI::ICESubArray sub;
    // The element loop runs only if the outer array has an entry, its sub-array can be fetched and
    // that has data; otherwise the list stays empty and the outer array is still released.
    if (a.GetCount() > 0 && ctx.GetSubArray(a, 0, sub).Succeeded() && sub.Data()) {
      for (XSI::ULONG i = 0; i < sub.GetCount(); ++i) out.push_back(sub.Get<T>(i));
    }
    ctx.ReleaseDataArray(a);
  }
}

// Reads every input into the record.
void readInputs(XSI::ICENodeContext& ctx, QLLighter& lighter) {
  // Both references are scratch lists kept in the record. The float list serves biases and then
  // distances, so setPerLight has to copy its values out before the next readValues call
  // overwrites them.
  std::vector<QLVector3>& positions = lighter.inputPositions;
  std::vector<float>& values = lighter.inputValues;
  // Positions must be read first: setLightPositions sets lightCount, and setPerLight sizes the
  // bias and distance lists by it.
  XSI::ULONG structure = portStructure(ctx, kLightPositionPort);
  readValues(ctx, kLightPositionPort, structure, kVector3, positions);
  lighter.setLightPositions(structure, positions.data(), static_cast<uint32_t>(positions.size()));

  structure = portStructure(ctx, kLightBiasPort);
  readValues(ctx, kLightBiasPort, structure, kFloat, values);
  lighter.setPerLight(lighter.biases, structure, values.data(),
                      static_cast<uint32_t>(values.size()));
  structure = portStructure(ctx, kLightDistancePort);
  readValues(ctx, kLightDistancePort, structure, kFloat, values);
  lighter.setPerLight(lighter.distances, structure, values.data(),
                      static_cast<uint32_t>(values.size()));

  lighter.revert = readBool(ctx, kRevertPort, false);
  lighter.push = readFloat(ctx, kPushPort, 0.0f);
  float view[3];
  readVector(ctx, kViewPositionPort, view);
  lighter.viewPosition = {view[0], view[1], view[2]};
}

}  // namespace

QUILLO_EXPORT XSI::CStatus QuilloLighter_BeginEvaluate(XSI::ICENodeContext& ctx) {
  // The record is created on the first evaluation and kept for later ones, so the last mesh
  // survives between evaluations.
  QLLighter* lighter = userRecord<QLLighter>(ctx);
  if (!lighter) {
    lighter = new QLLighter();
    putUserRecord(ctx, lighter);
  }
  {
    CustomInput input(ctx, kDataPort);
    // The geometry pointer is refreshed even when nothing is dirty, ahead of the early return
    // below. The record does not own it.
    lighter->geometry = sceneGeometry(input);
  }

  // Every state is cleared after reading it, except that of the QuilloData input.
  bool dirty = false;
  // The loop does not stop at the first dirty port, because the remaining states still have to be
  // cleared; one left set would cause another rebuild on the next evaluation.
  for (XSI::ULONG port : {kDataPort, kLightPositionPort, kViewPositionPort, kRevertPort,
                          kLightBiasPort, kLightDistancePort, kPushPort, kByTrianglePort}) {
    XSI::CICEPortState state(ctx, port);
    if (state.IsDirty(7)) dirty = true;
    if (port != kDataPort) state.ClearState();
  }
  // With no change the mesh of the last build stays in the record, and Evaluate writes it again.
  if (!dirty) return XSI::CStatus::OK;

  readInputs(ctx, *lighter);
  // A refused build has already emptied the mesh, so Evaluate then writes outputs of length zero.
  lighter->build();
  putUserRecord(ctx, lighter);
  return XSI::CStatus::OK;
}

// Only writes what BeginEvaluate built, so pulling Vertices and Polygons separately does not build
// the mesh twice.
QUILLO_EXPORT XSI::CStatus QuilloLighter_Evaluate(XSI::ICENodeContext& ctx) {
  const QLLighter* lighter = userRecord<QLLighter>(ctx);
  if (!lighter) {
    writeMeshOutput(ctx, nullptr, 0, nullptr, 0);
    return XSI::CStatus::OK;
  }
  writeMeshOutput(ctx, lighter->vertices.data(), lighter->vertexCount, lighter->polygons.GetArray(),
                  lighter->polygonLength);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloLighter_Term(XSI::CRef& ref) {
  return destroyUserRecord<QLLighter>(ref);
}
