// quillo-host draw: the command line, the scene it makes, and its run.
#include "host/scene/draw_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>

#include "host/output/output_files.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/scene/scene.h"
#include "host/scene/scene_runner.h"

namespace qhost {

namespace {

namespace fs = std::filesystem;

// A number of the whole text, finite, within [lo, hi] (or above lo when `open`).
double numberOption(const std::string& option, const std::string& text, double lo, double hi,
                    bool open = false) {
  // stod stops quietly at the first character it cannot use, so used shows whether the whole text
  // was a number: for "40deg" it is 2 against a length of 5, and the option is refused. Text that
  // is no number throws instead, and used = 0 sends it to the same error.
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stod also reads "nan" and "inf", and a nan would pass both range comparisons, hence the
  // finiteness test. With open, lo itself is refused: --line-width 0 fails, 0.1 passes.
  if (used == 0 || used != text.size() || !std::isfinite(v) || v < lo || v > hi ||
      (open && v == lo)) {
    char range[96];
    std::snprintf(range, sizeof range, "%s %g and at most %g", open ? "above" : "at least", lo, hi);
    throw std::invalid_argument(option + " \"" + text + "\": expected a number " + range);
  }
  return v;
}

int64_t integerOption(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
  // The tests run left to right, so stoll sees only one to nine digits and can neither throw nor
  // overflow. A sign, space or decimal point fails the digit test.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoll(text) < lo ||
      std::stoll(text) > hi)
    throw std::invalid_argument(option + " \"" + text + "\": expected a whole number from " +
                                std::to_string(lo) + " to " + std::to_string(hi));
  return std::stoll(text);
}

// One option: its name, its value's placeholder ("" for a flag), its default as the help
// shows it, what it does, and what it sets.
struct DrawOption {
  const char* name;
  const char* value;
  const char* byDefault;
  const char* help;
  std::function<void(DrawRequest&, const std::string&)> set;
};

const std::vector<DrawOption>& drawOptions() {
  // Built on the first call and shared by parseDrawArguments and drawHelp, so an option added here
  // is both read and documented. The lambdas capture nothing and write only to the request they
  // are given. --plugin takes a value but sets nothing, since drawCommand receives the library
  // path as its own argument.
  static const std::vector<DrawOption> options = {
      {"-o", "FILE", "MODEL.svg",
       "a file to write: .svg (the lines), .png (the lines alone on white; one) or .log (the "
       "host log); repeatable; the default is the first model's name with .svg, in the current "
       "folder",
       [](DrawRequest& r, const std::string& v) { r.art.outputs.push_back(v); }},
      {"--size", "WxH", "800x600", "the size of the pictures in pixels (each at most 4096)",
       [](DrawRequest& r, const std::string& v) {
         // Splits at the first x, so "800x600x2" leaves "600x2" for the height, which
         // integerOption refuses. Its message is replaced by one showing the whole text, not just
         // the half that failed.
         const size_t x = v.find('x');
         const std::string what = "--size \"" + v + "\": expected WIDTHxHEIGHT such as 800x600";
         if (x == std::string::npos) throw std::invalid_argument(what);
         try {
           r.art.width = static_cast<int>(integerOption("--size", v.substr(0, x), 1, 4096));
           r.art.height = static_cast<int>(integerOption("--size", v.substr(x + 1), 1, 4096));
         } catch (const std::invalid_argument&) {
           throw std::invalid_argument(what + ", each from 1 to 4096");
         }
       }},
      {"--lines", "LIST", "silhouette,crease,boundary,intersection",
       "the lines to draw, separated by commas; intersection lines are found between the model "
       "files and the parts of a file that do not touch",
       [](DrawRequest& r, const std::string& v) {
         try {
           r.art.lines = parseLineKinds(v);
         } catch (const std::invalid_argument& e) {
           throw std::invalid_argument(std::string("--lines: ") + e.what());
         }
       }},
      {"--crease-angle", "DEG", "40",
       "an edge is a crease where its faces meet at more than this angle (0 to 180)",
       [](DrawRequest& r, const std::string& v) {
         r.art.creaseAngle = numberOption("--crease-angle", v, 0, 180);
       }},
      {"--hidden", "MODE", "remove",
       "hidden lines: remove (left out), dashed (drawn dashed and lighter) or show (drawn as "
       "the visible ones)",
       [](DrawRequest& r, const std::string& v) {
         for (HiddenLines h : {HiddenLines::Remove, HiddenLines::Dashed, HiddenLines::Show})
           if (v == hiddenLinesName(h)) return void(r.art.hidden = h);
         throw std::invalid_argument("--hidden \"" + v + "\": expected remove, dashed or show");
       }},
      {"--smooth", "", "on", "silhouettes through the exact outline of the smooth surface",
       [](DrawRequest& r, const std::string&) { r.art.smooth = true; }},
      {"--no-smooth", "", "", "silhouettes along the mesh edges between faces turned either way",
       [](DrawRequest& r, const std::string&) { r.art.smooth = false; }},
      {"--line-width", "PX", "1.5", "the width of every line in pixels (above 0, at most 64)",
       [](DrawRequest& r, const std::string& v) {
         r.art.lineWidth = numberOption("--line-width", v, 0, kMaxLineWidth, true);
       }},
      {"--direction", "X,Y,Z", "three-quarter",
       "the direction the camera looks in; the default is from 45 degrees to the side and 30 "
       "above",
       [](DrawRequest& r, const std::string& v) {
         std::array<double, 3> d{};
         size_t start = 0;
         for (int i = 0; i < 3; ++i) {
           // The third number takes the rest of the text, so "1,2,3,4" hands "3,4" to
           // numberOption, which refuses it; "1,2" fails for want of a second comma.
           const size_t comma = i < 2 ? v.find(',', start) : v.size();
           if (comma == std::string::npos)
             throw std::invalid_argument("--direction \"" + v + "\": expected X,Y,Z");
           d[i] = numberOption("--direction", v.substr(start, comma - start), -1e300, 1e300);
           start = comma + 1;
         }
         if (d[0] == 0 && d[1] == 0 && d[2] == 0)
           throw std::invalid_argument("--direction \"" + v + "\": the direction is zero");
         r.art.direction = d;
       }},
      {"--up", "y|z", "y", "which axis is up: y, or z for Z-up models",
       [](DrawRequest& r, const std::string& v) {
         if (v != "y" && v != "z")
           throw std::invalid_argument("--up \"" + v + "\": expected y or z");
         r.art.up = v;
       }},
      {"--fov", "DEG", "60", "the horizontal field of view in degrees (between 0 and 180)",
       [](DrawRequest& r, const std::string& v) {
         const double fov = numberOption("--fov", v, 0, 180, true);
         // numberOption includes its upper bound, so 180 is refused separately. Framing takes the
         // tangent of half the angle, which is unbounded at 90 degrees.
         if (fov == 180) throw std::invalid_argument("--fov \"" + v + "\": expected below 180");
         r.art.fov = fov;
       }},
      {"--orbit", "N", "1",
       "N frames, the camera turning once round the model about the up axis; files are "
       "numbered (MODEL_0001.svg, ...)",
       [](DrawRequest& r, const std::string& v) {
         r.art.orbit = static_cast<size_t>(integerOption("--orbit", v, 1, 100000));
       }},
      {"--frames", "A-B", "all", "writes the files of frames A to B only (numbered from 1)",
       [](DrawRequest& r, const std::string& v) { r.frames = parseFrameRange(v); }},
      {"--save-scene", "FILE.json", "none",
       "writes the scene it runs; quillo-host run of it writes the same files",
       [](DrawRequest& r, const std::string& v) {
         if (v.empty()) throw std::invalid_argument("--save-scene needs a file name");
         r.saveScene = v;
       }},
      {"--max-memory", "SIZE", "the memory free now",
       "refuses models whose meshes would need more (8G, 512M)",
       [](DrawRequest& r, const std::string& v) {
         // Parsed here only so that a bad size fails while the arguments are read; drawCommand
         // parses the kept text again for the limit.
         parseSize(v, "--max-memory");
         r.maxMemory = v;
       }},
      {"--plugin", "PATH", "the one built with the host", "the plug-in library",
       [](DrawRequest&, const std::string&) {}},
      {"--help", "", "", "this text", [](DrawRequest& r, const std::string&) { r.help = true; }},
  };
  return options;
}

std::string stem(const std::string& path) {
  return fs::path(path).stem().string();
}

// The longest folder that holds every one of `paths` (absolute, normal).
fs::path commonFolder(const std::vector<fs::path>& paths) {
  // Starts from the first folder and cuts it to the leading parts shared with each next one:
  // /w/a/x.svg and /w/b/y.png give /w. Comparing whole parts keeps /w/ab and /w/a from sharing
  // more than /w. paths must not be empty, as front() is read at once.
  fs::path common = paths.front().parent_path();
  for (const fs::path& p : paths) {
    const fs::path folder = p.parent_path();
    fs::path shared;
    auto a = common.begin(), b = folder.begin();
    for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
    common = shared;
  }
  return common;
}

// The normalizing works on text alone, so the file need not exist and links are not followed when
// .. is removed. commonFolder and the duplicate check need x.svg and ./x.svg to come out alike.
fs::path absoluteNormal(const std::string& path) {
  return fs::absolute(fs::path(path)).lexically_normal();
}

}  // namespace

