// Library entry points: registration at load, the log line at unload.
#include "base/parallel.h"
#include "frame/node_list.h"
#include "frame/sdk.h"

#ifndef QUILLO_AUTHOR
#define QUILLO_AUTHOR "Quillo developers"
#endif

QUILLO_EXPORT XSI::CStatus XSILoadPlugin(XSI::PluginRegistrar& reg) {
  reg.PutAuthor(QUILLO_AUTHOR);
  reg.PutName("Quillo");
  reg.PutVersion(1, 0);

  reg.RegisterDisplayCallback("QuilloGLDrawer");
  reg.RegisterDisplayPass("QuilloPass");

#define QUILLO_REGISTER(Node) quillo::register##Node(reg);
  QUILLO_NODES(QUILLO_REGISTER)
#undef QUILLO_REGISTER
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus XSIUnloadPlugin(XSI::PluginRegistrar& reg) {
  XSI::CString name = reg.GetName();
  quillo::stopPassThreads();  // no worker thread outlives the library
  XSI::Application().LogMessage(name + " has been unloaded.", 16);
  return XSI::CStatus::OK;
}
