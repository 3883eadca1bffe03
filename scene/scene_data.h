// User-data records of the scene nodes (QuilloGetData, QuilloBVH) and the QuilloData element.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/geometry.h"

namespace quillo {

class QLCamera;

// One QuilloData element: a copy of the first three fields of a QuilloGetData node's
// QLSceneData. The pointers refer into that node's user data; a consumer reads through
// them only during the evaluation that delivered the element and frees nothing.
struct QLSceneDataElement {
  QLGeometry* geometry = nullptr;
  QLCamera* camera = nullptr;
  uint8_t cullingEnabled = 0;
};

// What checkInputs (node_bodies/host_geometry.h) found: nothing to do, the geometry or the culling
// setting changed, or only camera values changed (culling on).
enum QLSceneChange : int32_t {
  kSceneUnchanged = 0,
  kSceneInputsChanged = 1,
  kSceneCameraChanged = 2
};

// The user data of a QuilloGetData node. `geometry` and `camera` live from the node's Init
// to its Term; a rebuild refills the same QLGeometry, so elements written earlier keep
// pointing at the current data. The first three fields are those of QLSceneDataElement,
// in that order.
struct QLSceneData {
  QLSceneData();
  ~QLSceneData();
  QLSceneData(const QLSceneData&) = delete;
  QLSceneData& operator=(const QLSceneData&) = delete;

  QLGeometry* geometry = nullptr;  // owned
  QLCamera* camera = nullptr;      // owned
  uint8_t cullingEnabled = 0;      // CameraCulling as read at the last refresh
  // Storage behind the QLMeshArrays read from the host geometry: entry i holds the counts of
  // host sub-geometry i (two merged cubes: {8, 12, 12}, {8, 12, 12}); empty for a one-piece
  // mesh. Kept between evaluations so that reading the arrays does not allocate.
  std::vector<QLSubGeometryCounts> subGeometryStorage;

  QLSceneDataElement element() const { return {geometry, camera, cullingEnabled}; }

  // Brings the geometry up to date for this evaluation, but for its normals, in this order:
  // QLGeometry::update (a full build when `topologyChanged`, nothing built yet or other counts;
  // else the positions), viewPosition = camera position, cull (culling on) or markAllVisible.
  // The node then logs the host's dirty state and updates the normals (refreshSceneData).
  // Precondition: the camera is set for this evaluation.
  void update(const QLMeshArrays& mesh, bool topologyChanged);
};

// The user data of a QuilloBVH node: its own topology of the input mesh and the ID of the
// QLGLKDTree shape that draws it (the registry owns the shape, the shape only refers to the
// geometry). Term removes the shape before the geometry is destroyed.
struct QLBVHData {
  QLGeometry geometry;
  int32_t shapeId = -1;
  std::vector<QLSubGeometryCounts> subGeometryStorage;  // as QLSceneData::subGeometryStorage
};

}  // namespace quillo