DrawRequest parseDrawArguments(const std::vector<std::string>& args) {
  DrawRequest r;
  const std::vector<DrawOption>& options = drawOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const DrawOption* option = nullptr;
    for (const DrawOption& o : options)
      if (a == o.name) option = &o;
    if (!option) {
      // A lone "-" is taken as a model name; anything longer that starts with a dash must be a
      // known option.
      if (a.size() > 1 && a[0] == '-') {
        std::string names;
        for (const DrawOption& o : options)
          names += (names.empty() ? "" : ", ") + std::string(o.name);
        throw UsageError("draw: unknown option " + a + " (options: " + names + ")");
      }
      r.art.models.push_back(a);
      continue;
    }
    std::string value;
    if (*option->value) {
      if (i + 1 >= args.size())
        throw std::invalid_argument(std::string("option ") + option->name + " needs a value (" +
                                    option->value + ")");
      // The next argument is taken whatever it looks like, which lets --direction -1,0,0 work;
      // likewise -o --help names a file.
      value = args[++i];
    }
    option->set(r, value);
  }
  // Help skips the checks below, so it works without a model, though a bad option anywhere on the
  // line has already thrown.
  if (r.help) return r;
  if (r.art.models.empty()) throw std::invalid_argument("draw needs a model file (draw MODEL...)");
  // stem drops the folder and only the last extension: parts/cat.v2.obj gives cat.v2.svg.
  if (r.art.outputs.empty()) r.art.outputs.push_back(stem(r.art.models.front()) + ".svg");
  // A run draws one viewport picture.
  std::string png;
  for (const std::string& o : r.art.outputs) {
    std::string ext = fs::path(o).extension().string();
    // Lowered so that .PNG counts too; the cast is needed because tolower is undefined for
    // negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".png") continue;
    if (!png.empty())
      throw std::invalid_argument("-o " + o + ": draw writes one png (" + png + " already)");
    png = o;
  }
  return r;
}

