// Lighter node: a mesh of the scene triangles that lie away from the lights.
#include <string>
#include <vector>

#include "frame/array_input.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "mesher/lighter.h"
#include "mesher/nodes/mesh_ports.h"
#include "node_bodies/host_geometry.h"
#include "scene/scene_data.h"

namespace {
using namespace quillo;
using namespace XSI;

// The outputs are kVerticesPort and kPolygonsPort (mesher/nodes/mesh_ports.h).
enum Port : ULONG {
  kDataPort = 0,
  kViewPositionPort = 1,
  kLightPositionPort = 2,
  kLightBiasPort = 3,
  kLightDistancePort = 4,
  kRevertPort = 5,
  kPushPort = 6,
  kByTrianglePort = 7,
};
// The two per-light inputs and the light positions accept any structure, so one light or an array
// of lights can be connected, and readValues has to ask which one arrived. Every input is a
// singleton: it is read once per evaluation, not per point. Left unconnected, a light gets bias 0
// and distance 100.
const PortEntry kInputs[] = {
    customPort(kDataPort, inputs::kQuilloData, kQuilloData, ICESingle, ICEContextSingleton,
               kContextMap),
    dataPort(kViewPositionPort, inputs::QuilloLighter::kViewPosition, ICEVector3, ICESingle,
             ICEContextSingleton, emptyDefault()),
    dataPort(kLightPositionPort, inputs::QuilloLighter::kLightPosition, ICEVector3, ICEAnyStructure,
             ICEContextSingleton, emptyDefault()),
    dataPort(kLightBiasPort, inputs::QuilloLighter::kLightBias, ICEFloat, ICEAnyStructure,
             ICEContextSingleton, floatDefault(0.0)),
    dataPort(kLightDistancePort, inputs::QuilloLighter::kLightDistance, ICEFloat, ICEAnyStructure,
             ICEContextSingleton, floatDefault(100.0)),
    dataPort(kRevertPort, inputs::QuilloLighter::kRevert, ICEBool, ICESingle, ICEContextSingleton,
             boolDefault(false)),
    dataPort(kPushPort, inputs::QuilloLighter::kPush, ICEFloat, ICESingle, ICEContextSingleton,
             floatDefault(0.0)),
    dataPort(kByTrianglePort, inputs::QuilloLighter::kByTriangle, ICEBool, ICESingle,
             ICEContextSingleton, boolDefault(true)),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloLighter, kDeclaresData, kInputs, kMeshOutputs)

namespace {

// The values of a one-value-or-array input of `dataType` with elements of type T, copied to
// `out`: a one-value input (structure 1) as the first element of its array, an array (structure
// 2) as its sub-array 0. Anything else leaves `out` empty.
template <class T>
void readValues(XSI::ICENodeContext& ctx, XSI::ULONG port, XSI::ULONG structure,
                XSI::ULONG dataType, std::vector<T>& out) {
  // The vectors passed in belong to the record, so clearing keeps their capacity for the next
  // evaluation. It also makes each early exit below mean "no values".
  out.clear();
  if (structure == ICESingle) {
    XSI::ICEDataArray a;
    // A failed acquire returns before the release further down, which pairs only with a successful
    // one.
    if (!ctx.AcquireInputDataArray(a, port, dataType).Succeeded()) return;
    if (a.GetCount() > 0 && a.Data()) out.push_back(a.Get<T>(0));
    ctx.ReleaseDataArray(a);
  } else if (structure == ICEArray) {
    // Only sub-array 0 is read, since a singleton input has a single element. An array of 3 biases
    // therefore appends 3 values to `out`, in input order.
    const QLArrayInput2D input(ctx, port, dataType);
    const QLSubArrayView<T> values = input.sub<T>(0);
    if (input.count() > 0 && values.data)
      for (uint32_t i = 0; i < values.count; ++i) out.push_back(values.at(i));
  }
}

// Reads every input into the record.
void readInputs(XSI::ICENodeContext& ctx, QLLighter& lighter) {
  // Scratch buffers kept in the record. `values` serves both the biases and the distances, so each
  // setPerLight call has to take its values before the next readValues overwrites them.
  std::vector<QLVector3>& positions = lighter.inputPositions;
  std::vector<float>& values = lighter.inputValues;
  // The structure is asked for at run time because the port is declared ICEAnyStructure. It is
  // also handed on with the values, since a single value and an array of length 1 both give one
  // element here.
  XSI::ULONG structure = inputStructure(ctx, kLightPositionPort);
  readValues(ctx, kLightPositionPort, structure, ICEVector3, positions);
  lighter.setLightPositions(structure, positions.data(), static_cast<uint32_t>(positions.size()));

  structure = inputStructure(ctx, kLightBiasPort);
  readValues(ctx, kLightBiasPort, structure, ICEFloat, values);
  lighter.setPerLight(lighter.biases, structure, values.data(),
                      static_cast<uint32_t>(values.size()));
  structure = inputStructure(ctx, kLightDistancePort);
  readValues(ctx, kLightDistancePort, structure, ICEFloat, values);
  lighter.setPerLight(lighter.distances, structure, values.data(),
                      static_cast<uint32_t>(values.size()));

  lighter.revert = readBool(ctx, kRevertPort, false);
  lighter.push = readFloat(ctx, kPushPort, 0.0f);
  float view[3];
  readVector(ctx, kViewPositionPort, view);
  lighter.viewPosition = {view[0], view[1], view[2]};
}

}  // namespace

// Does the work once per evaluation, so that Evaluate, which runs for each output, only copies the
// finished mesh. The record is created here on first use and stays in the user data until Term.
QUILLO_EXPORT XSI::CStatus QuilloLighter_BeginEvaluate(XSI::ICENodeContext& ctx) {
  QLLighter* lighter = userRecord<QLLighter>(ctx);
  if (!lighter) {
    lighter = new QLLighter();
    putUserRecord(ctx, lighter);
  }
  {
    // The geometry pointer is refreshed before the dirty test, so the record does not keep an
    // older pointer when nothing else changed. It becomes null when no value arrived. The block
    // ends the input's lifetime before the other ports are read.
    CustomInput input(ctx, kDataPort);
    lighter->geometry = sceneGeometry(input);
  }

  // Every state is cleared after reading it, except that of the QuilloData input.
  bool dirty = false;
  for (XSI::ULONG port : {kDataPort, kLightPositionPort, kViewPositionPort, kRevertPort,
                          kLightBiasPort, kLightDistancePort, kPushPort, kByTrianglePort}) {
    // The port call stands left of `|| dirty` so that it runs for every port. With the operands
    // swapped, a dirty light position would skip the ports after it, and their uncleared states
    // would cause another build in the next evaluation.
    dirty = (port == kDataPort ? isPortDirty(ctx, port) : takePortDirty(ctx, port)) || dirty;
  }
  // The mesh of the last build stays in the record, and Evaluate writes it again.
  if (!dirty) return XSI::CStatus::OK;

  readInputs(ctx, *lighter);
  // A refused build is reported in the log only. The status returned is still OK, and the message
  // gives the number of lights and the light at which the triangle limit was passed.
  if (!lighter->build()) {
    XSI::Application().LogMessage(
        XSI::CString("QuilloLighter: with ") + std::to_string(lighter->lightPositions.size()) +
            " lights the mesh would pass " + std::to_string(QLLighter::kMaxTriangles) +
            " triangles (at light " + std::to_string(lighter->refusedLight) +
            "); outputs left empty",
        XSI::siErrorMsg);
  }
  putUserRecord(ctx, lighter);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloLighter_Evaluate(XSI::ICENodeContext& ctx) {
  const QLLighter* lighter = userRecord<QLLighter>(ctx);
  // Without a record the evaluated output still receives an empty array.
  if (!lighter) {
    writeMeshOutput(ctx, nullptr, 0, nullptr, 0);
    return XSI::CStatus::OK;
  }
  // The counts come from the record's own fields and not from the vector sizes, so they must never
  // exceed what the vectors hold.
  writeMeshOutput(ctx, lighter->vertices.data(), lighter->vertexCount, lighter->polygons.data(),
                  lighter->polygonLength);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloLighter_Term(XSI::CRef& ref) {
  return termUserRecord<QLLighter>(ref);
}
