// Graphic sequencer: forwards to the host's display context.
#include "xsi/xsi_display.h"

namespace XSI {

// Connects sequencer calls to the host's display context. The constructor tests the reference's
// kind first because the static_cast itself checks nothing. The sequencer methods hand their
// arguments and the host's status straight through, and answer Fail when their ctx_ is null.
GraphicSequencerContext::GraphicSequencerContext(const CRef& ref) {
  if (ref.kind() == host::RefDisplayContext)
    ctx_ = static_cast<host::HostDisplayContext*>(ref.object());
}

CStatus CGraphicSequencer::RegisterDisplayCallback(const CString& name, LONG flags, LONG kind,
                                                   LONG viewMode, const CString& owner) {
  return ctx_ ? ctx_->registerDisplayCallback(name, flags, kind, viewMode, owner)
              : CStatus(CStatus::Fail);
}
CStatus CGraphicSequencer::RenderSceneUsingMode(LONG viewMode, LONG flags) {
  return ctx_ ? ctx_->renderSceneUsingMode(viewMode, flags) : CStatus(CStatus::Fail);
}
CStatus CGraphicSequencer::RenderListUsingMode(const CRefArray& objects, LONG viewMode) {
  return ctx_ ? ctx_->renderListUsingMode(objects, viewMode) : CStatus(CStatus::Fail);
}

}  // namespace XSI
