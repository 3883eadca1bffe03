// Diagnostic node: its own topology of the input mesh, shown in the viewports with its spatial
// tree.
#include "display/shape_manager.h"
#include "display/shapes.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"
#include "scene/scene_data.h"

namespace {
using namespace quillo;

// Builds a topology with normals from the mesh on port 0 and lets a viewport shape draw it. Init
// creates the record and a shape that points into it, BeginEvaluate refills the record's geometry,
// and Term takes both down. Evaluate writes no output, so the result is seen only through the
// shape.
const PortEntry kInputs[] = {
    dataPort(0, "Geometry", kGeometry, kSingle, kOneValue, emptyDefault()),
    dataPort(1, "Depth", kLong, kSingle, kOneValue, longDefault(4)),
    dataPort(2, "MaxNbPoints", kLong, kSingle, kOneValue, longDefault(1000)),
};
const PortEntry kOutputs[] = {
    dataPort(201, "Scale", kVector3, kArray, kOneValue, PortDefault{}, kContextMap),
    dataPort(202, "Orientation", kRotation, kArray, kOneValue, PortDefault{}, kContextMap),
    dataPort(203, "Position", kVector3, kArray, kOneValue, PortDefault{}, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloBVH, true, false, false, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloBVH_Init(XSI::CRef& ref) {
  using namespace quillo;
  XSI::Context ctx(ref);
  auto* bvh = new QLBVHData;
  QLShapeManager& shapes = QLShapeManager::instance();
  // Kept in the record because Term removes the shape by this ID.
  bvh->shapeId = shapes.GetUniqueId();
  // The shape holds the address of a member of the record, so the record must stay at the same
  // place for as long as the shape is registered.
  shapes.AddShape(new QLGLKDTree(&bvh->geometry));
  putUserRecord(ctx, bvh);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloBVH_BeginEvaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  XSI::Application().LogMessage(" QuilloBVH BeginEValuate Called...", 8);
  QLBVHData* bvh = userRecord<QLBVHData>(ctx);
  if (!bvh) return XSI::CStatus::OK;
  readLong(ctx, 1);  // Depth and MaxNbPoints: read, without effect
  readLong(ctx, 2);
  XSI::CICEGeometry host(ctx, 0);
  const QLMeshArrays mesh = readMeshArrays(host, bvh->subGeometryStorage);
  // There is no test for changed inputs here: each call that finds a record reads the mesh and
  // updates again, whereas QuilloGetData returns early when nothing changed.
  bvh->geometry.update(mesh, false);
  // Runs after the topology update and from the same arrays, so that the normals belong to the
  // mesh just read.
  bvh->geometry.updateNormals(mesh, &host);
  return XSI::CStatus::OK;
}

// The work is already done in BeginEvaluate, which the host runs before this.
QUILLO_EXPORT XSI::CStatus QuilloBVH_Evaluate(XSI::ICENodeContext&) {
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloBVH_Term(XSI::CRef& ref) {
  using namespace quillo;
  XSI::Context ctx(ref);
  // Empty user data means no record was ever stored, so there is nothing to take down.
  if (ctx.GetUserData().IsEmpty()) return XSI::CStatus::OK;
  if (QLBVHData* bvh = userRecord<QLBVHData>(ctx)) {
    // The shape refers to the geometry: it leaves the registry first.
    QLShapeManager::instance().RemoveShape(bvh->shapeId);
    delete bvh;
  }
  putUserRecord(ctx, nullptr);
  return XSI::CStatus::OK;
}
