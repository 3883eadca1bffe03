// Mesher node: ribbons or tubes around lines, as vertex positions and a polygon description.
#include <new>
#include <string>

#include "lines/line_set.h"
#include "mesher/mesh_ports.h"
#include "mesher/mesher.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
    dataPort(1, "Subdivisions", kLong, kSingle, kOneValue, longDefault(6)),
    dataPort(2, "ViewPosition", kVector3, kSingle, kOneValue, emptyDefault()),
};
const PortEntry kOutputs[] = {
    dataPort(201, "Vertices", kVector3, kArray, kOneValue, PortDefault{}, kContextMap),
    dataPort(202, "Polygons", kLong, kArray, kOneValue, PortDefault{}, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloMesher, true, false, true, kInputs, kOutputs)

namespace {

constexpr XSI::ULONG kLinePort = 0;
constexpr XSI::ULONG kSubdivisionsPort = 1;
constexpr XSI::ULONG kViewPositionPort = 2;

// Reads the inputs and rebuilds the mesh. A failed build leaves an empty mesh and says why in
// the log.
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
                                  8);
    return;
  }
  if (!built) {
    XSI::Application().LogMessage(
        XSI::CString("QuilloMesher: with Subdivisions ") + std::to_string(mesher.subdivisions) +
            " the lines need more than 2147483647 vertices or polygon entries; outputs left empty",
        8);
  }
}

}  // namespace

QUILLO_EXPORT XSI::CStatus QuilloMesher_Init(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  putUserRecord(ctx, new QLMesher());
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloMesher_Evaluate(XSI::ICENodeContext& ctx) {
  QLMesher* mesher = userRecord<QLMesher>(ctx);
  if (!mesher) return XSI::CStatus::OK;
  // The first build clears the three states too (without needing them): left set, the
  // new instance's states would make the second output pulled in the same evaluation build
  // the mesh again.
  bool dirty = !mesher->built;
  for (XSI::ULONG port : {kLinePort, kSubdivisionsPort, kViewPositionPort}) {
    XSI::CICEPortState state(ctx, port);
    if (state.IsDirty(7)) dirty = true;
    state.ClearState();
  }
  if (dirty) {
    rebuild(ctx, *mesher);
    mesher->built = true;
  }
  writeMeshOutput(ctx, mesher->vertices.data(), mesher->vertexCount, mesher->polygons.GetArray(),
                  mesher->polygonLength);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus QuilloMesher_Term(XSI::CRef& ref) {
  return destroyUserRecord<QLMesher>(ref);
}
