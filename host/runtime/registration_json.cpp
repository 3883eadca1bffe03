// Registration listing.
#include "host/runtime/registration_json.h"

#include <sstream>

namespace qhost {
namespace {
using nlohmann::ordered_json;

// Presents a loaded plug-in's registration in two forms, JSON for programs and an aligned text
// table for people. Both walk the same Registration in the same order: identity, display
// callbacks, display passes, then each node with its ports and the callbacks it exports. The JSON
// keeps its keys in the order they are assigned, so moving an assignment changes the output.
// Values that were not given are written as null, which keeps them apart from a real 0 or an empty
// text. The table shows less: it leaves out such things as port groups, custom type colours and
// input documentation.
ordered_json displayJson(const DisplayDef& d) {
  ordered_json j;
  j["name"] = d.name;
  if (d.sequencerRegistered) {
    j["flags"] = d.flags, j["kind"] = d.kind, j["viewMode"] = d.viewMode, j["owner"] = d.owner;
  } else {
    j["flags"] = nullptr, j["kind"] = nullptr, j["viewMode"] = nullptr, j["owner"] = nullptr;
  }
  return j;
}

// What an input does, from the plug-in's table of inputs; null when it has no entry.
ordered_json docJson(const std::string& node, const PortDef& p) {
  const quillo::PortInfo* d = inputInfo(node, p);
  if (!d) return nullptr;
  ordered_json j;
  j["text"] = d->text;
  j["unit"] = d->unit;
  // An input without a range gets null, as min and max mean nothing then. A range from 0 to 1
  // becomes a two-element array.
  j["range"] = d->ranged ? ordered_json::array({d->min, d->max}) : ordered_json(nullptr);
  return j;
}

ordered_json portJson(const PortDef& p) {
  ordered_json j;
  j["id"] = p.id;
  j["name"] = p.name;
  // Exactly one of dataType and customTypes is non-null, so a reader can tell the two kinds of
  // port apart by either key.
  j["dataType"] = p.isCustom() ? ordered_json(nullptr) : ordered_json(p.dataType);
  j["customTypes"] = p.isCustom() ? ordered_json(p.customTypes) : ordered_json(nullptr);
  j["structure"] = p.structure;
  j["context"] = p.context;
  // Outputs lack these two keys altogether, rather than having them as null.
  if (p.input) {
    j["group"] = p.group;
    j["default"] = defaultJson(p);
  }
  // Always three numbers in the order type, structure, context. A map left at its initial
  // 0xFFFFFFFF shows as 4294967295.
  j["maps"] = {p.typeMap, p.structureMap, p.contextMap};
  return j;
}

// Tells apart two cases that defaultJson merges into null: "-" for no default and "empty" for a
// default that holds no value.
std::string defaultText(const PortDef& p) {
  if (!p.hasDefault) return "-";
  if (p.defaultValue.IsEmpty()) return "empty";
  return p.defaultValue.GetAsText().str();
}

}  // namespace

ordered_json defaultJson(const PortDef& p) {
  if (!p.hasDefault) return nullptr;
  const XSI::CValue& v = p.defaultValue;
  // The JSON type follows the stored value and not the port's declared data type: a Long held by a
  // float port is written as an integer.
  switch (v.GetType()) {
    case XSI::CValue::Bool:
      return v.AsBool();
    case XSI::CValue::Long:
      return v.AsLong();
    case XSI::CValue::Float:
    case XSI::CValue::Double:
      return v.AsDouble();
    case XSI::CValue::Vector3:
    // Both become plain arrays with one number per component, so the kind has to be read from the
    // port's dataType.
    case XSI::CValue::Color4: {
      ordered_json a = ordered_json::array();
      for (int i = 0; i < v.ComponentCount(); ++i) a.push_back(v.GetComponent(i));
      return a;
    }
    case XSI::CValue::String:
      return v.GetAsText().str();
    // Empty values and kinds without a case above end up as null.
    default:
      return nullptr;
  }
}

// Lists are created as empty arrays before they are filled; without that, a plug-in with no passes
// would lack the key or show null instead of [].
ordered_json registrationJson(const Plugin& plugin) {
  const Registration& r = plugin.registration();
  ordered_json j;
  // In these braces, a list made only of pairs that start with a string becomes an object, and
  // other lists become arrays. So "version" holds a two-number array such as [1, 2].
  j["plugin"] = {
      {"name", r.pluginName}, {"version", {r.versionMajor, r.versionMinor}}, {"author", r.author}};
  j["displayCallbacks"] = ordered_json::array();
  for (const DisplayDef& d : r.displayCallbacks) j["displayCallbacks"].push_back(displayJson(d));
  j["displayPasses"] = ordered_json::array();
  for (const DisplayDef& d : r.displayPasses) j["displayPasses"].push_back(displayJson(d));
  j["nodes"] = ordered_json::array();
  for (const auto& n : r.nodes) {
    ordered_json o;
    o["name"] = n->name;
    o["color"] = {n->color[0], n->color[1], n->color[2]};
    // Tests whether a model was set, not its value, so a model of 0 is written as 0.
    o["threadingModel"] =
        n->threadingModel ? ordered_json(*n->threadingModel) : ordered_json(nullptr);
    o["categories"] = n->categories;
    o["customTypes"] = ordered_json::array();
    for (const CustomTypeDef& c : n->customTypes)
      o["customTypes"].push_back({{"name", c.name}, {"color", {c.r, c.g, c.b}}});
    o["portGroups"] = ordered_json::array();
    for (const PortGroupDef& g : n->portGroups)
      o["portGroups"].push_back({{"id", g.id}, {"min", g.min}, {"max", g.max}, {"name", g.name}});
    o["inputs"] = ordered_json::array();
    for (const PortDef& p : n->inputs) {
      ordered_json port = portJson(p);
      // Added here and not in portJson, because the lookup needs the node's name as well as the
      // port. Outputs therefore have no "doc" key.
      port["doc"] = docJson(n->name, p);
      o["inputs"].push_back(std::move(port));
    }
    o["outputs"] = ordered_json::array();
    for (const PortDef& p : n->outputs) o["outputs"].push_back(portJson(p));
    o["callbacks"] = plugin.callbacksFound(*n);
    j["nodes"].push_back(o);
  }
  return j;
}

std::string registrationTable(const Plugin& plugin) {
  const Registration& r = plugin.registration();
  std::ostringstream s;
  s << r.pluginName << " " << r.versionMajor << "." << r.versionMinor << " by " << r.author << "\n";
  for (const DisplayDef& d : r.displayCallbacks) s << "display callback " << d.name << "\n";
  for (const DisplayDef& d : r.displayPasses) s << "display pass     " << d.name << "\n";
  for (const auto& n : r.nodes) {
    s << "\n"
      << n->name << "  [" << n->categories << "]"
      << (n->threadingModel ? "  threading model " + std::to_string(*n->threadingModel) : "")
      << "\n";
    // Names as docs/nodes.md gives them: "in 3 Width float one value per evaluation".
    auto row = [&](const PortDef& p) {
      char line[256];
      // isCustom means the list isn't empty, so element 0 exists. Further custom types of the port
      // are not shown in the table.
      std::string type = p.isCustom() ? p.customTypes[0] : dataTypeName(p.dataType);
      // The widths pad but don't cut, so a longer name pushes the later columns right. The
      // temporary strings behind the c_str() calls live until this whole statement ends.
      std::snprintf(line, sizeof line, "  %-3s %4u  %-18s %-12s %-18s %-18s %s\n",
                    p.input ? "in" : "out", p.id, p.name.c_str(), type.c_str(),
                    structureName(p.structure).c_str(), contextName(p.context).c_str(),
                    p.input ? ("default " + defaultText(p)).c_str() : "");
      s << line;
    };
    for (const PortDef& p : n->inputs) row(p);
    for (const PortDef& p : n->outputs) row(p);
    s << "  callbacks:";
    for (const std::string& c : plugin.callbacksFound(*n)) s << " " << c;
    s << "\n";
  }
  return s.str();
}

}  // namespace qhost