std::string drawHelp() {
  std::string s =
      "usage: quillo-host draw MODEL... [options]\n"
      "Draws model files (.obj, .ply, .off, .stl, .gltf, .glb, .dae, .fbx, .3ds and the other\n"
      "formats a scene's \"file\" reads) as lines: silhouettes, creases, boundaries and the\n"
      "intersections of the models, hidden lines removed, seen by a camera framed on them.\n"
      "Prints each file written and the camera used. options (default in brackets):\n";
  // Each option's text wrapped at 96 columns, beside its name.
  constexpr size_t kIndent = 27, kColumns = 96;
  for (const DrawOption& o : drawOptions()) {
    std::string line = "  " + std::string(o.name) + (*o.value ? " " + std::string(o.value) : "");
    line.resize(std::max(line.size() + 1, kIndent), ' ');
    const std::string text =
        std::string(o.help) + (*o.byDefault ? " [" + std::string(o.byDefault) + "]" : "");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(start, end - start);
      // line already ends in a space, so a word ending exactly at column 96 fits: 90 characters
      // plus 6 stay, 90 plus 7 wrap. The first test keeps an overlong word from leaving a line of
      // bare indent before it.
      if (line.size() > kIndent && line.size() + word.size() > kColumns) {
        line.pop_back();
        s += line + "\n";
        line.assign(kIndent, ' ');
      }
      line += word + " ";
      start = end + 1;
    }
    line.pop_back();
    s += line + "\n";
  }
  return s;
}

