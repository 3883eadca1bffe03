// The models' log, written to the host's.
#include "frame/log.h"

#include "frame/sdk.h"

namespace quillo {

void logMessage(const std::string& text, LogSeverity severity) {
  XSI::Application().LogMessage(XSI::CString(text), static_cast<XSI::LONG>(severity));
}

}  // namespace quillo
