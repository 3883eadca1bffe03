// Silhouette node: the outline of a mesh seen from one or more view points.
#include <string>

#include "frame/array_input.h"
#include "frame/node_io.h"
#include "frame/node_list.h"
#include "frame/registration.h"
#include "lines/line_set.h"
#include "node_bodies/line_node.h"
#include "node_bodies/line_output.h"

namespace {
using namespace quillo;
using namespace XSI;

enum Port : ULONG {
  kDataPort = 0,
  kViewPointPort = 1,
  kViewBiasPort = 2,
  kWidthPort = 3,
  kBreakAnglePort = 4,
  kExtendPort = 5,
  kFilterPointsPort = 6,
  kSmoothSilhouettePort = 7,
  kOGLDrawPort = 8,
  kLinePort = 201,
};
const PortEntry kInputs[] = {
    quilloDataInput(kDataPort),
    dataPort(kViewPointPort, inputs::QuilloSilhouette::kViewPoint, ICEVector3, ICEAnyStructure,
             ICEContextSingleton, emptyDefault()),
    dataPort(kViewBiasPort, inputs::QuilloSilhouette::kViewBias, ICEFloat, ICEAnyStructure,
             ICEContextSingleton, floatDefault(0.0)),
    widthInput(kWidthPort),
    breakAngleInput(kBreakAnglePort),
    extendInput(kExtendPort),
    filterPointsInput(kFilterPointsPort),
    dataPort(kSmoothSilhouettePort, inputs::QuilloSilhouette::kSmoothSilhouette, ICEBool, ICESingle,
             ICEContextSingleton, boolDefault(true)),
    dataPort(kOGLDrawPort, inputs::kOGLDraw, ICEBool, ICESingle, ICEContextSingleton,
             boolDefault(true)),
};
const PortEntry kOutputs[] = {
    quilloLineOutput(kLinePort),
};

// ViewPoint into viewPoints and viewCount. Neither one value nor an array: no view point, and
// viewCount keeps its value.
void readViewPoints(XSI::ICENodeContext& ctx, QLLineSet& set) {
  set.viewPoints.clear();
  const XSI::ULONG structure = inputStructure(ctx, kViewPointPort);
  if (structure == ICESingle) {
    float v[3];
    readVector(ctx, kViewPointPort, v);
    set.viewPoints.push_back({v[0], v[1], v[2]});
    set.viewCount = 1;
  } else if (structure == ICEArray) {
    const QLArrayInput2D input(ctx, kViewPointPort, ICEVector3);
    const QLSubArrayView<QLVector3> values = input.sub<QLVector3>(0);
    set.viewCount = values.count;
    for (uint32_t i = 0; i < values.count; ++i) set.viewPoints.push_back(values.at(i));
  }
}

// ViewBias into viewBiases, one entry per view point: one value goes to every view point; an
// array gives entry i its element i, and 0 to view points beyond its end. Neither one value nor
// an array leaves the entries as they were.
void readViewBiases(XSI::ICENodeContext& ctx, QLLineSet& set) {
  set.viewBiases.resize(set.viewCount);
  const XSI::ULONG structure = inputStructure(ctx, kViewBiasPort);
  if (structure == ICESingle) {
    const float bias = readFloat(ctx, kViewBiasPort);
    for (float& entry : set.viewBiases) entry = bias;
  } else if (structure == ICEArray) {
    const QLArrayInput2D input(ctx, kViewBiasPort, ICEFloat);
    const QLSubArrayView<float> values = input.sub<float>(0);  // empty when it cannot be read
    for (uint32_t i = 0; i < set.viewBiases.size(); ++i)
      set.viewBiases[i] = i < values.count ? values.at(i) : 0.0f;
  }
}

}  // namespace

QUILLO_REGISTER_NODE(QuilloSilhouette, kExtractionNodeFlags, kInputs, kOutputs)

QUILLO_EXPORT XSI::CStatus QuilloSilhouette_Init(XSI::CRef& ref) {
  return lineNodeInit(ref);
}

// Rebuilds the silhouettes of every view point on every evaluation with a QuilloData value:
// view i's lines carry lineId i, views follow each other in the set. Lines that would pass the
// set's bound are refused with a logged error and an empty set.
QUILLO_EXPORT XSI::CStatus QuilloSilhouette_BeginEvaluate(XSI::ICENodeContext& ctx) {
  QLLineSet* set = lineSetForScene(ctx, kDataPort);
  if (!set) return XSI::CStatus::OK;
  readViewPoints(ctx, *set);
  readViewBiases(ctx, *set);
  readLineParameters(ctx, {kWidthPort, kBreakAnglePort, kExtendPort, kFilterPointsPort}, *set);
  set->smoothSilhouette = readBool(ctx, kSmoothSilhouettePort);
  set->oglDraw = readBool(ctx, kOGLDrawPort);
  const uint32_t refused = set->buildSilhouettes();
  if (refused < set->viewPoints.size()) {
    XSI::Application().LogMessage(
        XSI::CString("QuilloSilhouette: with ") + std::to_string(set->viewPoints.size()) +
            " view points the lines would pass " + std::to_string(QLLineSet::kMaxPoints) +
            " points (at view point " + std::to_string(refused) + "); output left empty",
        XSI::siErrorMsg);
  }
  return XSI::CStatus::OK;
}

// Writes the set whichever output is evaluated.
QUILLO_EXPORT XSI::CStatus QuilloSilhouette_Evaluate(XSI::ICENodeContext& ctx) {
  return lineSetOutput(ctx);
}

QUILLO_EXPORT XSI::CStatus QuilloSilhouette_Term(XSI::CRef& ref) {
  return lineNodeTerm(ref);
}
