// Cluster node: lines along the edges a per-edge boolean array selects.
#include "frame/array_input.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"
#include "node_bodies/line_node.h"
#include "node_bodies/line_output.h"
#include "scene/geometry.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kDataPort = 0,
  kClusterPort = 1,
  kWidthPort = 2,
  kBreakAnglePort = 3,
  kExtendPort = 4,
  kFilterPointsPort = 5,
  kLinePort = 201,
};
const PortEntry kInputs[] = {
    quilloDataInput(kDataPort),
    dataPort(kClusterPort, inputs::QuilloCluster::kCluster, ICEBool, ICEArray, ICEContextSingleton,
             emptyDefault()),
    widthInput(kWidthPort),
    breakAngleInput(kBreakAnglePort),
    extendInput(kExtendPort),
    filterPointsInput(kFilterPointsPort),
};
const PortEntry kOutputs[] = {
    quilloLineOutput(kLinePort),
};

// Sets the cluster flag of every edge of the mesh from the Cluster input and lists the selected
// edges in clusterEdges. Edge i is selected when the array has an entry i that is true; a
// constant array gives every edge its one value; no data selects nothing.
void selectClusterEdges(XSI::ICENodeContext& ctx, QLGeometry& geometry) {
  const QLArrayInput2D cluster(ctx, kClusterPort, ICEBool);
  const QLSubArrayView<uint8_t> values = cluster.sub<uint8_t>(0);
  geometry.selectClusterEdges(
      [&](int32_t edge) { return values.get(static_cast<uint32_t>(edge), 0) != 0; });
}

}  // namespace

QUILLO_REGISTER_NODE(QuilloCluster, kExtractionNodeFlags, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloCluster_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds when the QuilloData input, Width or Cluster changed. Without a QuilloData value
// the set is emptied and no output is written.
QUILLO_EXPORT XSI::CStatus QuilloCluster_Evaluate(XSI::ICENodeContext& ctx) {
  return evaluateLazyLineSet(
      ctx, {kDataPort, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, kLinePort},
      [&](bool dataDirty, const QLGeometry&) {
        const bool widthDirty = takePortDirty(ctx, kWidthPort);
        const bool clusterDirty = takePortDirty(ctx, kClusterPort);
        return dataDirty || widthDirty || clusterDirty;
      },
      [&](QLLineSet& set, QLGeometry& geometry) {
        selectClusterEdges(ctx, geometry);
        set.build(kLineCluster);
      });
}

QUILLO_EXPORT XSI::CStatus QuilloCluster_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
