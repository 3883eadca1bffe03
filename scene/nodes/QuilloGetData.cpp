// Scene-data node: keeps the mesh topology and camera of its inputs up to date and publishes them.
#include <cstring>

#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "node_bodies/host_geometry.h"
#include "scene/camera.h"
#include "scene/scene_data.h"

namespace {
using namespace quillo;
using namespace XSI;

// The one output starts at 201, apart from the inputs that count up from 0. QuilloGetData_Evaluate
// compares the host's port number with it.
enum Port : ULONG {
  kGeometryPort = 0,
  kCameraCullingPort = 1,
  kCameraGlobalPort = 2,
  kCameraFovPort = 3,
  kCameraAspectPort = 4,
  kCameraNearPort = 5,
  kCameraFarPort = 6,
  kUseOctreePort = 7,
  kDataPort = 201,
};
// Culling is off by default, and only the near and far distances carry numeric camera defaults, 0
// and 1000. The matrix, field of view and aspect have none.
const PortEntry kInputs[] = {
    dataPort(kGeometryPort, inputs::QuilloGetData::kGeometry, ICEGeometry, ICESingle,
             ICEContextSingleton, emptyDefault()),
    dataPort(kCameraCullingPort, inputs::QuilloGetData::kCameraCulling, ICEBool, ICESingle,
             ICEContextSingleton, boolDefault(false)),
    dataPort(kCameraGlobalPort, inputs::QuilloGetData::kCameraGlobal, ICEMatrix44, ICESingle,
             ICEContextSingleton, emptyDefault()),
    dataPort(kCameraFovPort, inputs::QuilloGetData::kCameraFov, ICEFloat, ICESingle,
             ICEContextSingleton, emptyDefault()),
    dataPort(kCameraAspectPort, inputs::QuilloGetData::kCameraAspect, ICEFloat, ICESingle,
             ICEContextSingleton, emptyDefault()),
    dataPort(kCameraNearPort, inputs::QuilloGetData::kCameraNear, ICEFloat, ICESingle,
             ICEContextSingleton, floatDefault(0.0)),
    dataPort(kCameraFarPort, inputs::QuilloGetData::kCameraFar, ICEFloat, ICESingle,
             ICEContextSingleton, floatDefault(1000.0)),
    dataPort(kUseOctreePort, inputs::QuilloGetData::kUseOctree, ICEBool, ICESingle,
             ICEContextSingleton, boolDefault(false)),
};
const PortEntry kOutputs[] = {
    customPort(kDataPort, "QuilloData", kQuilloData, ICESingle, ICEContextSingleton, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloGetData, kThreadingModel | kDeclaresData, kInputs, kOutputs)

namespace {

// The 16 floats of a 4x4 matrix input, row by row; zeros when the port delivers no data.
void readMatrix(XSI::ICENodeContext& ctx, XSI::ULONG port, float out[16]) {
  // Zeroed first, so that both a failed acquire and an empty array leave the caller a defined
  // matrix.
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  XSI::ICEDataArray a;
  if (!ctx.AcquireInputDataArray(a, port, ICEMatrix44, 0).Succeeded()) return;
  // The count is in matrices, not floats, so one element is enough for the 16 floats (64 bytes)
  // copied here.
  if (a.GetCount() > 0 && a.Data()) std::memcpy(out, a.Data(), 16 * sizeof(float));
  // Reached only after a successful acquire; the early return above has nothing to release.
  ctx.ReleaseDataArray(a);
}

}  // namespace

QUILLO_EXPORT XSI::CStatus QuilloGetData_Init(XSI::CRef& ref) {
  return initUserRecord<QLSceneData>(ref);
}

// Refreshes the scene record in BeginEvaluate, so that Evaluate only has to hand it out. Culling
// is read first because checkInputs takes it as an argument when it decides whether anything
// changed.
QUILLO_EXPORT XSI::CStatus QuilloGetData_BeginEvaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLSceneData* scene = userRecord<QLSceneData>(ctx);
  if (!scene) return XSI::CStatus::OK;
  const bool culling = readBool(ctx, kCameraCullingPort);
  const int32_t change = checkInputs(ctx, culling);
  // On unchanged inputs the mesh and camera are not read at all, and the record keeps what the
  // last refresh left in it.
  if (change == kSceneUnchanged) return XSI::CStatus::OK;

  XSI::CICEGeometry host(ctx, kGeometryPort);
  const QLMeshArrays mesh = readMeshArrays(host, scene->subGeometryStorage);
  float matrix[16];
  readMatrix(ctx, kCameraGlobalPort, matrix);
  const float fov = readFloat(ctx, kCameraFovPort);
  const float aspect = readFloat(ctx, kCameraAspectPort);
  const float nearDistance = readFloat(ctx, kCameraNearPort);
  const float farDistance = readFloat(ctx, kCameraFarPort);
  readBool(ctx, kUseOctreePort);  // read, without effect

  scene->cullingEnabled = culling ? 1 : 0;
  // The geometry carries its own copy of the flag, so both are written together and cannot
  // disagree.
  scene->geometry->cullingEnabled = scene->cullingEnabled;
  // The camera and culling flags are set before refreshSceneData, which is given the scene that
  // holds them.
  scene->camera->set(matrix, fov, aspect, nearDistance, farDistance);

  bool topologyChanged = false;
  // The host's dirty state is consulted and cleared only for this kind of change; after another
  // kind, the refresh is told that the topology did not change.
  if (change == kSceneInputsChanged) {
    // Asked before ClearState, which would otherwise wipe the answer.
    topologyChanged = host.IsDirty(8);
    host.ClearState();
  }
  refreshSceneData(*scene, mesh, host, topologyChanged);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloGetData_Evaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  // Any other port has nothing to deliver, so the call succeeds without writing.
  if (ctx.GetEvaluatedOutputPortID() != kDataPort) return XSI::CStatus::OK;
  const QLSceneData* scene = userRecord<QLSceneData>(ctx);
  // With no record the output is left unwritten, and the status is still OK.
  if (scene) writeRecordOutput(ctx, scene->element());
  return XSI::CStatus::OK;
}

// Destroys the record and leaves the integer 0 as user data.
QUILLO_EXPORT XSI::CStatus QuilloGetData_Term(XSI::CRef& ref) {
  return termUserRecord<QLSceneData>(ref, kTermLeavesZero);
}
