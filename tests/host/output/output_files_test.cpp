// Output files: a commit stopped at any point leaves all old or (once journaled, after the next
// run's prepare) all new files; stale temporaries go; names through links leading outside the
// directory are refused; write errors name the final file and the system's reason; streamed
// files arrive whole or not at all.
#include "host/output/output_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace qtest {
namespace {

namespace fs = std::filesystem;

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qtest::makeScratchDir("output");
    fs::create_directories(dir / "out");
    out = (dir / "out").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Every file under `root` (relative path -> content).
  static std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream s;
      s << f.rdbuf();
      files[fs::relative(e.path(), root).string()] = s.str();
    }
    return files;
  }
  // What an error thrown by `f` says ("" when none).
  template <typename F>
  static std::string errorOf(F f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir;
  std::string out;
};

const std::vector<std::string> kNames = {"a.obj", "sub/b.json", "deep/er/c.png", "d.log"};

// In a child process: stages new content for every name and stops (as if killed, without any
// clean-up) when the commit reaches `stopAt` files renamed, or before the commit when it is -1.
void stagedRunStoppedAt(const std::string& out, int stopAt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qhost::OutputFiles files(out);
    files.prepare(kNames);
    for (const std::string& name : kNames) files.stage(name, "new " + name);
    if (stopAt < 0) _exit(0);
    files.onCommitStep = [stopAt](size_t renamed) {
      if (renamed == static_cast<size_t>(stopAt)) _exit(0);
    };
    files.commit();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(OutputFilesTest, ACommitStoppedAnywhereEndsAllOldOrAllNew) {
  std::map<std::string, std::string> old, fresh;
  for (const std::string& name : kNames) fresh[name] = "new " + name;
  for (const char* name : {"a.obj", "sub/b.json"}) old[name] = "old " + std::string(name);
  for (int stopAt = -1; stopAt <= static_cast<int>(kNames.size()); ++stopAt) {
    fs::remove_all(out);
    for (const auto& [name, bytes] : old) write(fs::path(out) / name, bytes);
    stagedRunStoppedAt(out, stopAt);
    // The next run puts things right before it writes anything.
    qhost::OutputFiles next(out);
    next.prepare({"a.obj"});
    EXPECT_EQ(snapshot(out), stopAt < 0 ? old : fresh) << "stopped at " << stopAt;
    for (const auto& e : fs::directory_iterator(out))
      EXPECT_EQ(e.path().filename().string().rfind(".quillo", 0), std::string::npos)
          << "stopped at " << stopAt << ": " << e.path() << " left behind";
    if (stopAt < 0) {
      EXPECT_FALSE(fs::exists(fs::path(out) / "deep")) << "a directory was left";
    }
  }
}

TEST_F(OutputFilesTest, FailedRunLeavesTheDirectoryAsItWas) {
  write(fs::path(out) / "a.obj", "old");
  write(fs::path(out) / "sub", "a file where a directory is wanted");
  const auto before = snapshot(out);
  {
    qhost::OutputFiles files(out);
    files.prepare(kNames);
    for (const std::string& name : kNames) files.stage(name, "new");
    EXPECT_NE(errorOf([&] { files.commit(); }).find("sub is not a directory"), std::string::npos);
  }
  EXPECT_EQ(snapshot(out), before);
  EXPECT_FALSE(fs::exists(fs::path(out) / "deep"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST_F(OutputFilesTest, StaleTemporariesOfDeadRunsGo) {
  // A process that is gone: a child that has exited and been reaped.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
  write(fs::path(out) / (".a.obj.tmp-" + dead + "-3"), "part");
  write(fs::path(out) / "sub" / (".b.json.tmp-" + dead + "-0"), "part");
  write(fs::path(out) / (".a.obj.tmp-" + alive + "-1"), "another run's");
  write(fs::path(out) / ".a.obj.tmp-notes", "not a temporary name");
  // A run of another machine sharing the directory: whether it is gone cannot be told here.
  const std::string elsewhere = ".quillo-run-elsewhere-" + dead + "-0/files/a.obj";
  write(fs::path(out) / elsewhere, "another machine's");
  // A run of this machine that stopped dead while staging.
  stagedRunStoppedAt(out, -1);
  qhost::OutputFiles files(out);
  files.prepare(kNames);
  std::vector<std::string> left;
  for (const auto& [name, bytes] : snapshot(out)) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{".a.obj.tmp-" + alive + "-1", ".a.obj.tmp-notes",
                                            elsewhere}));
}

// A run that stopped dead after making its directories but before its journal lists them in its
// staging directory; the next run removes those left empty, and follows no link on the way to
// them: an empty directory outside, reached through a link, stays.
TEST_F(OutputFilesTest, DirectoriesOfDeadRunsGoWhereEmptyAndInside) {
  stagedRunStoppedAt(out, -1);
  fs::path staging;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().rfind(".quillo-run-", 0) == 0) staging = e.path();
  ASSERT_FALSE(staging.empty());
  fs::create_directories(fs::path(out) / "deep" / "er");
  write(fs::path(out) / "kept" / "x.obj", "someone's file");
  fs::create_directories(dir / "elsewhere" / "inner");
  fs::create_directory_symlink(dir / "elsewhere", fs::path(out) / "away");
  write(staging / "directories", "deep\ndeep/er\nkept\naway\naway/inner\n");
  qhost::OutputFiles files(out);
  files.prepare({"a.obj"});
  EXPECT_FALSE(fs::exists(fs::path(out) / "deep"));
  EXPECT_TRUE(fs::exists(fs::path(out) / "kept" / "x.obj"));
  EXPECT_TRUE(fs::is_symlink(fs::path(out) / "away"));
  EXPECT_TRUE(fs::is_directory(dir / "elsewhere" / "inner")) << "removed through a link";
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(OutputFilesTest, LinksLeadingOutsideAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(fs::path(out) / "real");
  fs::create_directory_symlink(dir / "elsewhere", fs::path(out) / "away");
  fs::create_directory_symlink("real", fs::path(out) / "inside");
  fs::create_directory_symlink(dir / "elsewhere", fs::path(out) / "real" / "back");
  struct Case {
    const char* name;
    bool refused;
  };
  for (const Case& c :
       {Case{"away/x.obj", true}, Case{"away/new/x.obj", true}, Case{"real/back/x.obj", true},
        Case{"inside/x.obj", false}, Case{"real/new/x.obj", false}}) {
    qhost::OutputFiles files(out);
    const std::string error = errorOf([&] { files.prepare({c.name}); });
    EXPECT_EQ(error.find("leads outside the output directory") != std::string::npos, c.refused)
        << c.name << ": " << error;
    if (c.refused) {
      EXPECT_EQ(error.rfind("cannot write " + files.finalPath(c.name), 0), 0u) << error;
    } else {
      files.stage(c.name, "x");
      files.commit();
    }
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  // The commit checks again: a link made after prepare() is refused as well.
  {
    qhost::OutputFiles files(out);
    files.prepare({"later/x.obj"});
    files.stage("later/x.obj", "x");
    fs::create_directory_symlink(dir / "elsewhere", fs::path(out) / "later");
    EXPECT_NE(errorOf([&] { files.commit(); }).find("leads outside"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// The commit holds every directory open once it has checked it: a directory swapped for a link
// to a place outside after the check (when the journal is in place, just before the renames)
// redirects nothing. The files land in the directory that was checked, now under its new name.
TEST_F(OutputFilesTest, ADirectorySwappedForALinkAfterTheCheckRedirectsNothing) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  const struct Case {
    const char* swapped;  // relative to the output directory; "" for the directory itself
    std::vector<std::string> moved;  // the names that go with it, relative to its new name
  } cases[] = {
      {"sub", {"b.json"}},     // there before the run
      {"deep/er", {"c.png"}},  // made by the commit
      {"", {"a.obj", "sub/b.json", "deep/er/c.png", "d.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.swapped ? c.swapped : "the output directory");
    fs::remove_all(out);
    fs::remove_all(dir / "out-moved");
    write(fs::path(out) / "sub" / "b.json", "old");
    const fs::path swapped = *c.swapped ? fs::path(out) / c.swapped : fs::path(out);
    const fs::path moved = swapped.parent_path() / (swapped.filename().string() + "-moved");
    {
      qhost::OutputFiles files(out);
      files.prepare(kNames);
      for (const std::string& name : kNames) files.stage(name, "new " + name);
      files.onCommitStep = [&](size_t renamed) {
        if (renamed != 0) return;
        fs::rename(swapped, moved);
        fs::create_directory_symlink(elsewhere, swapped);
      };
      files.commit();
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "a file landed outside";
    const std::map<std::string, std::string> landed = snapshot(moved);
    for (const std::string& name : c.moved) {
      const std::string original = (fs::path(c.swapped) / name).lexically_normal().string();
      EXPECT_EQ(landed.count(name) ? landed.at(name) : "", "new " + original) << name;
    }
    fs::remove(swapped);
    for (const auto& e : fs::directory_iterator(elsewhere)) fs::remove_all(e.path());
  }
}

TEST_F(OutputFilesTest, WriteErrorsNameTheFinalFileAndTheReason) {
  qhost::OutputFiles files(out);
  const fs::path first = files.stage("a.obj");
  // The other files' staged places lead to a device that is always full: given whole, streamed
  // in one piece, streamed beyond the stream's buffer (the write fails while it runs).
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> writes = {
      {"b.obj", [&](const std::string& name) { files.stage(name, "bytes"); }},
      {"c.json",
       [&](const std::string& name) { files.stage(name, [](std::ostream& o) { o << "{}"; }); }},
      {"d.json",
       [&](const std::string& name) {
         files.stage(name, [](std::ostream& o) {
           for (int i = 0; i < 1000000; ++i) o << "[1.5,2.5],";
           ADD_FAILURE() << "the writer ran on after the write failed";
         });
       }},
  };
  for (const auto& [name, write] : writes) {
    fs::create_symlink("/dev/full", first.parent_path() / name);
    EXPECT_EQ(errorOf([&] { write(name); }),
              "cannot write " + files.finalPath(name) + ": No space left on device");
    EXPECT_FALSE(fs::is_symlink(first.parent_path() / name)) << name;
  }
  // Nothing of them is left to commit.
  std::ofstream(first) << "a";
  EXPECT_EQ(files.commit(), std::vector<std::string>{files.finalPath("a.obj")});
  EXPECT_EQ(errorOf([&] { qhost::writeFileAtomically((dir / "none" / "x").string(), "x"); }),
            "cannot write " + (dir / "none" / "x").string() + ": No such file or directory");
}

// A streamed file arrives whole; one whose writer throws is dropped, and its name may be
// staged again.
TEST_F(OutputFilesTest, StreamedFilesArriveWholeOrNotAtAll) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big += "v " + std::to_string(i) + " 0.5 1\n";
  {
    qhost::OutputFiles files(out);
    files.stage("big.obj", [&](std::ostream& o) {
      for (size_t at = 0; at < big.size(); at += 1000) o << big.substr(at, 1000);
    });
    EXPECT_EQ(errorOf([&] {
                files.stage("sub/half.json", [](std::ostream& o) {
                  o << std::string(1 << 20, '[');
                  throw std::runtime_error("the data ran out");
                });
              }),
              "the data ran out");
    files.stage("sub/half.json", "[]");
    files.commit();
  }
  const std::map<std::string, std::string> files = snapshot(dir / "out");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"big.obj", big}, {"sub/half.json", "[]"}}));
}

}  // namespace
}  // namespace qtest
