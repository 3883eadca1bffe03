// Shared bodies of the extraction nodes: their line-set output and their line parameters.
#pragma once

#include "frame/sdk.h"

namespace quillo {

class QLLineSet;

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

}  // namespace quillo
