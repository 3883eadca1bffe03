// The standard line-art scene as a scene document.
#include "host/scene/lineart.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace qhost {

namespace {

using Json = nlohmann::ordered_json;

struct Kind {
  const char* name;
  bool LineKinds::*flag;
};
constexpr Kind kKinds[] = {{"silhouette", &LineKinds::silhouette},
                           {"crease", &LineKinds::crease},
                           {"boundary", &LineKinds::boundary},
                           {"intersection", &LineKinds::intersection}};

std::string lowerExtension(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = file.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

LineKinds parseLineKinds(const std::string& list) {
  LineKinds kinds{false, false, false, false};
  bool any = false;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
      if (name == k.name) kind = &k;
    if (!kind)
      throw std::invalid_argument("unknown line kind \"" + name +
                                  "\" (known: silhouette, crease, boundary, intersection)");
    if (kinds.*(kind->flag)) throw std::invalid_argument("line kind \"" + name + "\" given twice");
    kinds.*(kind->flag) = true;
    any = true;
    start = comma + 1;
  }
  if (!any) throw std::invalid_argument("no line kind given");
  return kinds;
}

std::string lineKindsText(const LineKinds& kinds) {
  std::string text;
  for (const Kind& k : kKinds)
    if (kinds.*(k.flag)) text += (text.empty() ? "" : ",") + std::string(k.name);
  return text;
}

std::vector<std::string> lineArtLineNodes(const LineArtOptions& o) {
  std::vector<std::string> nodes;
  if (o.lines.silhouette) nodes.push_back(kLineArtSilhouette);
  if (o.lines.crease) nodes.push_back(kLineArtCrease);
  if (o.lines.boundary) nodes.push_back(kLineArtBoundary);
  if (o.lines.intersection) nodes.push_back(kLineArtIntersection);
  return nodes;
}

Json lineArtScene(const LineArtOptions& o) {
  if (o.models.empty()) throw std::invalid_argument("no model file to draw");
  if (o.up != "y" && o.up != "z")
    throw std::invalid_argument("up \"" + o.up + "\": expected y or z");
  const std::vector<std::string> lineNodes = lineArtLineNodes(o);
  if (lineNodes.empty()) throw std::invalid_argument("no line kind to draw");

  Json scene;
  if (!o.description.empty()) {
    scene["description"] = o.description;
  } else {
    std::string names;
    for (const std::string& m : o.models) names += (names.empty() ? "" : ", ") + m;
    scene["description"] = "Line drawing of " + names + ": " + lineKindsText(o.lines) + " lines.";
  }

  Json camera = {{"frame", true}, {"up", o.up}};
  if (o.direction) camera["direction"] = *o.direction;
  if (o.fov) camera["fov"] = *o.fov;
  scene["camera"] = camera;

  // One geometry; several files are its parts, so that the intersection node sees them apart.
  Json geometry = {{"name", kLineArtGeometry}};
  if (o.models.size() == 1) {
    geometry["file"] = o.models[0];
  } else {
    Json parts = Json::array();
    for (const std::string& m : o.models) parts.push_back({{"file", m}});
    geometry["merge"] = parts;
  }
  scene["geometries"] = Json::array({geometry});

  Json nodes = Json::array();
  Json connections = Json::array();
  nodes.push_back({{"name", kLineArtData},
                   {"type", "QuilloGetData"},
                   {"values", {{"Geometry", kLineArtGeometry}}}});
  for (const std::string& name : lineNodes) {
    Json node = {{"name", name}};
    if (name == kLineArtSilhouette) {
      node["type"] = "QuilloSilhouette";
      node["values"] = {{"ViewPoint", "camera"}, {"SmoothSilhouette", o.smooth}};
    } else if (name == kLineArtCrease) {
      node["type"] = "QuilloCrease";
      node["values"] = {{"Crease", o.creaseAngle}};
    } else if (name == kLineArtBoundary) {
      node["type"] = "QuilloBoundary";
    } else {
      node["type"] = "QuilloIntersection";
    }
    nodes.push_back(node);
    connections.push_back({{"from", kLineArtData}, {"to", name + ".QuilloData"}});
  }
  scene["nodes"] = nodes;
  scene["connections"] = connections;

  if (o.orbit > 1) {
    const double step = 360.0 / static_cast<double>(o.orbit);
    const Json axis = o.up == "z" ? Json::array({0, 0, 1}) : Json::array({0, 1, 0});
    scene["frames"] = {
        {"count", o.orbit},
        {"camera", {{"orbit", {{"axis", axis}, {"degrees", step * double(o.orbit - 1)}}}}}};
  }

  Json outputs = Json::array();
  for (const std::string& file : o.outputs) {
    const std::string ext = lowerExtension(file);
    if (ext == ".svg") {
      outputs.push_back({{"type", "svg"},
                         {"file", file},
                         {"width", o.width},
                         {"height", o.height},
                         {"strokeWidth", o.lineWidth},
                         {"lines", lineNodes},
                         {"hidden", hiddenLinesName(o.hidden)}});
    } else if (ext == ".png") {
      outputs.push_back({{"type", "png"},
                         {"file", file},
                         {"width", o.width},
                         {"height", o.height},
                         {"lineWidth", o.lineWidth},
                         {"show", Json::array()},
                         {"hidden", hiddenLinesName(o.hidden)}});
    } else if (ext == ".log") {
      outputs.push_back({{"type", "log"}, {"file", file}});
    } else {
      throw std::invalid_argument("output \"" + file +
                                  "\": expected a file ending in .svg, .png or .log");
    }
  }
  scene["outputs"] = outputs;
  return scene;
}

std::string cameraSummary(const LookAt& c) {
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v == 0 ? 0.0 : v);
    return std::string(text);
  };
  auto vec = [&](const double* v) {
    return "[" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + "]";
  };
  return "camera: position " + vec(c.position) + ", target " + vec(c.target) + ", up " +
         vec(c.up) + ", fov " + number(c.fov) + ", near " + number(c.nearDist) + ", far " +
         number(c.farDist);
}

}  // namespace qhost
