// What every input port of the sixteen nodes does, its unit and the range of values that make
// sense: the one table the node docs (scripts/gen-node-docs, through quillo-host nodes --json)
// and the host's checks of scene values read. The plug-in itself does not read it.
#pragma once

#include <cstddef>
#include <cstring>

namespace quillo {

// One row of the table. `port` alone does not identify a row: "QuilloLine" has one for each of
// five nodes, with different texts, so findPortDoc matches node and port together. The builders in
// `portdoc` fill the fields by position, so a field added in the middle means changing both of
// them.
struct PortDoc {
  // The null has to be tested before any strcmp on this field, as findPortDoc does. A row with a
  // node's name applies to that node alone and wins over a shared row of the same port.
  const char* node;  // the node's registered name; null for every node with a port of this name
  const char* port;  // the input's registered name
  const char* text;  // what the input does, one line
  const char* unit;  // "scene units", "degrees", ... or "" when it has none
  // Has to be tested before the limits: `plain` leaves both at 0, and without the flag such a row
  // would look like a range that allows nothing but 0.
  bool ranged;       // numbers only: whether [min, max] applies
  // A value equal to a limit is in range, so Crease may be 0 or 180. For HairColor each of the
  // four channels is held to 0..1 by itself.
  double min, max;   // inclusive; for arrays and colours, each number
};

namespace portdoc {
// Builds a row without unit or limits. `node` may be null, which makes it a shared row: the one
// for OGLDraw answers for whichever node asks and has no row of its own. Being constexpr, the
// builder lets the table be a compile-time constant, with no start-up order to mind.
constexpr PortDoc plain(const char* node, const char* port, const char* text) {
  return {node, port, text, "", false, 0, 0};
}
// Builds a row with its limits in force. The arguments after the text go unit, min, max, and
// nothing compares the two numbers, so min must be the lower one: Extend passes -kFar before kFar.
// Pass "" as the unit of a bare number, as PointID does.
constexpr PortDoc ranged(const char* node, const char* port, const char* text, const char* unit,
                         double min, double max) {
  return {node, port, text, unit, true, min, max};
}
constexpr double kFar = 1e6;  // beyond this a size or distance in scene units is a slip
}  // namespace portdoc

// Node-specific entries come before the shared ones (node null), which the lookup takes last.
inline constexpr PortDoc kPortDocs[] = {
    // QuilloGetData
    portdoc::plain("QuilloGetData", "Geometry", "the host mesh whose lines the graph finds"),
    portdoc::plain("QuilloGetData", "CameraCulling",
                   "limits the lines to what the camera sees (the points and edges in its view)"),
    portdoc::plain("QuilloGetData", "CameraGlobal",
                   "the camera's global transform, rows 0-2 its rotation, row 3 its position"),
    portdoc::ranged("QuilloGetData", "CameraFov", "the camera's horizontal field of view",
                    "degrees", 0.001, 179.9),
    portdoc::ranged("QuilloGetData", "CameraAspect", "the camera's width over height", "",
                    0.001, 1000),
    portdoc::ranged("QuilloGetData", "CameraNear",
                    "the camera's near clip distance; values below 0.001 act as 0.001",
                    "scene units", 0, portdoc::kFar),
    portdoc::ranged("QuilloGetData", "CameraFar", "the camera's far clip distance", "scene units",
                    0.001, 1e12),
    portdoc::plain("QuilloGetData", "UseOctree", "read at every refresh; has no effect"),
    // QuilloBVH
    portdoc::plain("QuilloBVH", "Geometry", "the host mesh whose spatial tree the node shows"),
    portdoc::ranged("QuilloBVH", "Depth", "read at every build; has no effect (the tree stays one root)",
                    "levels", 0, 64),
    portdoc::ranged("QuilloBVH", "MaxNbPoints",
                    "read at every build; has no effect (the tree stays one root)", "points", 0, 1e9),
    // Line nodes
    portdoc::ranged("QuilloCrease", "Crease",
                    "an edge is a crease when its two faces meet at more than this angle "
                    "(0 flat, 90 a cube's edge)",
                    "degrees", 0, 180),
    portdoc::plain("QuilloCluster", "Cluster",
                   "one boolean per mesh edge, in the mesh's edge order: true marks the edge"),
    portdoc::plain("QuilloSilhouette", "ViewPoint",
                   "the position the outline is seen from; an array gives one build per view point"),
    portdoc::ranged("QuilloSilhouette", "ViewBias",
                    "shifts the outline: a point faces the view when the cosine of its normal to "
                    "the view exceeds the bias (one value, or one per view point)",
                    "", -1, 1),
    portdoc::plain("QuilloSilhouette", "SmoothSilhouette",
                   "true: the outline of view point 0 passes through the exact crossing points of "
                   "the smooth surface; false: it follows the edges between faces turned either way"),
    portdoc::plain(nullptr, "OGLDraw",
                   "kept with the lines; has no effect (the lines are drawn in the viewport always)"),
    portdoc::plain(nullptr, "QuilloData",
                   "the mesh and camera of a QuilloGetData node; without it the node makes nothing"),
    portdoc::ranged(nullptr, "Width",
                    "the radius of every line point, half the width of its ribbon or tube",
                    "scene units", 0, portdoc::kFar),
    portdoc::ranged(nullptr, "BreakAngle", "kept with the lines; has no effect", "degrees", 0,
                    180),
    portdoc::ranged(nullptr, "Extend",
                    "moves each line end out along the line by half this value (negative: in) and "
                    "lengthens the end points' segments to match",
                    "scene units", -portdoc::kFar, portdoc::kFar),
    portdoc::ranged(nullptr, "FilterPoints",
                    "inner points nearer than this to the last kept point are dropped (0 keeps all)",
                    "scene units", 0, portdoc::kFar),
    // QuilloMesher
    portdoc::plain("QuilloMesher", "QuilloLine", "the lines to build ribbons or tubes around"),
    portdoc::ranged("QuilloMesher", "Subdivisions",
                    "2: a flat ribbon facing ViewPosition; 3 or more: a tube of that many sides "
                    "(0 and 1 act as 2)",
                    "sides", 2, 256),
    portdoc::plain("QuilloMesher", "ViewPosition",
                   "the position flat ribbons turn to face (the camera's, for ribbons that follow it)"),
    // QuilloLineGet, QuilloLineSet, QuilloLineModify, QuilloLineMerge
    portdoc::plain("QuilloLineGet", "QuilloLine", "the lines to take apart into per-point arrays"),
    portdoc::plain("QuilloLineSet", "Position", "the position of every point"),
    portdoc::plain("QuilloLineSet", "Direction",
                   "the segment vector every point stands for (ribbons and tubes run along it)"),
    portdoc::plain("QuilloLineSet", "Normal", "the surface normal at every point"),
    portdoc::ranged("QuilloLineSet", "Length",
                    "the extent of every point's segment along its direction", "scene units", 0,
                    portdoc::kFar),
    portdoc::ranged("QuilloLineSet", "Radius", "the radius of every point (half its ribbon's width)",
                    "scene units", 0, portdoc::kFar),
    portdoc::plain("QuilloLineSet", "LineID",
                   "the line type code of every point; a change of LineID or SublineID starts a "
                   "new line"),
    portdoc::plain("QuilloLineSet", "SublineID",
                   "the number of every point's line within its build; a change starts a new line"),
    portdoc::ranged("QuilloLineSet", "Color", "the colour of every point (red, green, blue, alpha)",
                    "per channel", 0, 1),
    portdoc::plain("QuilloLineModify", "QuilloLine",
                   "the lines to change in place (the upstream set keeps the changes until it "
                   "rebuilds)"),
    portdoc::plain("QuilloLineModify", "Position",
                   "new positions, one per point in line order; left out, positions stay"),
    portdoc::ranged("QuilloLineModify", "Radius",
                    "new radii, one per point; left out, radii stay", "scene units", 0,
                    portdoc::kFar),
    portdoc::ranged("QuilloLineModify", "Color",
                    "new colours, one per point; left out, colours stay", "per channel", 0,
                    1),
    portdoc::plain("QuilloLineMerge", "QuilloLines",
                   "the line sets to join, in connection order (connect several outputs)"),
    // QuilloLighter
    portdoc::plain("QuilloLighter", "ViewPosition", "read at every rebuild; has no effect"),
    portdoc::plain("QuilloLighter", "LightPosition", "the position of one light, or an array of them"),
    portdoc::ranged("QuilloLighter", "LightBias",
                    "a point faces a light when the cosine of its normal to the light exceeds the "
                    "bias (a single value applies to the first light only)",
                    "", -1, 1),
    portdoc::ranged("QuilloLighter", "LightDistance",
                    "only triangles whose centre is nearer the light than this are taken (a single "
                    "value applies to the first light only)",
                    "scene units", 0, 1e12),
    portdoc::plain("QuilloLighter", "Revert",
                   "true: takes the triangles on the lit side instead of the dark side"),
    portdoc::ranged("QuilloLighter", "Push",
                    "moves every vertex out along its normal, so the layer sits above the surface",
                    "scene units", -portdoc::kFar, portdoc::kFar),
    portdoc::plain("QuilloLighter", "ByTriangle",
                   "only a change of it rebuilds the mesh; has no other effect"),
    // QuilloStrands, QuilloPoints, QuilloHairs
    portdoc::plain("QuilloStrands", "QuilloLine", "the lines whose points become strand arrays"),
    portdoc::ranged("QuilloStrands", "PointID",
                    "per element: the number of the line it takes its strand from (from 0)", "", 0,
                    1e9),
    portdoc::plain("QuilloPoints", "QuilloLine", "the lines: one element is made per line"),
    portdoc::plain("QuilloHairs", "HairPosition",
                   "per element: the points of its strand, drawn as one line"),
    portdoc::ranged("QuilloHairs", "HairSize", "per element: the radius of its strand's points",
                    "scene units", 0, portdoc::kFar),
    portdoc::ranged("QuilloHairs", "HairColor",
                    "per element: the colour of its strand's points (red, green, blue, alpha)",
                    "per channel", 0, 1),
};

// The entry for input `port` of `node`: its own, else the shared one for the port's name;
// null when there is none.
inline const PortDoc* findPortDoc(const char* node, const char* port) {
  // The shared row met so far, held back while the scan goes on. Returning it at once would be
  // wrong if the node's own row came later; this way the own row wins wherever the two stand in
  // the table.
  const PortDoc* shared = nullptr;
  // The rows are taken by reference because the function hands out their addresses; the address of
  // a per-turn copy would dangle. The table has static storage, so a returned row stays valid for
  // the whole run and is not the caller's to free.
  for (const PortDoc& d : kPortDocs) {
    // The port name is compared first, since own and shared rows alike must match it. `port` must
    // not be null.
    if (std::strcmp(d.port, port) != 0) continue;
    // `d.node` is tested first because strcmp cannot take the null of a shared row; `node` itself
    // must not be null either. For ("QuilloCrease", "Crease") the search ends here.
    if (d.node && std::strcmp(d.node, node) == 0) return &d;
    // Were there two shared rows for one port, the first would be kept. For ("QuilloCrease",
    // "Width") no row names the node, so the shared Width row is remembered here and returned
    // after the loop.
    if (!d.node && !shared) shared = &d;
  }
  // Node names are not checked: an unknown node asking for "Width" still gets the shared row, and
  // so does QuilloMesher, whose list in frame/input_ports.h has no such input; findInputInfo gives
  // null in both cases. Null here means neither an own nor a shared row, as for ("QuilloMesher",
  // "Crease"), since the one Crease row belongs to QuilloCrease.
  return shared;
}

}  // namespace quillo
