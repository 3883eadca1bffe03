// Cluster node: lines along the edges a per-edge boolean array selects.
#include "lines/line_set.h"
#include "plugin/node_bodies/line_output.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"
#include "scene/geometry.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloData", kQuilloData, kSingle, kOneValue, kContextMap),
    dataPort(1, "Cluster", kBool, kArray, kOneValue, emptyDefault()),
    dataPort(2, "Width", kFloat, kSingle, kOneValue, floatDefault(0.1)),
    dataPort(3, "BreakAngle", kFloat, kSingle, kOneValue, floatDefault(90.0)),
    dataPort(4, "Extend", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(5, "FilterPoints", kFloat, kSingle, kOneValue, floatDefault(0.0)),
};
const PortEntry kOutputs[] = {
    customPort(201, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloCluster, true, true, true, kInputs, kOutputs)

namespace {

// Sets inCluster on every edge of the mesh from the Cluster input (port 1) and lists the
// selected edges in clusterEdges. Edge i is selected when the array has an entry i that is
// true; a constant array gives every edge its one value; no data selects nothing.
void selectClusterEdges(XSI::ICENodeContext& ctx, quillo::QLGeometry& geometry) {
  geometry.clusterEdges.clear();
  XSI::ICEDataArray2D array;
  XSI::ICESubArray values;
  const bool hasArray = ctx.AcquireInputDataArray2D(array, 1, quillo::kBool, 0).Succeeded();
  const bool hasValues = hasArray && ctx.GetSubArray(array, 0, values).Succeeded();
  const uint32_t count = hasValues ? values.GetCount() : 0;
  for (quillo::QLEdge* edge : geometry.edges) {
    const uint32_t index = static_cast<uint32_t>(edge->index);
    const bool reached = count > 0 && (values.IsConstant() || index < count);
    edge->inCluster = reached && values.Get<uint8_t>(index) ? 1 : 0;
    if (edge->inCluster) geometry.clusterEdges.push_back(edge);
  }
  if (hasArray) ctx.ReleaseDataArray(array);
}

}  // namespace

// Rebuilds when the QuilloData input, Width or Cluster changed. Without a QuilloData value
// the set is emptied and no output is written.
QUILLO_EXPORT XSI::CStatus QuilloCluster_Evaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLLineSet* set = lineSetForScene(ctx);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  const bool dataDirty = isPortDirty(ctx, 0);
  const bool widthDirty = takePortDirty(ctx, 2);
  const bool clusterDirty = takePortDirty(ctx, 1);
  if (dataDirty || widthDirty || clusterDirty) {
    set->clear();
    readLineParameters(ctx, {2, 3, 4, 5}, *set);
    selectClusterEdges(ctx, geometry);
    set->build(kLineCluster);
  }
  if (ctx.GetEvaluatedOutputPortID() == 201) writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}
