// Registration records and the registrar the plug-in fills at load.
#include "host/runtime/registry.h"

namespace qhost {

// Keeps what a plug-in declares about itself and answers questions about it later. A node is first
// collected in a NodeDefBuilder, where custom types and port groups must be added before the ports
// that refer to them. Registrar::registerNode then moves the finished definition into the
// Registration, which the registrar refers to but doesn't own. Rejected declarations are reported
// by an InvalidArgument status or a null pointer, not by exceptions. The name functions turn
// numeric port codes into words, with a numbered fallback for codes they don't know.
std::string dataTypeName(uint32_t type) {
  switch (type) {
    case 1:
      return "boolean";
    case 2:
      return "integer";
    case 4:
      return "float";
    case 16:
      return "vector";
    case 256:
      return "4x4 matrix";
    case 512:
      return "colour";
    case 1024:
      return "geometry";
    case 16384:
      return "rotation";
    default:
      return "type " + std::to_string(type);
  }
}

// Code 3 is codes 1 and 2 combined, hence its wording. Others keep their number: 7 gives
// "structure 7".
std::string structureName(uint32_t structure) {
  switch (structure) {
    case 1:
      return "one value";
    case 2:
      return "array";
    case 3:
      return "one value or array";
    default:
      return "structure " + std::to_string(structure);
  }
}

std::string contextName(uint32_t context) {
  switch (context) {
    case 1:
      return "per evaluation";
    case 2:
      return "per element";
    case 32:
      return "generated elements";
    default:
      return "context " + std::to_string(context);
  }
}
namespace {

// Returns the first match or null. The pointer leads into the vector, so adding a port to that
// list can invalidate it.
const PortDef* findPort(const std::vector<PortDef>& ports, uint32_t id) {
  for (const PortDef& p : ports)
    if (p.id == id) return &p;
  return nullptr;
}
const PortDef* findPort(const std::vector<PortDef>& ports, const std::string& name) {
  for (const PortDef& p : ports)
    if (p.name == name) return &p;
  return nullptr;
}

// What registerNode hands back so that categories can be set after registration. It borrows the
// NodeDef, which the Registration owns.
class PluginItem : public XSI::host::HostPluginItem {
 public:
  explicit PluginItem(NodeDef* def) : def_(def) {}
  XSI::CStatus putCategories(const XSI::CString& categories) override {
    def_->categories = categories.str();
    return XSI::CStatus::OK;
  }

