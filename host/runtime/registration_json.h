// The registration as the host received it, as JSON and as a readable table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/runtime/plugin_loader.h"

namespace qhost {

nlohmann::ordered_json registrationJson(const Plugin& plugin);
std::string registrationTable(const Plugin& plugin);
// JSON of a port default (null when the port has none or it is empty).
nlohmann::ordered_json defaultJson(const PortDef& p);

}  // namespace qhost
