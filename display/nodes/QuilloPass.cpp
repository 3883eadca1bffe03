// The display pass: the scene shaded, then in wireframe, then the selection shaded again.
#include "display/nodes/display_callbacks.h"
#include "frame/sdk.h"

namespace {

// Registration with the graphic sequencer.
constexpr XSI::LONG kPassFlags = 0;
constexpr XSI::LONG kPassKind = 5;
constexpr XSI::LONG kPassViewMode = 20;
// View modes of the render requests, and the flags of the scene requests.
constexpr XSI::LONG kShadedMode = 21;
constexpr XSI::LONG kWireframeMode = 15;
constexpr XSI::LONG kSceneRenderFlags = 2;

void logLine(const XSI::CString& text) {
  XSI::Application().LogMessage(text, 8);
}

// Logs the number of materials of the scene root, then the full name of every shader of
// each material, in order.
void listMaterials() {
  XSI::Application app;
  const XSI::CRefArray materials = app.GetActiveSceneRoot().GetMaterials();
  logLine(XSI::CString("Nb Materials found : ") +
          XSI::CValue(static_cast<int>(materials.GetCount())).GetAsText());
  for (XSI::ULONG m = 0; m < materials.GetCount(); ++m) {
    const XSI::CRefArray shaders = XSI::Material(materials[m]).GetAllShaders();
    for (XSI::ULONG s = 0; s < shaders.GetCount(); ++s)
      logLine(XSI::SIObject(shaders[s]).GetFullName());
  }
}

}  // namespace

QUILLO_EXPORT void QuilloPass_Init(XSI::CRef& ref) {
  XSI::GraphicSequencerContext(ref).GetGraphicSequencer().RegisterDisplayCallback(
      "QuilloPass", kPassFlags, kPassKind, kPassViewMode, "QuilloPass");
}

// Lists the materials, then asks the host for the scene in shaded and in wireframe mode and
// for the selected objects shaded once more.
QUILLO_EXPORT void QuilloPass_Execute(XSI::CRef& ref) {
  listMaterials();
  XSI::CGraphicSequencer sequencer = XSI::GraphicSequencerContext(ref).GetGraphicSequencer();
  sequencer.RenderSceneUsingMode(kShadedMode, kSceneRenderFlags);
  const XSI::CRefArray selection = XSI::Application().GetSelection().GetArray();
  sequencer.RenderSceneUsingMode(kWireframeMode, kSceneRenderFlags);
  sequencer.RenderListUsingMode(selection, kShadedMode);
}

QUILLO_EXPORT void QuilloPass_Term(XSI::CRef&) {}

QUILLO_EXPORT void QuilloPass_InitInstance(XSI::CRef&) {
  listMaterials();
  logLine("QuilloPass Init Instance Called...");
}

QUILLO_EXPORT void QuilloPass_TermInstance(XSI::CRef&) {
  logLine("QuilloPass Term Instance Called...");
}
