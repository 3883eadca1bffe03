// Test fixture of the scene runner: the built plug-in, a scratch directory, and helpers to parse
// and run scenes given as JSON text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/scene.h"
#include "host/scene/scene_runner.h"
#include "support/scratch_dir.h"

namespace qtest {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = qtest::makeScratchDir("scene"); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes `text` to a file of the scratch directory and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::filesystem::path p = dir / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // A scene given as text, named "demo.json", reading mesh files from the scratch directory.
  qhost::Scene parse(const std::string& text) {
    return qhost::parseScene(text, "demo.json", dir.string(), plugin.registration());
  }
  // The message a scene is refused with ("" when it is accepted).
  std::string refusal(const std::string& text) {
    try {
      parse(text);
    } catch (const qhost::SceneError& e) {
      return e.what();
    }
    return "";
  }
  // Parses and runs a scene, writing into `out` under the scratch directory.
  qhost::RunReport run(const std::string& text, const std::string& out = "out") {
    const qhost::Scene scene = parse(text);
    qhost::RunOptions options;
    options.outDir = (dir / out).string();
    return qhost::runScene(scene, app, plugin, options);
  }
  nlohmann::json readJson(const std::string& file, const std::string& out = "out") const {
    return nlohmann::json::parse(read(dir / out / file));
  }

  qhost::HostApp app;
  qhost::Plugin plugin{app, QUILLO_PLUGIN_PATH};
  std::filesystem::path dir;
};

}  // namespace qtest
