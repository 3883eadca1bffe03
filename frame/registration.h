// The one pattern by which every node definition is declared to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/input_ports.h"
#include "frame/sdk.h"

namespace quillo {

// Map ID meaning "none" and the context map that binds custom-type ports. The data type,
// structure and context codes of the ports are the SDK's own (XSI::ICEFloat, XSI::ICESingle,
// XSI::ICEContextSingleton, ...).
constexpr uint32_t kNoMap = 0xFFFFFFFFu;
constexpr uint32_t kContextMap = 402;
constexpr uint32_t kPortGroup = 100;

// The custom graph types of the plug-in.
constexpr const char* kQuilloData = "QuilloData";
constexpr const char* kQuilloLine = "QuilloLine";

// A port's default value. Float defaults go to the host as doubles.
struct PortDefault {
  enum Kind { None, Empty, Bool, Long, Double, Vector, Color } kind = None;
  double v[4] = {0, 0, 0, 0};
  XSI::CValue value() const;
};
inline PortDefault emptyDefault() {
  return {PortDefault::Empty, {}};
}
inline PortDefault boolDefault(bool b) {
  return {PortDefault::Bool, {b ? 1.0 : 0.0}};
}
inline PortDefault longDefault(int v) {
  return {PortDefault::Long, {double(v)}};
}
inline PortDefault floatDefault(double v) {
  return {PortDefault::Double, {v}};
}
inline PortDefault vectorDefault(double x, double y, double z) {
  return {PortDefault::Vector, {x, y, z}};
}
inline PortDefault colorDefault(double r, double g, double b, double a) {
  return {PortDefault::Color, {r, g, b, a}};
}

// One port of a node definition, one row of a node's port table. A custom-type port names
// its type instead of a data-type code and has no default. A new column is a field with a
// default value at the end and a setter returning the row (`dataPort(...).unit("m")`), so that
// the rows which do not set it stay as they are.
struct PortEntry {
  uint32_t id;
  const char* name;
  uint32_t dataType;       // 0 for a custom-type port
  const char* customType;  // null unless custom
  uint32_t structure;
  uint32_t context;
  PortDefault defaultValue;  // inputs only
  uint32_t contextMap;       // kNoMap or kContextMap
};

inline PortEntry customPort(uint32_t id, const char* name, const char* type, uint32_t structure,
                            uint32_t context, uint32_t contextMap) {
  return {id, name, 0, type, structure, context, PortDefault{}, contextMap};
}
inline PortEntry dataPort(uint32_t id, const char* name, uint32_t type, uint32_t structure,
                          uint32_t context, PortDefault def, uint32_t contextMap = kNoMap) {
  return {id, name, type, nullptr, structure, context, def, contextMap};
}

// An input's row takes its name from the input's entry in frame/input_ports.h, which also holds
// what the host and the node docs say about it.
inline PortEntry customPort(uint32_t id, const PortInfo& input, const char* type,
                            uint32_t structure, uint32_t context, uint32_t contextMap) {
  return customPort(id, input.name, type, structure, context, contextMap);
}
inline PortEntry dataPort(uint32_t id, const PortInfo& input, uint32_t type, uint32_t structure,
                          uint32_t context, PortDefault def, uint32_t contextMap = kNoMap) {
  return dataPort(id, input.name, type, structure, context, def, contextMap);
}

// What a node declares besides its ports: QUILLO_REGISTER_NODE's flags, joined with |.
enum NodeFlags : uint32_t {
  kNoNodeFlags = 0,
  kThreadingModel = 1u << 0,  // sets threading-model code 1
  kDeclaresData = 1u << 1,    // declares the QuilloData type
  kDeclaresLine = 1u << 2,    // declares the QuilloLine type
};
constexpr NodeFlags operator|(NodeFlags a, NodeFlags b) {
  return static_cast<NodeFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

struct NodeTable {
  const char* name;
  NodeFlags flags;
  const PortEntry* inputs;
  size_t inputCount;
  const PortEntry* outputs;
  size_t outputCount;
};

// Declares a node: definition, colour 188, threading model, custom types,
// port group 100, inputs then outputs, registration and category "Quillo".
// Every status of the declaration steps goes to the host's assertion.
XSI::CStatus registerNode(XSI::PluginRegistrar& reg, const NodeTable& table);

}  // namespace quillo

// Defines the registration function of a node from its flags (NodeFlags, e.g.
// kThreadingModel | kDeclaresLine) and port tables; the function is declared by the node list
// (frame/node_list.h).
#define QUILLO_REGISTER_NODE(Node, flags, inputs, outputs)                               \
  XSI::CStatus quillo::register##Node(XSI::PluginRegistrar& reg) {                       \
    static const quillo::NodeTable table{#Node,   flags,                                 \
                                         inputs,  sizeof(inputs) / sizeof(inputs[0]),    \
                                         outputs, sizeof(outputs) / sizeof(outputs[0])}; \
    return quillo::registerNode(reg, table);                                             \
  }