 private:
  NodeDef* def_;
};

}  // namespace

// Inputs and outputs are searched separately because an input and an output may share an id.
const PortDef* NodeDef::input(uint32_t id) const {
  return findPort(inputs, id);
}
const PortDef* NodeDef::output(uint32_t id) const {
  return findPort(outputs, id);
}
const PortDef* NodeDef::inputByName(const std::string& n) const {
  return findPort(inputs, n);
}
const PortDef* NodeDef::outputByName(const std::string& n) const {
  return findPort(outputs, n);
}

// Node names are matched exactly, case included; an unknown name gives null.
const NodeDef* Registration::node(const std::string& name) const {
  for (const auto& n : nodes)
    if (n->name == name) return n.get();
  return nullptr;
}
NodeDef* Registration::node(const std::string& name) {
  for (auto& n : nodes)
    if (n->name == name) return n.get();
  return nullptr;
}

XSI::CStatus Registrar::putAuthor(const XSI::CString& author) {
  reg_.author = author.str();
  return XSI::CStatus::OK;
}
XSI::CStatus Registrar::putName(const XSI::CString& name) {
  reg_.pluginName = name.str();
  return XSI::CStatus::OK;
}
// Reads the record rather than a copy in the registrar, so a second registrar over the same
// Registration returns the same name.
XSI::CString Registrar::name() const {
  return XSI::CString(reg_.pluginName);
}
XSI::CStatus Registrar::putVersion(XSI::LONG major, XSI::LONG minor) {
  // versionSet tells a declared version 0.0 from one never given.
  reg_.versionMajor = major, reg_.versionMinor = minor, reg_.versionSet = true;
  return XSI::CStatus::OK;
}
// Stores the name only; the remaining fields keep their defaults for now. Unlike nodes, repeated
// names are not rejected.
XSI::CStatus Registrar::registerDisplayCallback(const XSI::CString& name) {
  DisplayDef d;
  d.name = name.str();
  reg_.displayCallbacks.push_back(d);
  return XSI::CStatus::OK;
}
XSI::CStatus Registrar::registerDisplayPass(const XSI::CString& name) {
  DisplayDef d;
  d.name = name.str();
  reg_.displayPasses.push_back(d);
  return XSI::CStatus::OK;
}

// Takes ownership of a NodeDefBuilder: it is deleted here even when the node is then refused, so
// the caller must not use `def` again. A definition of another type is left untouched and gives
// null.
XSI::host::HostPluginItem* Registrar::registerNode(XSI::host::HostNodeDef* def) {
  auto* builder = dynamic_cast<NodeDefBuilder*>(def);
  if (!builder) return nullptr;
  // Moves the definition out before the builder goes, leaving the builder's own pointer null.
  std::unique_ptr<NodeDef> node = builder->take();
  delete builder;
  // Names must be unique, since lookups and callback exports go by name. The first registration
  // wins.
  if (!node || reg_.node(node->name)) return nullptr;
  reg_.nodes.push_back(std::move(node));
  // The item can keep a raw pointer because nodes are held by unique_ptr: growing the vector moves
  // the pointers, not the NodeDefs. The item itself lives only as long as this registrar.
  items_.push_back(std::make_unique<PluginItem>(reg_.nodes.back().get()));
  return items_.back().get();
}

NodeDefBuilder::NodeDefBuilder(const std::string& name, const std::string& displayName)
    : def_(std::make_unique<NodeDef>()) {
  def_->name = name;
  def_->displayName = displayName;
}

XSI::CStatus NodeDefBuilder::putColor(XSI::LONG r, XSI::LONG g, XSI::LONG b) {
  // colorSet tells a chosen black from the initial 0, 0, 0.
  def_->color[0] = r, def_->color[1] = g, def_->color[2] = b, def_->colorSet = true;
  return XSI::CStatus::OK;
}
XSI::CStatus NodeDefBuilder::putThreadingModel(XSI::LONG code) {
  def_->threadingModel = code;
  return XSI::CStatus::OK;
}
XSI::CStatus NodeDefBuilder::defineCustomType(const XSI::CString& name,
                                              const XSI::CString& displayName,
                                              const XSI::CString& description, XSI::LONG r,
                                              XSI::LONG g, XSI::LONG b) {
  // Only an empty name is refused; a repeated one is added as a further entry.
  if (name.IsEmpty()) return XSI::CStatus::InvalidArgument;
  def_->customTypes.push_back({name.str(), displayName.str(), description.str(), r, g, b});
  return XSI::CStatus::OK;
}
XSI::CStatus NodeDefBuilder::addPortGroup(XSI::ULONG id, XSI::ULONG min, XSI::ULONG max,
                                          const XSI::CString& name) {
  // Ids must be unique within the node, as inputs refer to their group by id.
  for (const PortGroupDef& g : def_->portGroups)
    if (g.id == id) return XSI::CStatus::InvalidArgument;
  def_->portGroups.push_back({id, min, max, name.str()});
  return XSI::CStatus::OK;
}

// All checks come before the push_back, so a refused port leaves the definition unchanged.
XSI::CStatus NodeDefBuilder::addPort(const XSI::host::PortDecl& d) {
  std::vector<PortDef>& list = d.input ? def_->inputs : def_->outputs;
  if (findPort(list, d.id)) return XSI::CStatus::InvalidArgument;
  PortDef p;
  p.input = d.input, p.id = d.id, p.group = d.group, p.dataType = d.dataType;
  for (XSI::ULONG i = 0; i < d.customTypes.GetCount(); ++i) {
    const std::string& t = d.customTypes[i].str();
    bool declared = false;
    // Custom types are matched by name against those defined so far, so defineCustomType has to
    // run first.
    for (const CustomTypeDef& c : def_->customTypes) declared = declared || c.name == t;
    if (!declared) return XSI::CStatus::InvalidArgument;
    p.customTypes.push_back(t);
  }
  // A port needs some type: with no custom type, a data type of 0 is refused.
  if (p.customTypes.empty() && p.dataType == 0) return XSI::CStatus::InvalidArgument;
  // Only inputs need an existing group, so addPortGroup must come before them. The group number of
  // an output is stored unchecked.
  if (d.input) {
    bool grouped = false;
    for (const PortGroupDef& g : def_->portGroups) grouped = grouped || g.id == d.group;
    if (!grouped) return XSI::CStatus::InvalidArgument;
  }
  p.structure = d.structure, p.context = d.context;
  p.name = d.name.str(), p.scriptName = d.scriptName.str();
  p.defaultValue = d.defaultValue, p.hasDefault = d.hasDefault;
  p.typeMap = d.typeMap, p.structureMap = d.structureMap, p.contextMap = d.contextMap;
  list.push_back(p);
  return XSI::CStatus::OK;
}

// The key is the port's name, not its id or script name, so renaming a port here means renaming
// its table entry too.
const quillo::PortInfo* inputInfo(const std::string& node, const PortDef& p) {
  return quillo::findInputInfo(node.c_str(), p.name.c_str());
}

}  // namespace qhost
