// Shared bodies of the extraction nodes: their flags and common port rows, their line-set
// output, their line parameters and their lazy rebuild.
#pragma once

#include "frame/node_io.h"
#include "frame/registration.h"
#include "frame/sdk.h"
#include "lines/line_set.h"

namespace quillo {

// What every extraction node declares (QUILLO_REGISTER_NODE).
constexpr NodeFlags kExtractionNodeFlags = kThreadingModel | kDeclaresData | kDeclaresLine;

// The port rows every extraction node has, each at the node's own port ID: the QuilloData
// input, the four line parameters and the QuilloLine output.
inline PortEntry quilloDataInput(uint32_t id) {
  return customPort(id, inputs::kQuilloData, kQuilloData, XSI::ICESingle, XSI::ICEContextSingleton,
                    kContextMap);
}
inline PortEntry widthInput(uint32_t id) {
  return dataPort(id, inputs::kWidth, XSI::ICEFloat, XSI::ICESingle, XSI::ICEContextSingleton,
                  floatDefault(0.1));
}
inline PortEntry breakAngleInput(uint32_t id) {
  return dataPort(id, inputs::kBreakAngle, XSI::ICEFloat, XSI::ICESingle, XSI::ICEContextSingleton,
                  floatDefault(90.0));
}
inline PortEntry extendInput(uint32_t id) {
  return dataPort(id, inputs::kExtend, XSI::ICEFloat, XSI::ICESingle, XSI::ICEContextSingleton,
                  floatDefault(0.0));
}
inline PortEntry filterPointsInput(uint32_t id) {
  return dataPort(id, inputs::kFilterPoints, XSI::ICEFloat, XSI::ICESingle,
                  XSI::ICEContextSingleton, floatDefault(0.0));
}
inline PortEntry quilloLineOutput(uint32_t id) {
  return customPort(id, "QuilloLine", kQuilloLine, XSI::ICESingle, XSI::ICEContextSingleton,
                    kContextMap);
}

// The start of every extraction node's build: the node's set, with `geometry` taken from
// the QuilloData input `dataPort`. Null when the node has no set, or when no QuilloData value
// arrived; in that case the set is emptied (its shape then draws nothing).
QLLineSet* lineSetForScene(XSI::ICENodeContext& ctx, XSI::ULONG dataPort);

// Copies the set's record into element 0 of the evaluated QuilloLine output.
void writeLineSet(XSI::ICENodeContext& ctx, const QLLineSet& set);

// The "line-set output" Evaluate body (QuilloSilhouette, QuilloIntersection): writes the
// node's set, whichever output is evaluated. Writes nothing when the node has no set.
XSI::CStatus lineSetOutput(XSI::ICENodeContext& ctx);

// Input ports of the parameters every extraction node reads into its set.
struct LineParameterPorts {
  XSI::ULONG width;
  XSI::ULONG breakAngle;
  XSI::ULONG extend;
  XSI::ULONG filterPoints;
};

// Reads Width, BreakAngle (degrees, stored in radians), Extend and FilterPoints into the set;
// an input that delivers no data reads as 0.
void readLineParameters(XSI::ICENodeContext& ctx, const LineParameterPorts& ports, QLLineSet& set);

// The ports of an extraction node that rebuilds its set only when its inputs change: its
// QuilloData input, its line parameters, and the output on whose evaluation the set is written
// (kAnyOutput: whichever output is evaluated).
constexpr XSI::ULONG kAnyOutput = 0xFFFFFFFFu;
struct LazyLinePorts {
  XSI::ULONG data;
  LineParameterPorts parameters;
  XSI::ULONG output;
};

// The Evaluate of such a node (QuilloBoundary, QuilloCrease, QuilloCluster). Without a
// QuilloData value the set is emptied and nothing is written. Otherwise `changed(dataDirty,
// geometry)` decides whether to rebuild (taking the dirty states of the other inputs the node
// watches); a rebuild empties the set, reads the line parameters and calls `build(set,
// geometry)`. Then the set is written when `ports.output` is the evaluated output.
template <class Changed, class Build>
XSI::CStatus evaluateLazyLineSet(XSI::ICENodeContext& ctx, const LazyLinePorts& ports,
                                 Changed changed, Build build) {
  QLLineSet* set = lineSetForScene(ctx, ports.data);
  if (!set) return XSI::CStatus::OK;
  QLGeometry& geometry = *set->geometry;
  if (changed(isPortDirty(ctx, ports.data), geometry)) {
    set->clear();
    readLineParameters(ctx, ports.parameters, *set);
    build(*set, geometry);
  }
  if (ports.output == kAnyOutput || ctx.GetEvaluatedOutputPortID() == ports.output)
    writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}

}  // namespace quillo
