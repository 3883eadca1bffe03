// Scene-data node: keeps the mesh topology and camera of its inputs up to date and publishes them.
#include <cstring>

#include "plugin/node_io.h"
#include "plugin/registration.h"
#include "scene/camera.h"
#include "scene/scene_data.h"

namespace {
using namespace quillo;

// Turns the mesh and camera inputs into one scene record per node, which downstream nodes receive
// through the QuilloData port. BeginEvaluate asks which inputs changed, and only then reads them,
// sets the camera and updates the scene. Evaluate just publishes the record, so it relies on
// BeginEvaluate having brought it up to date.
const PortEntry kInputs[] = {
    dataPort(0, "Geometry", kGeometry, kSingle, kOneValue, emptyDefault()),
    dataPort(1, "CameraCulling", kBool, kSingle, kOneValue, boolDefault(false)),
    dataPort(2, "CameraGlobal", kMatrix44, kSingle, kOneValue, emptyDefault()),
    dataPort(3, "CameraFov", kFloat, kSingle, kOneValue, emptyDefault()),
    dataPort(4, "CameraAspect", kFloat, kSingle, kOneValue, emptyDefault()),
    dataPort(5, "CameraNear", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(6, "CameraFar", kFloat, kSingle, kOneValue, floatDefault(1000.0)),
    dataPort(7, "UseOctree", kBool, kSingle, kOneValue, boolDefault(false)),
};
const PortEntry kOutputs[] = {
    customPort(201, "QuilloData", kQuilloData, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloGetData, true, true, false, kInputs, kOutputs)

namespace {

// The 16 floats of a 4x4 matrix input, row by row; zeros when the port delivers no data.
void readMatrix(XSI::ICENodeContext& ctx, XSI::ULONG port, float out[16]) {
  // Filled first so that both a failed acquire and an empty array leave a defined matrix. With all
  // zeros the camera sits at the origin with w = 0.5 and x = y = z = 0, which rotate() treats as
  // no rotation, so it looks along −z.
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  XSI::ICEDataArray a;
  if (!ctx.AcquireInputDataArray(a, port, kMatrix44, 0).Succeeded()) return;
  // Only the first matrix of the array is used, copied as 64 bytes.
  if (a.GetCount() > 0 && a.Data()) std::memcpy(out, a.Data(), 16 * sizeof(float));
  ctx.ReleaseDataArray(a);
}

}  // namespace

QUILLO_EXPORT XSI::CStatus QuilloGetData_Init(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  quillo::putUserRecord(ctx, new quillo::QLSceneData);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloGetData_BeginEvaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLSceneData* scene = userRecord<QLSceneData>(ctx);
  if (!scene) return XSI::CStatus::OK;
  const bool culling = readBool(ctx, 1);
  const int32_t change = checkInputs(ctx, culling);
  // The record keeps its earlier contents, which Evaluate still publishes.
  if (change == kSceneUnchanged) return XSI::CStatus::OK;

  XSI::CICEGeometry host(ctx, 0);
  const QLMeshArrays mesh = readMeshArrays(host, scene->subGeometryStorage);
  float matrix[16];
  readMatrix(ctx, 2, matrix);
  const float fov = readFloat(ctx, 3);
  const float aspect = readFloat(ctx, 4);
  // The port's default of 0 becomes 0.001 in QLCamera::set.
  const float nearDistance = readFloat(ctx, 5);
  const float farDistance = readFloat(ctx, 6);
  readBool(ctx, 7);  // UseOctree: read, without effect

  scene->cullingEnabled = culling ? 1 : 0;
  // Extraction nodes are handed the geometry rather than the scene record, so the flag is copied
  // there.
  scene->geometry->cullingEnabled = scene->cullingEnabled;
  // The field of view is in degrees and horizontal: 90 with aspect 2 and far 1000 gives a far
  // half-width of about 1000 and a half-height of about 500. This comes before scene->update,
  // which therefore finds the new camera in place.
  scene->camera->set(matrix, fov, aspect, nearDistance, farDistance);

  bool topologyChanged = false;
  if (change == kSceneInputsChanged) {
    // Must be asked before ClearState, which resets the host's dirty state. For any other kind of
    // change the flag stays false and the state is left alone.
    topologyChanged = host.IsDirty(8);
    host.ClearState();
  }
  scene->update(mesh, host, topologyChanged);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloGetData_Evaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  if (ctx.GetEvaluatedOutputPortID() != 201) return XSI::CStatus::OK;
  const QLSceneData* scene = userRecord<QLSceneData>(ctx);
  if (scene) writeRecordOutput(ctx, scene->element());
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloGetData_Term(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  if (ctx.GetUserData().IsEmpty()) return XSI::CStatus::OK;
  // Deleting a null pointer does nothing, so the record needs no test of its own.
  delete quillo::userRecord<quillo::QLSceneData>(ctx);
  ctx.PutUserData(XSI::CValue(0));
  return XSI::CStatus::OK;
}
