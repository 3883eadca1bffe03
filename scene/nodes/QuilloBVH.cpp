// Diagnostic node: its own topology of the input mesh, shown in the viewports with its spatial
// tree.
#include "display/shape_manager.h"
#include "display/shapes.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "node_bodies/host_geometry.h"
#include "scene/scene_data.h"

namespace {
using namespace quillo;
using namespace XSI;

// Inputs are numbered from 0 and outputs from 201. The port tables and the reads in BeginEvaluate
// share these numbers, so a changed value reaches both.
enum Port : ULONG {
  kGeometryPort = 0,
  kDepthPort = 1,
  kMaxNbPointsPort = 2,
  kScalePort = 201,
  kOrientationPort = 202,
  kPositionPort = 203,
};
const PortEntry kInputs[] = {
    dataPort(kGeometryPort, inputs::QuilloBVH::kGeometry, ICEGeometry, ICESingle,
             ICEContextSingleton, emptyDefault()),
    dataPort(kDepthPort, inputs::QuilloBVH::kDepth, ICELong, ICESingle, ICEContextSingleton,
             longDefault(4)),
    dataPort(kMaxNbPointsPort, inputs::QuilloBVH::kMaxNbPoints, ICELong, ICESingle,
             ICEContextSingleton, longDefault(1000)),
};
const PortEntry kOutputs[] = {
    dataPort(kScalePort, "Scale", ICEVector3, ICEArray, ICEContextSingleton, PortDefault{},
             kContextMap),
    dataPort(kOrientationPort, "Orientation", ICERotation, ICEArray, ICEContextSingleton,
             PortDefault{}, kContextMap),
    dataPort(kPositionPort, "Position", ICEVector3, ICEArray, ICEContextSingleton, PortDefault{},
             kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloBVH, kThreadingModel, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloBVH_Init(XSI::CRef& ref) {
  using namespace quillo;
  XSI::Context ctx(ref);
  // Allocated on the heap so that the geometry inside it keeps one address from one evaluation to
  // the next: the shape made below holds a pointer to it.
  auto* bvh = new QLBVHData;
  QLShapeManager& shapes = QLShapeManager::instance();
  // Kept in the record because QuilloBVH_Term removes the shape by this id.
  bvh->shapeId = shapes.GetUniqueId();
  // The points' grey: the first number of the host's generator seeded with 0, near black.
  const float grey = static_cast<float>(XSI::MATH::CRandom(0).GetNext() * (1.0 / 1073741824.0));
  shapes.AddShape(new QLGLKDTree(&bvh->geometry, grey));
  putUserRecord(ctx, bvh);
  return XSI::CStatus::OK;
}

// Brings the record's geometry up to the host mesh on every evaluation, with no early return for
// unchanged inputs. The topology is updated before the normals, since updateNormals walks the
// built triangles and compares the host's indices with their corners.
QUILLO_EXPORT XSI::CStatus QuilloBVH_BeginEvaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  XSI::Application().LogMessage(" QuilloBVH BeginEValuate Called...", 8);
  QLBVHData* bvh = userRecord<QLBVHData>(ctx);
  // Without a record there is no geometry to update, and the evaluation still reports success.
  if (!bvh) return XSI::CStatus::OK;
  readLong(ctx, kDepthPort);  // Depth and MaxNbPoints: read, without effect
  readLong(ctx, kMaxNbPointsPort);
  XSI::CICEGeometry host(ctx, kGeometryPort);
  const QLMeshArrays mesh = readMeshArrays(host, bvh->subGeometryStorage);
  bvh->geometry.update(mesh, false);
  logDirtyState(&host);
  bvh->geometry.updateNormals(mesh);
  return XSI::CStatus::OK;
}

// Writes nothing to the three declared outputs. What the node has to show is the shape registered
// in QuilloBVH_Init, which reads the geometry that BeginEvaluate updates.
QUILLO_EXPORT XSI::CStatus QuilloBVH_Evaluate(XSI::ICENodeContext&) {
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloBVH_Term(XSI::CRef& ref) {
  // The shape refers to the geometry: it leaves the registry first.
  return termUserRecord<QLBVHData>(ref, kTermCommon, [](QLBVHData& bvh) {
    QLShapeManager::instance().RemoveShape(bvh.shapeId);
  });
}
