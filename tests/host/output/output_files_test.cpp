// Output files: a commit stopped at any point leaves all old or (once journaled, after the next
// run's prepare) all new files, also one stopped in a PID namespace of its own; the staging of
// runs that are gone goes and nothing else; reserved names are refused; names through links leading
// outside the directory are refused; write errors name the final file and the system's reason;
// streamed files arrive whole or not at all.
#include "host/output/output_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// This machine's name as the host's run entries carry it.
std::string qhost_host() {
  char name[256] = {};
  std::string t = gethostname(name, sizeof name - 1) == 0 ? name : "";
  for (char& c : t)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  return t.empty() ? std::string("host") : t;
}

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

// The clean-up removes a staging directory only when it holds our owner file and that file's
// lock is free: a run of ours that is gone. Look-alike names of someone else's, a journal that is
// not ours, and the staging directory of a live run (this process's own) stay; none of them makes
// the run fail.
TEST_F(OutputFilesTest, OnlyStagingOfOurRunsThatAreGoneIsRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  const std::vector<std::string> foreign = {
      ".backup.tmp-999999-1/inner/thesis.txt", ".a.obj.tmp-" + dead + "-3",
      "sub/.b.json.tmp-" + dead + "-0",        ".quillo-run-elsewhere-" + dead + "-0/files/a.obj",
      ".quillo-run-vm-999999-0/owner",         ".quillo-commit-vm-999999-0",
  };
  for (const std::string& name : foreign) write(fs::path(out) / name, "someone's " + name);
  // FIFOs of those names are not opened in a way that waits for a writer.
  fs::create_directories(fs::path(out) / ".quillo-run-fifo-1-0");
  ASSERT_EQ(mkfifo((fs::path(out) / ".quillo-run-fifo-1-0" / "owner").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((fs::path(out) / ".quillo-commit-fifo-1-0").c_str(), 0600), 0);
  // A run of ours that stopped dead while staging, and one that is still running.
  stagedRunStoppedAt(out, -1);
  qhost::OutputFiles live(out);
  live.prepare({"live.obj"});
  live.stage("live.obj", "staged");
  std::string liveStaging;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().rfind(".quillo-run-" + qhost_host(), 0) == 0 &&
        fs::exists(e.path() / "files" / "live.obj"))
      liveStaging = e.path().filename().string();
  ASSERT_FALSE(liveStaging.empty());

  qhost::OutputFiles files(out);
  ASSERT_EQ(errorOf([&] { files.prepare(kNames); }), "");
  std::vector<std::string> left;
  for (const auto& [name, bytes] : snapshot(out))
    if (name.rfind(liveStaging, 0) != 0) left.push_back(name);
  std::vector<std::string> expected = foreign;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(fs::path(out) / liveStaging / "files" / "live.obj"));
  EXPECT_TRUE(fs::is_fifo(fs::path(out) / ".quillo-run-fifo-1-0" / "owner"));
  EXPECT_TRUE(fs::is_fifo(fs::path(out) / ".quillo-commit-fifo-1-0"));
}

// Output names may not take the forms of the host's own entries, in any part.
TEST_F(OutputFilesTest, ReservedNamesAreRefused) {
  for (const char* name : {".x.tmp-999999-0", ".quillo-run-vm-999999-0/a.svg",
                           ".quillo-commit-vm-999999-0", "sub/.quillo-run-x/a.obj"}) {
    EXPECT_NE(qhost::outputNameFault(name).find("keeps for its own files"), std::string::npos)
        << name;
  }
  for (const char* name : {".x.tmp", "x.tmp-1-2", ".quillo-runs", "quillo-run-1/a.obj"})
    EXPECT_EQ(qhost::outputNameFault(name), "") << name;
}

// A run killed during its commit inside a PID namespace of its own (where it is process 1) and
// under another host name is finished by the next run outside: the lock of its owner file is
// free, whatever its process number and host say. (The host part of its names is this
// process's, read before the fork, when an earlier test ran here.)
TEST_F(OutputFilesTest, ARunKilledInsideAPidNamespaceIsFinishedOutside) {
  std::map<std::string, std::string> fresh;
  for (const std::string& name : kNames) fresh[name] = "new " + name;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 2: no namespace here; 3: the run did not stop where it should.
    close(pipeFds[0]);
    char started = 'n';
    if (unshare(CLONE_NEWPID | CLONE_NEWUTS) != 0) {
      (void)!::write(pipeFds[1], &started, 1);
      _exit(2);
    }
    started = 'y';
    (void)!::write(pipeFds[1], &started, 1);
    const pid_t inner = fork();
    if (inner == 0) {
      sethostname("elsewhere", 9);
      if (getpid() != 1) _exit(3);
      qhost::OutputFiles files(out);
      files.prepare(kNames);
      for (const std::string& name : kNames) files.stage(name, "new " + name);
      files.onCommitStep = [](size_t renamed) {
        if (renamed == 2) _exit(0);
      };
      files.commit();
      _exit(3);
    }
    int status = 0;
    waitpid(inner, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
  }
  close(pipeFds[1]);
  char started = 'n';
  (void)!::read(pipeFds[0], &started, 1);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (started != 'y') GTEST_SKIP() << "no PID namespace can be made here";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string journal;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().rfind(".quillo-commit-", 0) == 0) journal = e.path().string();
  ASSERT_FALSE(journal.empty()) << "the run was not stopped after its journal";
  qhost::OutputFiles next(out);
  next.prepare({"a.obj"});
  EXPECT_EQ(snapshot(out), fresh);
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_NE(e.path().filename().string().rfind(".quillo", 0), 0u) << e.path() << " left";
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
