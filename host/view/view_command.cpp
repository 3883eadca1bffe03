// The `view` command.
#include "host/view/view_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "host/mesh/mesh_io.h"
#include "host/runtime/cli.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/json_readers.h"
#include "host/scene/lineart.h"
#include "host/view/live_view.h"
#include "host/view/view_server.h"

namespace qhost {

namespace {

// Ignores case, so "Scene.JSON" counts. The cast matters because tolower is undefined for negative
// char values.
bool isSceneFile(const std::string& arg) {
  std::string ext = std::filesystem::path(arg).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".json";
}

int portOption(const std::string& text) {
  // No option means port 0, for which the server takes any free port.
  if (text.empty()) return 0;
  // The tests run in this order so that stoi sees only one to five digits and cannot throw: "-1"
  // fails on its sign, "70000" on the range.
  if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > 65535)
    throw std::invalid_argument("--port \"" + text + "\": expected a port number from 0 to 65535");
  return std::stoi(text);
}

}  // namespace

int viewCommand(std::vector<std::string> args) {
  const std::string plugin = pluginPath(args);
  // The path was read above; this call only takes the option out of args, so that the check for
  // unknown options does not meet it.
  takeOption(args, "--plugin");
  const int port = portOption(takeOption(args, "--port"));
  const std::string maxMemory = takeOption(args, "--max-memory");
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) throw std::invalid_argument("view: unknown option " + a);
  if (args.empty()) throw std::invalid_argument("view needs a scene file or model files");
  SceneLimits limits;
  limits.maxMemory = maxMemory.empty() ? availableMemory() : parseSize(maxMemory, "--max-memory");

  // Ctrl-C and SIGTERM go to a thread of their own, which stops the server; every other thread
  // (the server's among them) keeps them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before any thread is started, since a new thread inherits the mask of the one that
  // creates it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A browser that closes a connection while its answer is written must not end the program.
  signal(SIGPIPE, SIG_IGN);

  HostApp app;
  Plugin loaded(app, plugin);
  nlohmann::ordered_json document;
  std::string file, baseDir;
  if (args.size() == 1 && isSceneFile(args[0])) {
    file = sceneread::fileName(args[0]);
    baseDir = sceneread::directoryOf(args[0]);
    document = sceneread::parseJsonText(sceneread::readText(args[0], "scene file"), file);
  } else {
    LineArtOptions o;
    for (const std::string& m : args) {
      if (isSceneFile(m)) throw std::invalid_argument("view takes one scene file, or model files");
      if (!isMeshFile(m)) throw std::invalid_argument(m + ": not a model file this host reads");
      // Absolute paths make the models independent of the base directory set below.
      o.models.push_back(std::filesystem::absolute(m).lexically_normal().string());
    }
    o.outputs = {"view.svg"};
    document = lineArtScene(o);
    // Named after the first model: "parts/wheel.obj" shows as "wheel.json".
    file = std::filesystem::path(args[0]).stem().string() + ".json";
    baseDir = ".";
  }
  LiveView view(document, file, baseDir, app, loaded, limits);
  for (const std::string& w : view.scene().warnings)
    std::cerr << "quillo-host: warning: " << w << "\n";
  // The constructor already binds the port, so the address is final before run is called.
  ViewServer server(view, port);

  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // The wait ends after 100 ms without a signal, so the loop notices done soon after the server
    // ends by itself.
    const timespec wait{0, 100 * 1000 * 1000};
    bool stopping = false;
    while (!done) {
      if (!stopping) {
        stopping = sigtimedwait(&stopSignals, nullptr, &wait) > 0;
      } else if (server.running()) {
        server.stop();
        break;
      } else {
        // A signal before the server listens: it stops as soon as it does.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  std::cout << server.address() << std::endl;
  std::cerr << "quillo-host: showing " << file << " at " << server.address() << " (Ctrl-C stops)"
            << std::endl;
  const bool listened = server.run();
  // Set before the join; otherwise a server that ended without a signal would leave the watcher
  // looping and the join waiting forever.
  done = true;
  watcher.join();
  // Thrown only after the join, because destroying a thread that is still joinable ends the
  // program.
  if (!listened)
    throw std::runtime_error("the view stopped: it could not answer on " + server.address());
  std::cerr << "quillo-host: view stopped" << std::endl;
  return 0;
}

}  // namespace qhost
