// quillo-host draw: model files drawn with the standard line-art scene (host/scene/lineart.h)
// in one command.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/runtime/cli.h"
#include "host/scene/lineart.h"

namespace qhost {

// What a draw command line asks for.
struct DrawRequest {
  LineArtOptions art;     // models and outputs as given on the command line
  std::string saveScene;  // --save-scene FILE.json, or ""
  std::optional<FrameRange> frames;
  std::string maxMemory;  // --max-memory SIZE, or "" for the memory free now
  bool help = false;      // --help
};

// Reads the arguments after "draw". Throws UsageError for an unknown option, and
// std::invalid_argument naming the option for a missing or bad value (a size that is not WxH,
// a line kind it does not know, a number out of range, no model file).
DrawRequest parseDrawArguments(const std::vector<std::string>& args);

// The help text: every option with its default.
std::string drawHelp();

// Runs `draw` (args: the arguments after "draw"): writes the files, prints "wrote PATH" for each
// and the camera it used on `out`, warnings on `err`. `plugin` is the plug-in library. Returns
// the exit status; throws as parseDrawArguments, and SceneError or std::runtime_error when a
// model cannot be read or the run fails (then nothing is written).
int drawCommand(const std::vector<std::string>& args, const std::string& plugin, std::ostream& out,
                std::ostream& err);

}  // namespace qhost