// Checks that need no model come first: arguments, repeated outputs and the scene file's folder
// are settled before the plug-in is loaded and the models are read.
int drawCommand(const std::vector<std::string>& args, const std::string& pluginPath,
                std::ostream& out, std::ostream& err) {
  DrawRequest r = parseDrawArguments(args);
  if (r.help) {
    out << drawHelp();
    return 0;
  }
  // The outputs' common folder is the run's output directory; the files are named from it.
  std::vector<fs::path> files;
  for (const std::string& f : r.art.outputs) files.push_back(absoluteNormal(f));
  const fs::path outDir = commonFolder(files);
  for (size_t i = 0; i < files.size(); ++i) {
    // For /w/a/x.svg and /w/y.png the folder is /w and the names become a/x.svg and y.png. The
    // names go to lineArtScene and the folder to options.outDir, so the two must stay in step.
    r.art.outputs[i] = files[i].lexically_relative(outDir).generic_string();
    for (size_t k = 0; k < i; ++k)
      if (files[k] == files[i])
        throw std::invalid_argument("-o " + files[i].string() + " is given twice");
  }
  // A saved scene names the models from its own folder, so that it runs from anywhere.
  std::string name = "draw", baseDir;
  if (!r.saveScene.empty()) {
    const fs::path scene = absoluteNormal(r.saveScene);
    if (scene.extension() != ".json")
      throw std::invalid_argument("--save-scene " + r.saveScene + ": expected a .json file");
    // Checked before the run, so that a run that writes its pictures can write its scene too.
    std::error_code error;
    if (!fs::is_directory(scene.parent_path(), error))
      throw std::invalid_argument("--save-scene " + r.saveScene + ": no folder " +
                                  scene.parent_path().string());
    name = scene.filename().string();
    baseDir = scene.parent_path().string();
    // With the scene in /w/s, the model /w/m/cat.obj becomes ../m/cat.obj. parseScene gets the
    // same folder as baseDir, so the names and baseDir must change together.
    for (std::string& m : r.art.models)
      m = absoluteNormal(m).lexically_proximate(scene.parent_path()).generic_string();
  }
  // One text is both run and saved, so the saved scene cannot differ from the one drawn.
  const std::string text = lineArtScene(r.art).dump(2) + "\n";

  SceneLimits limits;
  limits.maxMemory =
      r.maxMemory.empty() ? availableMemory() : parseSize(r.maxMemory, "--max-memory");
  // The order of these declarations matters: plugin is built on app, and parseScene needs the
  // plug-in's registration. They are destroyed in reverse, scene first and app last.
  HostApp app;
  Plugin plugin(app, pluginPath);
  Scene scene;
  try {
    scene = parseScene(text, name, baseDir, plugin.registration(), limits);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(name + ": out of memory reading the models");
  }
  RunOptions options;
  options.outDir = outDir.string();
  // Without --frames the bounds keep the defaults of RunOptions. The comma puts both assignments
  // under the one if; as two statements they would need braces.
  if (r.frames) options.firstFrame = r.frames->first, options.lastFrame = r.frames->last;
  options.progress = &err;
  options.progressTerminal = isatty(STDERR_FILENO) != 0;
  const RunReport report = runScene(scene, app, plugin, options);
  // Reached only once runScene has returned, so a run that throws does not write the scene.
  if (!r.saveScene.empty()) writeFileAtomically(r.saveScene, text);
  for (const std::string& w : report.warnings) err << "quillo-host: warning: " << w << "\n";
  for (const std::string& f : report.written) out << "wrote " << f << "\n";
  if (!r.saveScene.empty()) out << "wrote " << r.saveScene << "\n";
  out << cameraSummary(scene.camera) << "\n";
  return 0;
}

}  // namespace qhost
