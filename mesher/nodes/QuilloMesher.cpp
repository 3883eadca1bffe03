// Mesher node: ribbons or tubes around lines, as vertex positions and a polygon description.
#include <new>
#include <string>

#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"
#include "mesher/mesher.h"
#include "mesher/nodes/mesh_ports.h"

namespace {
using namespace quillo;
using namespace XSI;

// The outputs are kVerticesPort and kPolygonsPort (mesher/nodes/mesh_ports.h).
enum Port : ULONG {
  kLinePort = 0,
  kSubdivisionsPort = 1,
  kViewPositionPort = 2,
};
const PortEntry kInputs[] = {
    customPort(kLinePort, inputs::QuilloMesher::kQuilloLine, kQuilloLine, ICESingle,
               ICEContextSingleton, kContextMap),
    dataPort(kSubdivisionsPort, inputs::QuilloMesher::kSubdivisions, ICELong, ICESingle,
             ICEContextSingleton, longDefault(6)),
    dataPort(kViewPositionPort, inputs::QuilloMesher::kViewPosition, ICEVector3, ICESingle,
             ICEContextSingleton, emptyDefault()),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloMesher, kThreadingModel | kDeclaresLine, kInputs, kMeshOutputs)

namespace {

// Reads the inputs and rebuilds the mesh. A refused or failed build leaves an empty mesh and
// says why in the log as an error, which a host can tell from the node's other lines.
void rebuild(XSI::ICENodeContext& ctx, QLMesher& mesher) {
  CustomInput input(ctx, kLinePort);
  const QLLineSet* set = QLLineSet::fromRecord(input.data(), input.size());
  if (!set) {
    mesher.vertexCount = 0;
    mesher.polygonLength = 0;
    return;
  }
  mesher.lineSet = set;
  mesher.subdivisions = readLong(ctx, kSubdivisionsPort, 0);
  float view[3];
  readVector(ctx, kViewPositionPort, view);
  mesher.viewPosition = {view[0], view[1], view[2]};
  bool built = false;
  try {
    built = mesher.build();
  } catch (const std::bad_alloc&) {
    mesher.clearMesh();
    XSI::Application().LogMessage(XSI::CString("QuilloMesher: out of memory with Subdivisions ") +
                                      std::to_string(mesher.subdivisions) + "; outputs left empty",
                                  XSI::siErrorMsg);
    return;
  }
  if (!built) {
    const std::string most = std::to_string(QLMesher::kMaxVertices);
    const std::string why = mesher.neededVertices > QLMesher::kMaxVertices
                                ? " the lines need " + std::to_string(mesher.neededVertices) +
                                      " vertices, more than " + most
                                : " a ring alone would have more than " + most + " vertices";
    XSI::Application().LogMessage(XSI::CString("QuilloMesher: with Subdivisions ") +
                                      std::to_string(mesher.subdivisions) + why +
                                      "; outputs left empty",
                                  XSI::siErrorMsg);
  }
}

}  // namespace

QUILLO_EXPORT XSI::CStatus QuilloMesher_Init(XSI::CRef& ref) {
  return initUserRecord<QLMesher>(ref);
}

QUILLO_EXPORT XSI::CStatus QuilloMesher_Evaluate(XSI::ICENodeContext& ctx) {
  QLMesher* mesher = userRecord<QLMesher>(ctx);
  if (!mesher) return XSI::CStatus::OK;
  // The first build clears the three states too (without needing them): left set, the
  // new instance's states would make the second output pulled in the same evaluation build
  // the mesh again.
  bool dirty = !mesher->built;
  for (XSI::ULONG port : {kLinePort, kSubdivisionsPort, kViewPositionPort}) {
    dirty = takePortDirty(ctx, port) || dirty;
  }
  if (dirty) {
    rebuild(ctx, *mesher);
    mesher->built = true;
  }
  writeMeshOutput(ctx, mesher->vertices.data(), mesher->vertexCount, mesher->polygons.data(),
                  mesher->polygonLength);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloMesher_Term(XSI::CRef& ref) {
  return termUserRecord<QLMesher>(ref);
}
