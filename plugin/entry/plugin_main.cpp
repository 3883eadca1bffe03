// Library entry points: registration at load, the log line at unload.
#include "plugin/registration.h"
#include "scene/parallel.h"

#ifndef QUILLO_AUTHOR
// This fallback applies only when the build does not define its own author string.
#define QUILLO_AUTHOR "Quillo developers"
#endif

// Registers the plug-in's identity, its display callback and pass, and then its node types, one
// register function per node. At unload the pass threads are stopped before the closing log line
// is written.
QUILLO_EXPORT XSI::CStatus XSILoadPlugin(XSI::PluginRegistrar& reg) {
  reg.PutAuthor(QUILLO_AUTHOR);
  reg.PutName("Quillo");
  reg.PutVersion(1, 0);

  // The host derives the exported callbacks' names from these strings, so renaming one here means
  // renaming its exports too.
  reg.RegisterDisplayCallback("QuilloGLDrawer");
  reg.RegisterDisplayPass("QuilloPass");

  quillo::registerQuilloGetData(reg);
  quillo::registerQuilloBVH(reg);
  quillo::registerQuilloBoundary(reg);
  quillo::registerQuilloCrease(reg);
  quillo::registerQuilloCluster(reg);
  quillo::registerQuilloSilhouette(reg);
  quillo::registerQuilloIntersection(reg);
  quillo::registerQuilloMesher(reg);
  quillo::registerQuilloLineGet(reg);
  quillo::registerQuilloLineSet(reg);
  quillo::registerQuilloLineModify(reg);
  quillo::registerQuilloLineMerge(reg);
  quillo::registerQuilloLighter(reg);
  quillo::registerQuilloStrands(reg);
  quillo::registerQuilloPoints(reg);
  quillo::registerQuilloHairs(reg);
  return XSI::CStatus::OK;
}

QUILLO_EXPORT XSI::CStatus XSIUnloadPlugin(XSI::PluginRegistrar& reg) {
  // The name comes back from the registrar, so the message follows whatever was put at load.
  XSI::CString name = reg.GetName();
  quillo::stopPassThreads();  // no worker thread outlives the library
  XSI::Application().LogMessage(name + " has been unloaded.", 16);
  return XSI::CStatus::OK;
}
