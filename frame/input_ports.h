// The inputs of the sixteen nodes: every input's name, what it does, its unit and the range of
// values that make sense, written once. The nodes' port tables take their input names from here
// (dataPort and customPort), and the host reads the same rows to check scene values and to write
// `quillo-host nodes --json`, from which scripts/gen-node-docs writes the node docs. Shared with
// the host, so it includes nothing but the standard library and the node names.
#pragma once

#include <cstddef>
#include <cstring>

#include "frame/node_names.h"

namespace quillo {

// One input: its registered name and what the user reads about it.
struct PortInfo {
  // Matched with strcmp in findInputInfo, so case and spelling count: "width" does not find
  // "Width".
  const char* name;  // the input's registered name
  const char* text;  // what the input does, one line
  const char* unit;  // "scene units", "degrees", ... or "" when it has none
  // False leaves min and max at 0 as fillers, so test this flag first; a plain input must not be
  // read as limited to the single value 0.
  bool ranged;       // numbers only: whether [min, max] applies
  double min, max;   // inclusive; for arrays and colours, each number
};

// Builds the row of an input without numeric limits, such as a boolean, a geometry, a line set or
// a position. The unit becomes an empty string and not null, so a reader can use it as a C string
// without a check.
constexpr PortInfo plainInput(const char* name, const char* text) {
  return {name, text, "", false, 0, 0};
}
// Builds the row of a numeric input and sets `ranged`, which puts the limits in force. Nothing
// here compares them, so keep min <= max. The unit may be "" for a ratio or a cosine, as in
// CameraAspect and ViewBias.
constexpr PortInfo rangedInput(const char* name, const char* text, const char* unit, double min,
                               double max) {
  return {name, text, unit, true, min, max};
}

namespace inputs {

constexpr double kFar = 1e6;  // beyond this a size or distance in scene units is a slip

// Inputs of several nodes: the QuilloData input and line parameters of the extraction nodes
// (node_bodies/line_output.h), and OGLDraw.
inline constexpr PortInfo kOGLDraw = plainInput(
    "OGLDraw", "kept with the lines; has no effect (the lines are drawn in the viewport always)");
// The `kAll` lists hold the address of this row, not a copy, so a change of its text reaches six
// nodes at once: the five extraction nodes and QuilloLighter.
inline constexpr PortInfo kQuilloData = plainInput(
    "QuilloData", "the mesh and camera of a QuilloGetData node; without it the node makes nothing");
inline constexpr PortInfo kWidth =
    rangedInput("Width", "the radius of every line point, half the width of its ribbon or tube",
                "scene units", 0, kFar);
inline constexpr PortInfo kBreakAngle =
    rangedInput("BreakAngle", "kept with the lines; has no effect", "degrees", 0, 180);
// With Extend 2 each end moves out by 1, so the line grows by 2 in all; with -2 each end moves in
// by 1. That is why the lower limit is negative.
inline constexpr PortInfo kExtend =
    rangedInput("Extend",
                "moves each line end out along the line by half this value (negative: in) and "
                "lengthens the end points' segments to match",
                "scene units", -kFar, kFar);
// The distance is taken from the last kept point, not from the previous one. On a straight line
// from 0, with inner points at 1, 2 and 3 and a value of 2, the point at 1 goes, 2 stays because
// it is not nearer than 2, and 3 goes because it is 1 away from 2.
inline constexpr PortInfo kFilterPoints =
    rangedInput("FilterPoints",
                "inner points nearer than this to the last kept point are dropped (0 keeps all)",
                "scene units", 0, kFar);

namespace QuilloGetData {
inline constexpr PortInfo kGeometry =
    plainInput("Geometry", "the host mesh whose lines the graph finds");
inline constexpr PortInfo kCameraCulling = plainInput(
    "CameraCulling", "limits the lines to what the camera sees (the points and edges in its view)");
inline constexpr PortInfo kCameraGlobal = plainInput(
    "CameraGlobal", "the camera's global transform, rows 0-2 its rotation, row 3 its position");
inline constexpr PortInfo kCameraFov =
    rangedInput("CameraFov", "the camera's horizontal field of view", "degrees", 0.001, 179.9);
inline constexpr PortInfo kCameraAspect =
    rangedInput("CameraAspect", "the camera's width over height", "", 0.001, 1000);
// The lower limit is 0 and not 0.001, so a scene value of 0 is inside the range and then acts as
// 0.001.
inline constexpr PortInfo kCameraNear =
    rangedInput("CameraNear", "the camera's near clip distance; values below 0.001 act as 0.001",
                "scene units", 0, kFar);
inline constexpr PortInfo kCameraFar =
    rangedInput("CameraFar", "the camera's far clip distance", "scene units", 0.001, 1e12);
inline constexpr PortInfo kUseOctree =
    plainInput("UseOctree", "read at every refresh; has no effect");
// The name `kAll` and the name of the namespace are both fixed by QUILLO_NODE_INPUTS, which forms
// `inputs::QuilloGetData::kAll` from the node's name. A row that is declared but not listed here
// is not found by findInputInfo.
inline constexpr const PortInfo* kAll[] = {&kGeometry,  &kCameraCulling, &kCameraGlobal,
                                           &kCameraFov, &kCameraAspect,  &kCameraNear,
                                           &kCameraFar, &kUseOctree};
}  // namespace QuilloGetData

namespace QuilloBVH {
inline constexpr PortInfo kGeometry =
    plainInput("Geometry", "the host mesh whose spatial tree the node shows");
inline constexpr PortInfo kDepth = rangedInput(
    "Depth", "read at every build; has no effect (the tree stays one root)", "levels", 0, 64);
inline constexpr PortInfo kMaxNbPoints =
    rangedInput("MaxNbPoints", "read at every build; has no effect (the tree stays one root)",
                "points", 0, 1e9);
inline constexpr const PortInfo* kAll[] = {&kGeometry, &kDepth, &kMaxNbPoints};
}  // namespace QuilloBVH

namespace QuilloBoundary {
inline constexpr const PortInfo* kAll[] = {&inputs::kQuilloData, &inputs::kWidth,
                                           &inputs::kBreakAngle, &inputs::kExtend,
                                           &inputs::kFilterPoints};
}  // namespace QuilloBoundary

namespace QuilloCrease {
// The comparison is strict: with Crease 60 a cube's edge (90) is marked, with Crease 90 it is not,
// and with 180 no edge can be.
inline constexpr PortInfo kCrease =
    rangedInput("Crease",
                "an edge is a crease when its two faces meet at more than this angle "
                "(0 flat, 90 a cube's edge)",
                "degrees", 0, 180);
// The order does not matter to findInputInfo, which goes by name, but the names within one list
// must differ, as the first match is returned.
inline constexpr const PortInfo* kAll[] = {
    &inputs::kQuilloData, &inputs::kWidth,  &kCrease,
    &inputs::kBreakAngle, &inputs::kExtend, &inputs::kFilterPoints};
}  // namespace QuilloCrease

namespace QuilloCluster {
inline constexpr PortInfo kCluster = plainInput(
    "Cluster", "one boolean per mesh edge, in the mesh's edge order: true marks the edge");
inline constexpr const PortInfo* kAll[] = {&inputs::kQuilloData, &kCluster,
                                           &inputs::kWidth,      &inputs::kBreakAngle,
                                           &inputs::kExtend,     &inputs::kFilterPoints};
}  // namespace QuilloCluster

namespace QuilloSilhouette {
inline constexpr PortInfo kViewPoint = plainInput(
    "ViewPoint", "the position the outline is seen from; an array gives one build per view point");
// A normal 60 degrees off the view has cosine 0.5: it faces the view with bias 0.4 but not with
// 0.5. At bias 1 no point faces the view, since a cosine cannot exceed 1.
inline constexpr PortInfo kViewBias =
    rangedInput("ViewBias",
                "shifts the outline: a point faces the view when the cosine of its normal to "
                "the view exceeds the bias (one value, or one per view point)",
                "", -1, 1);
inline constexpr PortInfo kSmoothSilhouette =
    plainInput("SmoothSilhouette",
               "true: the outline of view point 0 passes through the exact crossing points of "
               "the smooth surface; false: it follows the edges between faces turned either way");
// OGLDraw is listed here and for QuilloIntersection but not for the other extraction nodes, so
// findInputInfo("QuilloBoundary", "OGLDraw") is null although the shared row exists.
inline constexpr const PortInfo* kAll[] = {
    &inputs::kQuilloData,   &kViewPoint,          &kViewBias,
    &inputs::kWidth,        &inputs::kBreakAngle, &inputs::kExtend,
    &inputs::kFilterPoints, &kSmoothSilhouette,   &inputs::kOGLDraw};
}  // namespace QuilloSilhouette

namespace QuilloIntersection {
inline constexpr const PortInfo* kAll[] = {&inputs::kQuilloData,   &inputs::kWidth,
                                           &inputs::kBreakAngle,   &inputs::kExtend,
                                           &inputs::kFilterPoints, &inputs::kOGLDraw};
}  // namespace QuilloIntersection

namespace QuilloMesher {
inline constexpr PortInfo kQuilloLine =
    plainInput("QuilloLine", "the lines to build ribbons or tubes around");
// The range starts at 2, so 0 and 1 fall outside it even though they act as 2.
inline constexpr PortInfo kSubdivisions =
    rangedInput("Subdivisions",
                "2: a flat ribbon facing ViewPosition; 3 or more: a tube of that many sides "
                "(0 and 1 act as 2)",
                "sides", 2, 256);
inline constexpr PortInfo kViewPosition =
    plainInput("ViewPosition",
               "the position flat ribbons turn to face (the camera's, for ribbons that follow it)");
inline constexpr const PortInfo* kAll[] = {&kQuilloLine, &kSubdivisions, &kViewPosition};
}  // namespace QuilloMesher

namespace QuilloLineGet {
inline constexpr PortInfo kQuilloLine =
    plainInput("QuilloLine", "the lines to take apart into per-point arrays");
inline constexpr const PortInfo* kAll[] = {&kQuilloLine};
}  // namespace QuilloLineGet

namespace QuilloLineSet {
inline constexpr PortInfo kPosition = plainInput("Position", "the position of every point");
inline constexpr PortInfo kDirection = plainInput(
    "Direction", "the segment vector every point stands for (ribbons and tubes run along it)");
inline constexpr PortInfo kNormal = plainInput("Normal", "the surface normal at every point");
inline constexpr PortInfo kLength = rangedInput(
    "Length", "the extent of every point's segment along its direction", "scene units", 0, kFar);
inline constexpr PortInfo kRadius = rangedInput(
    "Radius", "the radius of every point (half its ribbon's width)", "scene units", 0, kFar);
// Each point is compared with the one before: the (LineID, SublineID) pairs (1,0), (1,0), (1,1),
// (2,1) make three lines, of 2, 1 and 1 points.
inline constexpr PortInfo kLineID =
    plainInput("LineID",
               "the line type code of every point; a change of LineID or SublineID starts a "
               "new line");
inline constexpr PortInfo kSublineID = plainInput(
    "SublineID", "the number of every point's line within its build; a change starts a new line");
inline constexpr PortInfo kColor = rangedInput(
    "Color", "the colour of every point (red, green, blue, alpha)", "per channel", 0, 1);
inline constexpr const PortInfo* kAll[] = {&kPosition, &kDirection, &kNormal,    &kLength,
                                           &kRadius,   &kLineID,    &kSublineID, &kColor};
}  // namespace QuilloLineSet

namespace QuilloLineModify {
inline constexpr PortInfo kQuilloLine =
    plainInput("QuilloLine",
               "the lines to change in place (the upstream set keeps the changes until it "
               "rebuilds)");
inline constexpr PortInfo kPosition =
    plainInput("Position", "new positions, one per point in line order; left out, positions stay");
inline constexpr PortInfo kRadius =
    rangedInput("Radius", "new radii, one per point; left out, radii stay", "scene units", 0, kFar);
inline constexpr PortInfo kColor =
    rangedInput("Color", "new colours, one per point; left out, colours stay", "per channel", 0, 1);
inline constexpr const PortInfo* kAll[] = {&kQuilloLine, &kPosition, &kRadius, &kColor};
}  // namespace QuilloLineModify

namespace QuilloLineMerge {
inline constexpr PortInfo kQuilloLines = plainInput(
    "QuilloLines", "the line sets to join, in connection order (connect several outputs)");
inline constexpr const PortInfo* kAll[] = {&kQuilloLines};
}  // namespace QuilloLineMerge

namespace QuilloLighter {
// QuilloMesher has an input of this name that does have an effect, so a lookup needs the node as
// well as the port.
inline constexpr PortInfo kViewPosition =
    plainInput("ViewPosition", "read at every rebuild; has no effect");
inline constexpr PortInfo kLightPosition =
    plainInput("LightPosition", "the position of one light, or an array of them");
inline constexpr PortInfo kLightBias =
    rangedInput("LightBias",
                "a point faces a light when the cosine of its normal to the light exceeds the "
                "bias (a single value applies to the first light only)",
                "", -1, 1);
inline constexpr PortInfo kLightDistance =
    rangedInput("LightDistance",
                "only triangles whose centre is nearer the light than this are taken (a single "
                "value applies to the first light only)",
                "scene units", 0, 1e12);
inline constexpr PortInfo kRevert =
    plainInput("Revert", "true: takes the triangles on the lit side instead of the dark side");
inline constexpr PortInfo kPush = rangedInput(
    "Push", "moves every vertex out along its normal, so the layer sits above the surface",
    "scene units", -kFar, kFar);
inline constexpr PortInfo kByTriangle =
    plainInput("ByTriangle", "only a change of it rebuilds the mesh; has no other effect");
inline constexpr const PortInfo* kAll[] = {
    &inputs::kQuilloData, &kViewPosition, &kLightPosition, &kLightBias,
    &kLightDistance,      &kRevert,       &kPush,          &kByTriangle};
}  // namespace QuilloLighter

namespace QuilloStrands {
inline constexpr PortInfo kQuilloLine =
    plainInput("QuilloLine", "the lines whose points become strand arrays");
// With three lines the useful numbers are 0, 1 and 2. The row cannot know how many lines arrive,
// so its upper limit is just a wide bound.
inline constexpr PortInfo kPointID = rangedInput(
    "PointID", "per element: the number of the line it takes its strand from (from 0)", "", 0, 1e9);
inline constexpr const PortInfo* kAll[] = {&kQuilloLine, &kPointID};
}  // namespace QuilloStrands

namespace QuilloPoints {
inline constexpr PortInfo kQuilloLine =
    plainInput("QuilloLine", "the lines: one element is made per line");
inline constexpr const PortInfo* kAll[] = {&kQuilloLine};
}  // namespace QuilloPoints

namespace QuilloHairs {
inline constexpr PortInfo kHairPosition =
    plainInput("HairPosition", "per element: the points of its strand, drawn as one line");
inline constexpr PortInfo kHairSize = rangedInput(
    "HairSize", "per element: the radius of its strand's points", "scene units", 0, kFar);
inline constexpr PortInfo kHairColor = rangedInput(
    "HairColor", "per element: the colour of its strand's points (red, green, blue, alpha)",
    "per channel", 0, 1);
inline constexpr const PortInfo* kAll[] = {&kHairPosition, &kHairSize, &kHairColor};
}  // namespace QuilloHairs
}  // namespace inputs

// The inputs of one node, by its registered name.
struct NodeInputs {
  const char* node;
  // Points at the first entry of a `kAll` array and owns nothing; read it together with `count`,
  // as no null entry ends the list.
  const PortInfo* const* inputs;
  size_t count;
};
// Takes the array by reference so that N is deduced from it: QuilloBoundary's list gives count 5,
// and a list that gains a row needs no other change. A plain pointer does not compile here, so the
// length cannot get lost.
template <size_t N>
constexpr NodeInputs nodeInputs(const char* node, const PortInfo* const (&inputs)[N]) {
  return {node, inputs, N};
}

// The inputs of every node, in registration order: a node's row is the `kAll` list of the
// namespace named after it.
#define QUILLO_NODE_INPUTS(Node) nodeInputs(#Node, inputs::Node::kAll),
// X(QuilloCrease) expands to nodeInputs("QuilloCrease", inputs::QuilloCrease::kAll), and the comma
// that ends each expansion is allowed before the closing brace. A node added to QUILLO_NODES
// without a namespace of that name holding a `kAll` stops the build here, so the two cannot go out
// of step.
inline constexpr NodeInputs kNodeInputs[] = {QUILLO_NODES(QUILLO_NODE_INPUTS)};
#undef QUILLO_NODE_INPUTS

// Input `port` of `node`; null when the node or its input is unknown.
inline const PortInfo* findInputInfo(const char* node, const char* port) {
  // A linear search by node, then by input; neither argument may be null, as strcmp reads both.
  // For ("QuilloCrease", "Width") it skips three nodes, then finds the shared kWidth row at i = 1.
  for (const NodeInputs& n : kNodeInputs) {
    if (std::strcmp(n.node, node) != 0) continue;
    for (size_t i = 0; i < n.count; ++i)
      if (std::strcmp(n.inputs[i]->name, port) == 0) return n.inputs[i];
    // The names in QUILLO_NODES differ from one another, so once the node has matched no later
    // entry can hold the input.
    return nullptr;
  }
  // The node itself is unknown. The caller gets the same null as for an unknown input and cannot
  // tell the two apart.
  return nullptr;
}

}  // namespace quillo
