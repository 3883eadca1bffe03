// What the scene nodes read from the host: the arrays of an open host geometry, its dirty state
// (logged), the dirty test of QuilloGetData's inputs, and the QuilloData input of a consumer.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/node_io.h"
#include "frame/sdk.h"
#include "scene/geometry.h"
#include "scene/scene_data.h"

namespace quillo {

// Fills a view of the arrays of an open host geometry. `subGeometryStorage` receives
// the sub-geometry counts (the view points into it); its capacity is kept between calls.
QLMeshArrays readMeshArrays(const XSI::CICEGeometry& geometry,
                            std::vector<QLSubGeometryCounts>& subGeometryStorage);

// Logs "Get Dirty State Called!!!", and the dirty count when the host geometry is dirty
// (then clears the host's dirty state). `host` may be null. The nodes call it before
// QLGeometry::updateNormals.
void logDirtyState(XSI::CICEGeometry* host);

// The dirty test of QuilloGetData's inputs. Reads the port state of port 0 without clearing
// it, reads and clears port 1 (CameraCulling); with culling on and an unchanged geometry it
// also reads and clears ports 2-6 (the camera values). With culling off the camera ports are
// not examined, so camera changes cause no work. Returns a QLSceneChange.
int32_t checkInputs(XSI::ICENodeContext& ctx, bool culling);

// Brings a QuilloGetData node's geometry up to date for this evaluation: QLSceneData::update,
// then logDirtyState (which may clear the host's dirty state), then updateNormals.
// Precondition: `mesh` was read from `host`, and the camera is set for this evaluation.
void refreshSceneData(QLSceneData& scene, const QLMeshArrays& mesh, XSI::CICEGeometry& host,
                      bool topologyChanged);

// The geometry a QuilloData input carries on `input`, or null when no value arrived
// (nothing connected, the producer wrote nothing, or the element is not a QuilloData one).
QLGeometry* sceneGeometry(const CustomInput& input);

}  // namespace quillo
