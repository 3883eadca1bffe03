// What the scene nodes read from the host geometry and their input ports.
#include "node_bodies/host_geometry.h"

#include <string>

#include "frame/log.h"

namespace quillo {

namespace {

// Turns host state into what the scene nodes work with: which inputs changed, a view of the mesh
// arrays, and the geometry carried by an input. The port states are the shared state here, and
// reading and clearing them are separate steps, so the order of the tests decides what is still
// dirty in the next evaluation.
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

  // With culling off, a change of the culling switch counts as changed inputs. With culling on,
  // the same change is reported below as a camera change.
  if (!culling) return geometryDirty || cullingDirty ? kSceneInputsChanged : kSceneUnchanged;
  // A changed geometry outranks the camera. The camera ports keep their states on this path, so a
  // camera change made at the same time can still be reported by a later call.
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

// Copies no mesh data: the pointers belong to `geometry` and hold only while it stays open. A
// second call with the same storage overwrites the counts an earlier view points to.
QLMeshArrays readMeshArrays(const XSI::CICEGeometry& geometry,
                            std::vector<QLSubGeometryCounts>& subGeometryStorage) {
  QLMeshArrays m;
  m.pointCount = geometry.GetPointPositionCount();
  m.positions = geometry.GetPointPositionsData();
  m.segmentCount = geometry.GetSegmentCount();
  m.segments = geometry.GetSegmentIndicesData();
  m.triangleCount = geometry.GetTriangleCount();
  m.triangles = geometry.GetTrianglePointIndicesData();
  m.polygonCount = geometry.GetPolygonCount();
  m.polygonCounts = geometry.GetPolygonPointCountsData();
  m.polygonIndexCount = geometry.GetPolygonIndexCount();
  m.polygonIndices = geometry.GetPolygonPointIndicesData();
  const uint32_t subs = geometry.GetSubGeometryCount();
  subGeometryStorage.resize(subs);
  for (uint32_t i = 0; i < subs; ++i) {
    QLSubGeometryCounts& c = subGeometryStorage[i];
    XSI::ULONG points = 0, segments = 0, triangles = 0;
    geometry.GetSubGeometryCounts(i, points, segments, triangles);
    c.pointCount = points, c.segmentCount = segments, c.triangleCount = triangles;
  }
  m.subGeometryCount = subs;
  m.subGeometries = subs ? subGeometryStorage.data() : nullptr;
  return m;
}

void logDirtyState(XSI::CICEGeometry* host) {
  logMessage("Get Dirty State Called!!!");
  if (!host || !host->IsDirty(15)) return;
  int count = 0;
  // Counts the kinds of change, one per bit: states 1 and 4 dirty give 2. The count has to be
  // taken before ClearState, which resets what it reads.
  for (XSI::ULONG state : {1u, 2u, 4u, 8u}) count += host->IsDirty(state) ? 1 : 0;
  logMessage("Geometry Dirty State : " + std::to_string(count));
  host->ClearState();
}

void refreshSceneData(QLSceneData& scene, const QLMeshArrays& mesh, XSI::CICEGeometry& host,
                      bool topologyChanged) {
  // logDirtyState may clear the host's state, so a caller that derives `topologyChanged` from that
  // state has to do so before this call.
  scene.update(mesh, topologyChanged);
  logDirtyState(&host);
  scene.geometry->updateNormals(mesh);
}

}  // namespace quillo
