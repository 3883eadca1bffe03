// The scene node's record and the refresh of its geometry.
#include "scene/scene_data.h"

#include "scene/camera.h"
#include "scene/passes.h"

namespace quillo {

QLSceneData::QLSceneData() : geometry(new QLGeometry), camera(new QLCamera) {}

QLSceneData::~QLSceneData() {
  delete camera;
  delete geometry;
}

void QLSceneData::update(const QLMeshArrays& mesh, bool topologyChanged) {
  geometry->update(mesh, topologyChanged);
  geometry->viewPosition = camera->position;
  if (cullingEnabled)
    cull(*geometry, *camera);
  else
    markAllVisible(*geometry);
}

}  // namespace quillo
