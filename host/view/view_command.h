// The `view` command: a scene file, or model files drawn by the standard line-art graph, shown
// live in the browser until Ctrl-C or SIGTERM.
#pragma once

#include <string>
#include <vector>

namespace qhost {

// `view SCENE.json | MODEL... [--port N] [--plugin PATH] [--max-memory SIZE]`; prints the
// address to open on stdout. Returns the exit status; throws std::exception for bad arguments
// and scenes that cannot be viewed.
int viewCommand(std::vector<std::string> args);

}  // namespace qhost
