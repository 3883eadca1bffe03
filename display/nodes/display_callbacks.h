// The exported callbacks of the display callback QuilloGLDrawer and the pass QuilloPass.
#pragma once

#include "frame/sdk.h"

// Two sets of five callbacks for the host's graphic sequencer: the drawer registers under the name
// of the pass and draws the shape registry, while the pass requests the shaded, wireframe and
// selection renders.
QUILLO_EXPORT void QuilloGLDrawer_Init(XSI::CRef& ref);
QUILLO_EXPORT void QuilloGLDrawer_Execute(XSI::CRef& ref);
QUILLO_EXPORT void QuilloGLDrawer_Term(XSI::CRef& ref);
QUILLO_EXPORT void QuilloGLDrawer_InitInstance(XSI::CRef& ref);
QUILLO_EXPORT void QuilloGLDrawer_TermInstance(XSI::CRef& ref);

QUILLO_EXPORT void QuilloPass_Init(XSI::CRef& ref);
QUILLO_EXPORT void QuilloPass_Execute(XSI::CRef& ref);
QUILLO_EXPORT void QuilloPass_Term(XSI::CRef& ref);
QUILLO_EXPORT void QuilloPass_InitInstance(XSI::CRef& ref);
QUILLO_EXPORT void QuilloPass_TermInstance(XSI::CRef& ref);
