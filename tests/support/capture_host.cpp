// CaptureHost: log recording for unit tests.
#include "support/capture_host.h"

#include <algorithm>

namespace qtest {

// Stands in for the host in unit tests, keeping log lines and the messages of failed statuses in
// memory. Requests for node definitions, the scene root or the selection get null or empty
// answers. CaptureHostGuard installs its own host and later puts the earlier one back.
void CaptureHost::log(const XSI::CString& text, XSI::LONG severity) {
  lines.push_back({text.str(), severity});
}

void CaptureHost::statusAssertion(const XSI::CStatus& st, const XSI::CString& message) {
  if (!st.Succeeded()) assertions.push_back(message.str());
}

XSI::host::HostNodeDef* CaptureHost::createNodeDef(const XSI::CString&, const XSI::CString&) {
  return nullptr;
}

XSI::CRef CaptureHost::activeSceneRoot() {
  return XSI::CRef();
}

XSI::CRefArray CaptureHost::selection() {
  return XSI::CRefArray();
}

std::vector<std::string> CaptureHost::texts() const {
  std::vector<std::string> out;
  for (const CapturedLine& line : lines) out.push_back(line.text);
  return out;
}

size_t CaptureHost::count(const std::string& text) const {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const CapturedLine& l) { return l.text == text; }));
}

void CaptureHost::reset() {
  lines.clear();
  assertions.clear();
}

// The earlier host is read before it is replaced, so nested guards unwind correctly if destroyed
// in reverse order.
CaptureHostGuard::CaptureHostGuard() : previous_(XSI::host::GetHost()) {
  XSI::host::SetHost(&host_);
}

CaptureHostGuard::~CaptureHostGuard() {
  XSI::host::SetHost(previous_);
}

}  // namespace qtest
