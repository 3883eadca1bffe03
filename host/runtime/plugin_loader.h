// Loads the plug-in library, calls its load entry and resolves every
// callback by its exported name, as the host does.
#pragma once

#include <string>

#include "host/runtime/host_app.h"
#include "host/runtime/registry.h"

namespace qhost {

class Plugin {
 public:
  // Loads the library at `path` and registers it; throws std::runtime_error
  // when the library or XSILoadPlugin cannot be found.
  Plugin(HostApp& app, const std::string& path);  // `app`: the installed host application
  // Calls XSIUnloadPlugin (when exported), then closes the library.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const Registration& registration() const { return reg_; }
  Registration& registration() { return reg_; }
  // The exported symbol `name`, or null (a missing export means the step is skipped).
  void* symbol(const std::string& name) const;
  // Names of the node callbacks found for a node ("Init", "BeginEvaluate", ...).
  std::vector<std::string> callbacksFound(const NodeDef& def) const;

 private:
  void* handle_ = nullptr;
  Registration reg_;
};

}  // namespace qhost
