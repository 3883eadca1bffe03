// The line-set output shared by the extraction nodes, and the two exports that are only that.
#include "plugin/node_bodies/line_output.h"

#include "lines/line_set.h"
#include "plugin/node_io.h"
#include "scene/scene_data.h"

namespace quillo {

// Takes a node's line set from its user record, points it at the incoming geometry, fills in its
// parameters and copies its record to the output. The geometry pointer is fetched anew at each
// call, and a null return tells the caller to stop.
QLLineSet* lineSetForScene(XSI::ICENodeContext& ctx) {
  QLLineSet* set = userRecord<QLLineSet>(ctx);
  if (!set) return nullptr;
  QLGeometry* geometry = sceneGeometry(CustomInput(ctx, 0));
  if (!geometry) {
    // Otherwise lines from an earlier evaluation would still be drawn after the input has gone.
    set->clear();
    return nullptr;
  }
  set->geometry = geometry;
  return set;
}

void writeLineSet(XSI::ICENodeContext& ctx, const QLLineSet& set) {
  writeCustomOutput(ctx, &set, QLLineSet::recordSize());
}

XSI::CStatus lineSetOutput(XSI::ICENodeContext& ctx) {
  if (const QLLineSet* set = userRecord<QLLineSet>(ctx)) writeLineSet(ctx, *set);
  return XSI::CStatus::OK;
}

void readLineParameters(XSI::ICENodeContext& ctx, const LineParameterPorts& ports, QLLineSet& set) {
  set.width = readFloat(ctx, ports.width);
  // The port's default of 90 degrees is stored as about 1.5708.
  set.breakAngle = degreesToRadians(readFloat(ctx, ports.breakAngle));
  set.extend = readFloat(ctx, ports.extend);
  set.filterDistance = readFloat(ctx, ports.filterPoints);
}

}  // namespace quillo

// Attaches no geometry and builds no lines: the set is published as it stands.
QUILLO_EXPORT XSI::CStatus QuilloSilhouette_Evaluate(XSI::ICENodeContext& ctx) {
  return quillo::lineSetOutput(ctx);
}

QUILLO_EXPORT XSI::CStatus QuilloIntersection_Evaluate(XSI::ICENodeContext& ctx) {
  return quillo::lineSetOutput(ctx);
}
