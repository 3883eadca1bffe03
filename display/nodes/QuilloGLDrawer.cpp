// The display callback that draws the registered shapes in every viewport redraw.
#include <string>

#include "display/gl_entry.h"
#include "display/nodes/display_callbacks.h"
#include "display/shape_manager.h"
#include "frame/sdk.h"

namespace {

// Registration with the graphic sequencer: the callback runs under the pass QuilloPass.
constexpr XSI::LONG kDrawerFlags = 0;
constexpr XSI::LONG kDrawerKind = 6;
constexpr XSI::LONG kDrawerViewMode = 20;

void logLine(const XSI::CString& text) {
  XSI::Application().LogMessage(text, 8);
}

}  // namespace

// Registers the callback and fetches the buffer entry points when the driver lists both the
// vertex buffer and the vertex array object extensions; otherwise logs which are missing.
// Precondition: the viewport's context is current.
QUILLO_EXPORT void QuilloGLDrawer_Init(XSI::CRef& ref) {
  logLine("Init Quillo GL Drawer Called");
  XSI::CGraphicSequencer sequencer = XSI::GraphicSequencerContext(ref).GetGraphicSequencer();
  sequencer.RegisterDisplayCallback("QuilloGLDrawer", kDrawerFlags, kDrawerKind, kDrawerViewMode,
                                    "QuilloPass");

  std::string missing;
  bool both = true;
  if (!quillo::HasGLExtension("GL_ARB_vertex_buffer_object")) {
    missing += " GL_ARB_vertex_buffer_object";
    both = false;
  }
  const bool arrays = quillo::HasGLExtension("GL_ARB_vertex_array_object");
  if (arrays && both) {
    quillo::fetchGLEntryPoints();
    return;
  }
  if (!arrays) missing += " GL_ARB_vertex_array_object";
  logLine(XSI::CString("[Quillo] Missing OpenGL / CG extensions -") + XSI::CString(missing));
}

// Draws every registered shape, newest first, with alpha blending. Leaves blending enabled.
QUILLO_EXPORT void QuilloGLDrawer_Execute(XSI::CRef& ref) {
  XSI::GraphicSequencerContext(ref).GetGraphicSequencer();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glAlphaFunc(GL_GREATER, 0.0f);
  glPushMatrix();
  quillo::QLShapeManager::instance().DrawShapes();
  glPopMatrix();
  glFlush();
}

// Destroys every registered shape (also those of nodes that still exist).
QUILLO_EXPORT void QuilloGLDrawer_Term(XSI::CRef&) {
  quillo::QLShapeManager::instance().ClearShapes();
  logLine("QuilloGLDrawer_Term Called");
}

QUILLO_EXPORT void QuilloGLDrawer_InitInstance(XSI::CRef&) {
  logLine("QuilloGLDrawer_InitInstance Called");
}

QUILLO_EXPORT void QuilloGLDrawer_TermInstance(XSI::CRef&) {
  logLine("QuilloGLDrawer_TermInstance Called");
}
