// Plug-in loading with the operating system's loader.
#include "host/runtime/plugin_loader.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qhost {
namespace {

using LoadFn = XSI::CStatus (*)(XSI::PluginRegistrar&);

// Wraps the platform's library calls so that Plugin can load a library, find exports by name and
// close it again. The constructor opens the library, lets its XSILoadPlugin fill the Registration
// through a Registrar, and then looks up the callbacks of what was registered. That order matters,
// because the export names are built from the registered names. The destructor runs the optional
// unload entry before closing, while the library's code is still mapped.
void* openLibrary(const std::string& path, std::string& error) {
#if defined(_WIN32)
  void* h = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (!h) error = "cannot load " + path;
  return h;
#else
  // RTLD_NOW makes unresolved functions fail here rather than at their first call, and RTLD_LOCAL
  // keeps the plug-in's symbols from serving libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror clears its message when read, so it is fetched once, straight after the failure.
  if (!h) error = dlerror();
  return h;
#endif
}

void* lookup(void* handle, const std::string& name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
#else
  return dlsym(handle, name.c_str());
#endif
}

void closeLibrary(void* handle) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

}  // namespace

Plugin::Plugin(HostApp& /*app*/, const std::string& path) {
  std::string error;
  handle_ = openLibrary(path, error);
  if (!handle_) throw std::runtime_error("cannot load plug-in " + path + ": " + error);
  auto load = reinterpret_cast<LoadFn>(symbol("XSILoadPlugin"));
  if (!load) {
    // A constructor that throws doesn't get its destructor run, so the handle has to be closed by
    // hand.
    closeLibrary(handle_);
    throw std::runtime_error("plug-in " + path + " exports no XSILoadPlugin");
  }
  // The registrar lives only for this constructor, while the records it fills stay in reg_.
  Registrar registrar(reg_);
  XSI::PluginRegistrar pr(&registrar);
  load(pr);
  for (auto& node : reg_.nodes) {
    NodeCallbacks& cb = node->callbacks;
    // A node named "Foo" is served by Foo_Init, Foo_Term, Foo_BeginEvaluate and Foo_Evaluate. A
    // missing export leaves that pointer null, so callers must test it.
    cb.init = reinterpret_cast<NodeCallbacks::InitFn>(symbol(node->name + "_Init"));
    cb.term = reinterpret_cast<NodeCallbacks::InitFn>(symbol(node->name + "_Term"));
    cb.beginEvaluate =
        reinterpret_cast<NodeCallbacks::EvalFn>(symbol(node->name + "_BeginEvaluate"));
    cb.evaluate = reinterpret_cast<NodeCallbacks::EvalFn>(symbol(node->name + "_Evaluate"));
  }
  for (auto* list : {&reg_.displayCallbacks, &reg_.displayPasses}) {
    // The reference is needed: the pointers must land in the stored records, not in a copy.
    for (DisplayDef& d : *list) {
      d.init = reinterpret_cast<DisplayDef::Fn>(symbol(d.name + "_Init"));
      d.execute = reinterpret_cast<DisplayDef::Fn>(symbol(d.name + "_Execute"));
      d.term = reinterpret_cast<DisplayDef::Fn>(symbol(d.name + "_Term"));
      d.initInstance = reinterpret_cast<DisplayDef::Fn>(symbol(d.name + "_InitInstance"));
      d.termInstance = reinterpret_cast<DisplayDef::Fn>(symbol(d.name + "_TermInstance"));
    }
  }
}

Plugin::~Plugin() {
  if (!handle_) return;
  if (auto unload = reinterpret_cast<LoadFn>(symbol("XSIUnloadPlugin"))) {
    // Built over the same reg_, so the unload entry can still read the name given at load.
    Registrar registrar(reg_);
    XSI::PluginRegistrar pr(&registrar);
    unload(pr);
  }
  // From here on the callback pointers held in reg_ no longer point to mapped code.
  closeLibrary(handle_);
}

void* Plugin::symbol(const std::string& name) const {
  return lookup(handle_, name);
}

// Looks the exports up afresh rather than reading the stored pointers; the result follows the
// order of this list.
std::vector<std::string> Plugin::callbacksFound(const NodeDef& def) const {
  std::vector<std::string> out;
  for (const char* cb : {"Init", "BeginEvaluate", "Evaluate", "Term"})
    if (symbol(def.name + "_" + cb)) out.push_back(cb);
  return out;
}

}  // namespace qhost
