// A minimal host for unit tests: records every log line with its severity.
#pragma once

#include <string>
#include <vector>

#include "frame/sdk.h"

namespace qtest {

struct CapturedLine {
  std::string text;
  XSI::LONG severity = 0;
};

// Records log lines and status assertions; creates no node definitions and has
// no scene. Install it with CaptureHostGuard.
class CaptureHost : public XSI::host::HostApplication {
 public:
  void log(const XSI::CString& text, XSI::LONG severity) override;
  void statusAssertion(const XSI::CStatus& st, const XSI::CString& message) override;
  XSI::host::HostNodeDef* createNodeDef(const XSI::CString& name,
                                        const XSI::CString& displayName) override;
  XSI::CRef activeSceneRoot() override;
  XSI::CRefArray selection() override;

  // Texts of the recorded lines, in order.
  std::vector<std::string> texts() const;
  // How many recorded lines have exactly this text (any severity).
  size_t count(const std::string& text) const;
  void reset();

  std::vector<CapturedLine> lines;
  std::vector<std::string> assertions;  // messages of failed statuses
};

// Installs a CaptureHost for its lifetime, then restores the previously installed host.
class CaptureHostGuard {
 public:
  CaptureHostGuard();
  ~CaptureHostGuard();
  CaptureHostGuard(const CaptureHostGuard&) = delete;
  CaptureHostGuard& operator=(const CaptureHostGuard&) = delete;

  CaptureHost& host() { return host_; }
  CaptureHost* operator->() { return &host_; }

 private:
  CaptureHost host_;
  XSI::host::HostApplication* previous_ = nullptr;
};

}  // namespace qtest
