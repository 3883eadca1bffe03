// What the host received from the plug-in at load: identity, display
// callbacks and passes, node definitions with their ports.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/input_ports.h"
#include "xsi/xsi_sdk.h"

namespace qhost {

struct PortDef {
  bool input = true;
  uint32_t id = 0;
  uint32_t group = 0;
  uint32_t dataType = 0;                 // 0 when the port carries a custom type
  std::vector<std::string> customTypes;  // custom type names, or empty
  uint32_t structure = 0;
  uint32_t context = 0;
  std::string name, scriptName;
  XSI::CValue defaultValue;
  bool hasDefault = false;
  uint32_t typeMap = 0xFFFFFFFFu, structureMap = 0xFFFFFFFFu, contextMap = 0xFFFFFFFFu;

  bool isCustom() const { return !customTypes.empty(); }
  // The data type code the port's arrays carry (65536 for custom types).
  uint32_t arrayType() const { return isCustom() ? 65536u : dataType; }
};

// Names of port codes as docs/nodes.md writes them: data types ("float", "4x4 matrix",
// "type 8" for a code without a name), structures ("one value", "array", "one value or
// array") and contexts ("per evaluation", "per element", "generated elements").
std::string dataTypeName(uint32_t type);
std::string structureName(uint32_t structure);
std::string contextName(uint32_t context);

// What the plug-in's table of inputs (frame/input_ports.h) says about input `p` of `node`: what
// it does, its unit and its range. Null when the table has no entry for it.
const quillo::PortInfo* inputInfo(const std::string& node, const PortDef& p);

struct CustomTypeDef {
  std::string name, displayName, description;
  int r = 0, g = 0, b = 0;
};

struct PortGroupDef {
  uint32_t id = 0, min = 0, max = 0;
  std::string name;
};

// Callbacks of a node definition, resolved by their exported names.
struct NodeCallbacks {
  using InitFn = XSI::CStatus (*)(XSI::CRef&);
  using EvalFn = XSI::CStatus (*)(XSI::ICENodeContext&);
  InitFn init = nullptr, term = nullptr;
  EvalFn beginEvaluate = nullptr, evaluate = nullptr;
};

struct NodeDef {
  std::string name, displayName;
  int color[3] = {0, 0, 0};
  bool colorSet = false;
  std::optional<int> threadingModel;
  std::vector<CustomTypeDef> customTypes;
  std::vector<PortGroupDef> portGroups;
  std::vector<PortDef> inputs, outputs;
  std::string categories;
  NodeCallbacks callbacks;

  const PortDef* input(uint32_t id) const;
  const PortDef* output(uint32_t id) const;
  const PortDef* inputByName(const std::string& name) const;
  const PortDef* outputByName(const std::string& name) const;
};

// A display callback or pass: the name given to the registrar, then what its
// Init registered with the graphic sequencer.
struct DisplayDef {
  std::string name;
  bool sequencerRegistered = false;
  int flags = 0, kind = 0, viewMode = 0;
  std::string owner;
  int openViewports = 0;  // viewports using it; Init runs for the first, Term after the last
  using Fn = void (*)(XSI::CRef&);
  Fn init = nullptr, execute = nullptr, term = nullptr, initInstance = nullptr,
     termInstance = nullptr;
};

struct Registration {
  std::string pluginName, author;
  int versionMajor = 0, versionMinor = 0;
  bool versionSet = false;
  std::vector<DisplayDef> displayCallbacks, displayPasses;
  std::vector<std::unique_ptr<NodeDef>> nodes;
  int failedAssertions = 0;  // statuses passed to AssertSucceeded that were failures

  const NodeDef* node(const std::string& name) const;
  NodeDef* node(const std::string& name);
};

// The registrar the host hands to XSILoadPlugin; fills a Registration.
class Registrar : public XSI::host::HostRegistrar {
 public:
  explicit Registrar(Registration& reg) : reg_(reg) {}
  XSI::CStatus putAuthor(const XSI::CString& author) override;
  XSI::CStatus putName(const XSI::CString& name) override;
  XSI::CString name() const override;
  XSI::CStatus putVersion(XSI::LONG major, XSI::LONG minor) override;
  XSI::CStatus registerDisplayCallback(const XSI::CString& name) override;
  XSI::CStatus registerDisplayPass(const XSI::CString& name) override;
  XSI::host::HostPluginItem* registerNode(XSI::host::HostNodeDef* def) override;

 private:
  Registration& reg_;
  std::vector<std::unique_ptr<XSI::host::HostPluginItem>> items_;
};

// A node definition under construction (what Factory::CreateICENodeDef returns).
class NodeDefBuilder : public XSI::host::HostNodeDef {
 public:
  NodeDefBuilder(const std::string& name, const std::string& displayName);
  XSI::CStatus putColor(XSI::LONG r, XSI::LONG g, XSI::LONG b) override;
  XSI::CStatus putThreadingModel(XSI::LONG code) override;
  XSI::CStatus defineCustomType(const XSI::CString& name, const XSI::CString& displayName,
                                const XSI::CString& description, XSI::LONG r, XSI::LONG g,
                                XSI::LONG b) override;
  XSI::CStatus addPortGroup(XSI::ULONG id, XSI::ULONG min, XSI::ULONG max,
                            const XSI::CString& name) override;
  XSI::CStatus addPort(const XSI::host::PortDecl& port) override;
  std::unique_ptr<NodeDef> take() { return std::move(def_); }

 private:
  std::unique_ptr<NodeDef> def_;
};

}  // namespace qhost
