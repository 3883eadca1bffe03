// The scene node's record: the dirty test of its inputs and the refresh of its geometry.
#include "scene/scene_data.h"

#include "frame/node_io.h"
#include "frame/sdk.h"
#include "scene/camera.h"
#include "scene/host_geometry.h"
#include "scene/passes.h"

namespace quillo {

namespace {

constexpr XSI::ULONG kDirtyMask = 7;
constexpr XSI::ULONG kGeometryPort = 0;
constexpr XSI::ULONG kCullingPort = 1;
constexpr XSI::ULONG kFirstCameraPort = 2;  // CameraGlobal, then Fov, Aspect, Near, Far
constexpr XSI::ULONG kLastCameraPort = 6;

}  // namespace

QLGeometry* sceneGeometry(const CustomInput& input) {
  const QLSceneDataElement* element = input.as<QLSceneDataElement>();
  return element ? element->geometry : nullptr;
}

int32_t checkInputs(XSI::ICENodeContext& ctx, bool culling) {
  const bool geometryDirty = XSI::CICEPortState(ctx, kGeometryPort).IsDirty(kDirtyMask);
  XSI::CICEPortState cullingState(ctx, kCullingPort);
  const bool cullingDirty = cullingState.IsDirty(kDirtyMask);
  cullingState.ClearState();

  if (!culling) return geometryDirty || cullingDirty ? kSceneInputsChanged : kSceneUnchanged;
  if (geometryDirty) return kSceneInputsChanged;

  // Every camera port is read and cleared, also after the first dirty one.
  bool cameraDirty = false;
  for (XSI::ULONG port = kFirstCameraPort; port <= kLastCameraPort; ++port) {
    XSI::CICEPortState state(ctx, port);
    cameraDirty = state.IsDirty(kDirtyMask) || cameraDirty;
    state.ClearState();
  }
  return cameraDirty || cullingDirty ? kSceneCameraChanged : kSceneUnchanged;
}

QLSceneData::QLSceneData() : geometry(new QLGeometry), camera(new QLCamera) {}

QLSceneData::~QLSceneData() {
  delete camera;
  delete geometry;
}

void QLSceneData::update(const QLMeshArrays& mesh, XSI::CICEGeometry& host,
                         bool topologyChanged) {
  geometry->update(mesh, topologyChanged);
  geometry->viewPosition = camera->position;
  if (cullingEnabled)
    cull(*geometry, *camera);
  else
    markAllVisible(*geometry);
  logDirtyState(&host);
  geometry->updateNormals(mesh);
}

}  // namespace quillo
