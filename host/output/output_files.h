// Output files written all or nothing: staged in one temporary directory inside the output
// directory, moved into place under a journal that the next run finishes after a kill.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qhost {

// Writes `bytes` to `path` through a temporary file in the same directory that is renamed over
// `path`, so that readers see the old file or the new one, never a part; the file and the
// directory are synced. Throws
// std::runtime_error naming `path` and the system's reason when it cannot be written.
void writeFileAtomically(const std::string& path, const std::string& bytes);

// Why `name` cannot be an output file name (relative to the output directory), or "" when it
// can: empty, absolute, leaving the directory (".."), naming a directory, holding a NUL or
// another control character, a part longer than the file system allows (255 bytes), or a part
// of the forms the host keeps for its own entries (".quillo-run-*", ".quillo-commit-*",
// ".NAME.tmp-N-N").
std::string outputNameFault(const std::string& name);

// The files of one run under an output directory.
//
// Files are staged in one directory of the run, "DIR/.quillo-run-<host>-<pid>-<n>/", under
// their own names, beside the run's owner file ("owner": a header, a random token, the host and
// the process), which the run holds locked (flock) for as long as it lives. commit() writes the
// journal "DIR/.quillo-commit-<host>-<pid>-<n>" (the staging directory, the token and every
// name) with one rename, renames each file into place and removes the journal last. A run
// killed before the journal leaves every old file as it was; one killed after it leaves the
// journal, and the next run's prepare() finishes the commit, so that all new files stand. A run
// is gone when its owner file is no longer locked, whatever its process number, PID namespace
// or host says; entries of these names without our owner file are not touched. A set destroyed
// without a commit removes what it staged and the directories it made (when empty). Commits and
// their completion in one directory take turns (an exclusive lock on the directory).
//
// Directories: the output directory is made when the first file is staged, subdirectories of
// names at commit; both are removed again by a set that never commits, when left empty.
//
// Links: the output directory is opened once through its real path, each directory a name goes
// into once from there, one part at a time without following a link (a link on the way is
// resolved and must lead inside, and the walk starts again from the top along where it leads).
// Every write, rename and removal then goes through those descriptors, so a directory swapped
// for a link after the check cannot redirect it; the file lands in the directory that was
// checked, wherever that has been moved.
class OutputFiles {
 public:
  explicit OutputFiles(std::string directory);
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // To call before the run writes anything. Finishes the commits that runs which are gone left
  // journaled, removes the staging directories of runs that are gone (in the directory and in
  // the existing directories of `names`; the owner file decides, nothing else is removed), and
  // checks every name: a valid
  // name (outputNameFault) whose directory, with every link of its existing directories
  // resolved, lies inside the output directory. Throws std::runtime_error naming the file.
  void prepare(const std::vector<std::string>& names);

  // A path to write the file `name` (relative to the directory) to; the caller writes it
  // completely before the commit. Throws std::invalid_argument for a bad name or one staged
  // already, std::runtime_error when the staging directory cannot be made.
  std::string stage(const std::string& name);
  // Stages `name` with the given content. Throws std::runtime_error naming the final file and
  // the system's reason when it cannot be written.
  void stage(const std::string& name, const std::string& bytes);
  // Stages `name` with what `write` writes to the stream it is given: buffered, straight into
  // the staged file, so that a large file is never held in memory whole. A write error (the
  // stream goes bad and throws std::ios_base::failure into `write`) throws std::runtime_error
  // naming the final file and the system's reason; an exception of `write` is passed on. Either
  // way the staged file is removed and `name` is no longer staged.
  void stage(const std::string& name, const std::function<void(std::ostream&)>& write);
  // Moves every staged file into place, in staging order; returns their final paths. Throws
  // std::runtime_error naming the file at fault: before the journal (a directory of a name
  // cannot be made, a name is a directory or leads outside) nothing has changed; a rename that
  // fails after it leaves the journal for the next run to finish.
  std::vector<std::string> commit();
  // The final path of `name`.
  std::string finalPath(const std::string& name) const;

  // Called during commit() with the number of files renamed so far: 0 once the journal is in
  // place (every directory checked and held open), then after each rename. For tests that stop
  // a run at each of these points, or change the directories under it.
  std::function<void(size_t)> onCommitStep;

  // Whether staged files and the directories of the commit are synced to the device (fsync):
  // every staged file as it is written and the staging directories before the journal, the
  // journal and the output directory after it, each directory a file was renamed into after
  // the last rename. Off (--no-sync), outputs survive a kill of the run but not a power loss.
  bool sync = true;

 private:
  struct Handles;  // the directories held open
  struct Place;
  // Opens the output directory, made with its missing parents when `create`; false when it does
  // not exist (or is no directory) and `create` is false. Throws std::runtime_error otherwise.
  bool openRoot(bool create);
  // The directory that `name` goes into, as far as it exists: throws std::runtime_error naming
  // the final file when a link on the way leads outside, and when `strict` also when a part is
  // not a directory or cannot be opened (otherwise the walk stops there).
  Place locate(const std::string& name, bool strict) const;
  // Makes the directories `place` misses and moves it to the last; those made are removed
  // again by a set that never commits when `remember`. Throws std::runtime_error naming the
  // directory that cannot be made.
  void makeMissing(Place& place, bool remember);
  // The directory of `name` in the staging directory, made when missing.
  int stagingDirOf(const std::string& name);
  // Moves into place what the journal `leaf` of a run that is gone lists, then removes it and
  // the run's staging directory; false, touching nothing, when `leaf` is no journal of ours or
  // its run still lives. Under the directory lock.
  bool finishCommit(const std::string& leaf);
  // Writes and locks the owner file of a new staging directory; false with errno set.
  bool claim(int staging);
  void discard() noexcept;

  std::string directory_;
  std::string stagingDir_;  // empty until the first file is staged
  std::vector<std::string> staged_;
  std::unique_ptr<Handles> handles_;
  bool committed_ = false;
};

}  // namespace qhost
