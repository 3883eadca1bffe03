// Drawing of the viewport shapes.
#include "display/shapes.h"

#include "plugin/sdk.h"

namespace quillo {

void QLGLLine::Draw() {
  XSI::Application().LogMessage(" GL Line Draw Funcxtion Called...", 8);
  if (!lineSet) XSI::Application().LogMessage("OGL Line is invalid...", 8);
}

void QLGLKDTree::Draw() { XSI::Application().LogMessage("QLGLKDTree Draw Called...", 8); }

}  // namespace quillo
