// Silhouette node: the outline of a mesh seen from one or more view points.
#include "lines/line_set.h"
#include "plugin/node_bodies/line_output.h"
#include "plugin/node_io.h"
#include "plugin/registration.h"

namespace {
using namespace quillo;

const PortEntry kInputs[] = {
    customPort(0, "QuilloData", kQuilloData, kSingle, kOneValue, kContextMap),
    dataPort(1, "ViewPoint", kVector3, kSingleOrArray, kOneValue, emptyDefault()),
    dataPort(2, "ViewBias", kFloat, kSingleOrArray, kOneValue, floatDefault(0.0)),
    dataPort(3, "Width", kFloat, kSingle, kOneValue, floatDefault(0.1)),
    dataPort(4, "BreakAngle", kFloat, kSingle, kOneValue, floatDefault(90.0)),
    dataPort(5, "Extend", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(6, "FilterPoints", kFloat, kSingle, kOneValue, floatDefault(0.0)),
    dataPort(7, "SmoothSilhouette", kBool, kSingle, kOneValue, boolDefault(true)),
    dataPort(8, "OGLDraw", kBool, kSingle, kOneValue, boolDefault(true)),
};
const PortEntry kOutputs[] = {
    customPort(201, "QuilloLine", kQuilloLine, kSingle, kOneValue, kContextMap),
};

}  // namespace

QUILLO_REGISTER_NODE(QuilloSilhouette, true, true, true, kInputs, kOutputs)

namespace {

// Structure of what reaches input `port`: 1 one value, 2 an array, 0 when the host says nothing.
XSI::ULONG inputStructure(XSI::ICENodeContext& ctx, XSI::ULONG port) {
  XSI::ULONG type = 0, structure = 0, context = 0;
  if (!ctx.GetPortInfo(port, type, structure, context).Succeeded()) return 0;
  return structure;
}

// Runs `use(subArray)` on sub-array 0 of an array input; does nothing when there is none.
template <class Use>
void withArray(XSI::ICENodeContext& ctx, XSI::ULONG port, XSI::ULONG type, Use use) {
  XSI::ICEDataArray2D array;
  if (!ctx.AcquireInputDataArray2D(array, port, type, 0).Succeeded()) return;
  XSI::ICESubArray values;
  if (ctx.GetSubArray(array, 0, values).Succeeded()) use(values);
  ctx.ReleaseDataArray(array);
}

// ViewPoint (port 1) into viewPoints and viewCount. Neither one value nor an array: no view
// point, and viewCount keeps its value.
void readViewPoints(XSI::ICENodeContext& ctx, quillo::QLLineSet& set) {
  set.viewPoints.clear();
  const XSI::ULONG structure = inputStructure(ctx, 1);
  if (structure == 1) {
    float v[3];
    quillo::readVector(ctx, 1, v);
    set.viewPoints.push_back({v[0], v[1], v[2]});
    set.viewCount = 1;
  } else if (structure == 2) {
    set.viewCount = 0;
    withArray(ctx, 1, quillo::kVector3, [&set](const XSI::ICESubArray& values) {
      set.viewCount = values.GetCount();
      for (XSI::ULONG i = 0; i < values.GetCount(); ++i)
        set.viewPoints.push_back(values.Get<quillo::QLVector3>(i));
    });
  }
}

// ViewBias (port 2) into viewBiases, one entry per view point: one value goes to every view
// point; an array gives entry i its element i, and 0 to view points beyond its end. Neither
// one value nor an array leaves the entries as they were.
void readViewBiases(XSI::ICENodeContext& ctx, quillo::QLLineSet& set) {
  set.viewBiases.resize(set.viewCount);
  const XSI::ULONG structure = inputStructure(ctx, 2);
  if (structure == 1) {
    const float bias = quillo::readFloat(ctx, 2);
    for (float& entry : set.viewBiases) entry = bias;
  } else if (structure == 2) {
    uint32_t count = 0;  // stays 0 when the array cannot be read
    withArray(ctx, 2, quillo::kFloat, [&set, &count](const XSI::ICESubArray& values) {
      count = values.GetCount();
      for (uint32_t i = 0; i < set.viewBiases.size() && i < count; ++i)
        set.viewBiases[i] = values.Get<float>(i);
    });
    for (uint32_t i = count; i < set.viewBiases.size(); ++i) set.viewBiases[i] = 0.0f;
  }
}

}  // namespace

// Rebuilds the silhouettes of every view point on every evaluation with a QuilloData value:
// view i's lines carry lineId i, views follow each other in the set.
QUILLO_EXPORT XSI::CStatus QuilloSilhouette_BeginEvaluate(XSI::ICENodeContext& ctx) {
  using namespace quillo;
  QLLineSet* set = lineSetForScene(ctx);
  if (!set) return XSI::CStatus::OK;
  readViewPoints(ctx, *set);
  readViewBiases(ctx, *set);
  readLineParameters(ctx, {3, 4, 5, 6}, *set);
  set->smoothSilhouette = readBool(ctx, 7);
  set->oglDraw = readBool(ctx, 8);
  set->clear();
  for (uint32_t view = 0; view < set->viewPoints.size(); ++view) {
    set->collectSilhouetteEdges(view);
    set->build(static_cast<int32_t>(view));
  }
  return XSI::CStatus::OK;
}
