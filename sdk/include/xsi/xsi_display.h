// Display side of the host SDK stand-in: the graphic sequencer.
#pragma once

#include "xsi/xsi_core.h"
#include "xsi/xsi_host.h"

namespace XSI {

// A GraphicSequencerContext, built from a CRef, hands out sequencers by value; both types hold
// just a pointer to the host's display context.
class XSISDK_API CGraphicSequencer {
 public:
  explicit CGraphicSequencer(host::HostDisplayContext* ctx) : ctx_(ctx) {}
  CStatus RegisterDisplayCallback(const CString& name, LONG flags, LONG kind, LONG viewMode,
                                  const CString& owner);
  CStatus RenderSceneUsingMode(LONG viewMode, LONG flags);
  CStatus RenderListUsingMode(const CRefArray& objects, LONG viewMode);

 private:
  // Borrowed: copies share it and no destructor here deletes it, so the context must outlive them.
  host::HostDisplayContext* ctx_;
};

class XSISDK_API GraphicSequencerContext {
 public:
  explicit GraphicSequencerContext(const CRef& ref);
  // Each call wraps the same ctx_, even when it is still null.
  CGraphicSequencer GetGraphicSequencer() const { return CGraphicSequencer(ctx_); }

 private:
  host::HostDisplayContext* ctx_ = nullptr;
};

}  // namespace XSI
