// The display callback and pass of the display code linked into a test or benchmark, as the
// host's records of them (the same code as the plug-in's).
#pragma once

#include "display/nodes/display_callbacks.h"
#include "host/runtime/registry.h"

namespace qtest {

inline qhost::DisplayDef drawerDef() {
  qhost::DisplayDef d;
  d.name = "QuilloGLDrawer";
  d.init = QuilloGLDrawer_Init;
  d.execute = QuilloGLDrawer_Execute;
  d.term = QuilloGLDrawer_Term;
  d.initInstance = QuilloGLDrawer_InitInstance;
  d.termInstance = QuilloGLDrawer_TermInstance;
  return d;
}

inline qhost::DisplayDef passDef() {
  qhost::DisplayDef d;
  d.name = "QuilloPass";
  d.init = QuilloPass_Init;
  d.execute = QuilloPass_Execute;
  d.term = QuilloPass_Term;
  d.initInstance = QuilloPass_InitInstance;
  d.termInstance = QuilloPass_TermInstance;
  return d;
}

}  // namespace qtest
