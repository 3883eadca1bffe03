// The host application the SDK stand-in forwards to: log, status
// assertions, node definition factory, scene root and selection.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xsi/xsi_host.h"

namespace qhost {

struct LogLine {
  std::string text;
  int severity = 0;
};

// A scene object the display pass can list: the root (with materials),
// a material (with shaders) or a shader.
class SceneObject : public XSI::host::HostSceneObject {
 public:
  SceneObject(std::string name, std::string fullName)
      : name_(std::move(name)), fullName_(std::move(fullName)) {}
  XSI::CString name() const override { return XSI::CString(name_); }
  XSI::CString fullName() const override { return XSI::CString(fullName_); }
  XSI::CRefArray materials() const override { return refs(materials_); }
  XSI::CRefArray shaders() const override { return refs(shaders_); }
  std::vector<SceneObject*> materials_, shaders_;

 private:
  static XSI::CRefArray refs(const std::vector<SceneObject*>& v);
  std::string name_, fullName_;
};

class HostApp : public XSI::host::HostApplication {
 public:
  // Installs itself as the SDK's host; uninstalls on destruction.
  HostApp();
  ~HostApp() override;
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  void log(const XSI::CString& text, XSI::LONG severity) override;
  void statusAssertion(const XSI::CStatus& st, const XSI::CString& message) override;
  XSI::host::HostNodeDef* createNodeDef(const XSI::CString& name,
                                        const XSI::CString& displayName) override;
  XSI::CRef activeSceneRoot() override;
  XSI::CRefArray selection() override;

  // Every log line so far, in order (thread-safe copy).
  std::vector<LogLine> logLines() const;
  size_t logCount() const;
  // Lines logged since index `from`.
  std::vector<LogLine> logSince(size_t from) const;
  size_t countLines(const std::string& text, size_t from = 0) const;
  void clearLog();
  // When set, every line is also appended to this file (severity, tab, text).
  void setLogFile(const std::string& path);
  // When true, log lines are echoed to stderr.
  void setEcho(bool echo) { echo_ = echo; }
  int failedAssertions() const { return failedAssertions_; }

  // Scene contents for the display pass.
  SceneObject& root() { return root_; }
  SceneObject& addMaterial(const std::string& name, const std::vector<std::string>& shaders);
  std::vector<SceneObject*>& selected() { return selection_; }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  std::string logFile_;
  bool echo_ = false;
  int failedAssertions_ = 0;
  SceneObject root_{"Scene_Root", "Scene_Root"};
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::vector<SceneObject*> selection_;
};

}  // namespace qhost
