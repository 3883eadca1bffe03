// The host application: log lines, assertions, factory, scene root.
#include "host/runtime/host_app.h"

#include <cstdio>
#include <fstream>

#include "host/runtime/registry.h"

namespace qhost {

// Serves plug-in code through the SDK's global host pointer, which the constructor sets, keeping a
// log and a small scene. Log lines and failed assertions share one vector guarded by mutex_, so a
// caller can take logCount before an action and pass it to logSince afterwards. Scene data is
// built and read without that lock. References are made from raw pointers to objects this host
// owns, so those objects last only as long as the host.
XSI::CRefArray SceneObject::refs(const std::vector<SceneObject*>& v) {
  XSI::CRefArray out;
  for (SceneObject* o : v) out.Add(XSI::CRef(XSI::host::RefSceneObject, o));
  return out;
}

HostApp::HostApp() {
  XSI::host::SetHost(this);
}
HostApp::~HostApp() {
  // If a later HostApp has installed itself, its registration is left in place.
  if (XSI::host::GetHost() == this) XSI::host::SetHost(nullptr);
}

void HostApp::log(const XSI::CString& text, XSI::LONG severity) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({text.str(), severity});
  if (echo_) std::fprintf(stderr, "[%d] %s\n", severity, text.GetAsciiString());
  if (!logFile_.empty()) {
    std::ofstream f(logFile_, std::ios::app);
    f << severity << '\t' << text.str() << '\n';
  }
}

void HostApp::statusAssertion(const XSI::CStatus& st, const XSI::CString& message) {
  if (st.Succeeded()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++failedAssertions_;
  // Appended directly because log() would lock the non-recursive mutex_ a second time.
  lines_.push_back(
      {"Assertion failed (status " + std::to_string(st.GetCode()) + ") " + message.str(), 2});
}

XSI::host::HostNodeDef* HostApp::createNodeDef(const XSI::CString& name,
                                               const XSI::CString& displayName) {
  // Owned by the registrar once registered.
  return new NodeDefBuilder(name.str(), displayName.str());
}

XSI::CRef HostApp::activeSceneRoot() {
  return XSI::CRef(XSI::host::RefSceneObject, &root_);
}

XSI::CRefArray HostApp::selection() {
  XSI::CRefArray out;
  for (SceneObject* o : selection_) out.Add(XSI::CRef(XSI::host::RefSceneObject, o));
  return out;
}

std::vector<LogLine> HostApp::logLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}
size_t HostApp::logCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}
std::vector<LogLine> HostApp::logSince(size_t from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (from >= lines_.size()) return {};
  return std::vector<LogLine>(lines_.begin() + static_cast<long>(from), lines_.end());
}
size_t HostApp::countLines(const std::string& text, size_t from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  // Only whole-text matches count, each adding 1.
  for (size_t i = from; i < lines_.size(); ++i) n += lines_[i].text == text;
  return n;
}
void HostApp::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}
void HostApp::setLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  logFile_ = path;
}

SceneObject& HostApp::addMaterial(const std::string& name,
                                  const std::vector<std::string>& shaders) {
  objects_.push_back(std::make_unique<SceneObject>(name, "Sources.Materials.DefaultLib." + name));
  // The pointer survives growth of objects_ below, since reallocation moves the unique_ptrs, not
  // the objects.
  SceneObject* m = objects_.back().get();
  for (const std::string& s : shaders) {
    // Shader "S" of material "M" gets the full name "Sources.Materials.DefaultLib.M.S".
    objects_.push_back(std::make_unique<SceneObject>(s, m->fullName().str() + "." + s));
    m->shaders_.push_back(objects_.back().get());
  }
  root_.materials_.push_back(m);
  return *m;
}

}  // namespace qhost
