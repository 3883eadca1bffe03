// The log the models write to: the host's log, reached here through the SDK so that the model
// code needs no SDK header of its own.
#pragma once

#include <cstdint>
#include <string>

namespace quillo {

// The host's severities, by their codes.
enum class LogSeverity : int32_t { Error = 2, Warning = 4, Info = 8, Verbose = 16 };

// Writes one line to the host's log.
void logMessage(const std::string& text, LogSeverity severity = LogSeverity::Info);

}  // namespace quillo
