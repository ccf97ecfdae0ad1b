/*
 * Provides a fake xdg-open: a shell script in a temporary folder that is put first on PATH, with
 * FAKE_OPENER_DIR telling it where to record. Each run writes run.args and run.io through
 * temporary names and a rename. next_run polls for run.io, parses both records and deletes them so
 * the following run can be seen, and idle() reports whether a record is waiting. zombie_children
 * counts zombie processes of the test by scanning /proc.
 */
#include "desktop/fake_opener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvadel::testing {

namespace fs = std::filesystem;

namespace {

// Records its arguments NUL-separated, then where its standard streams lead
// and its parent; the record appears whole (renamed into place) or not at all.
constexpr const char* kFakeOpener = R"(#!/bin/sh
rec="$FAKE_OPENER_DIR/run"
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
parent=$(awk '/^PPid:/ { print $2 }' /proc/$$/status)
printf '%s\0' "$@" > "$rec.args.tmp"
printf '%s\n%s\n%s\n' "$in" "$out" "$parent" > "$rec.io.tmp"
mv "$rec.args.tmp" "$rec.args"
mv "$rec.io.tmp" "$rec.io"
echo "output of the opener"
)";

// Splits text at newlines and drops the separators.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

FakeOpener::FakeOpener() {
  if (const char* path = std::getenv("PATH")) old_path_ = path;
  auto script = dir_.path() / "xdg-open";
  write_text(script, kFakeOpener);
  ::chmod(script.c_str(), 0755);
  // The fake's folder goes before any earlier PATH, so it is found first; with no earlier PATH it
  // stands alone.
  std::string path = dir_.path().string() + (old_path_ ? ":" + *old_path_ : std::string());
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("FAKE_OPENER_DIR", dir_.path().c_str(), 1);
}

// Puts PATH back as it was before construction, or unsets it if it was unset.
FakeOpener::~FakeOpener() {
  if (old_path_)
    ::setenv("PATH", old_path_->c_str(), 1);
  else
    ::unsetenv("PATH");
  ::unsetenv("FAKE_OPENER_DIR");
}

std::optional<FakeOpener::Run> FakeOpener::next_run(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  fs::path io = dir_.path() / "run.io";
  fs::path args = dir_.path() / "run.args";
  // The script renames run.args before run.io, so once run.io exists both records are complete.
  while (!fs::exists(io)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Run run;
  std::string all = read_text(args);
  // printf ends every argument with a NUL, so each piece is cut at its own NUL. A run without
  // arguments gives an empty vector.
  for (size_t start = 0, nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
    run.args.push_back(all.substr(start, nul - start));
  auto io_lines = lines_of(read_text(io));
  // When the record does not have exactly three lines, the fields keep their defaults.
  if (io_lines.size() == 3) {
    run.stdin_target = io_lines[0];
    run.stdout_target = io_lines[1];
    run.parent = std::stol(io_lines[2]);
  }
  // Removing both records lets the next run's record be detected, and it makes idle() true again.
  fs::remove(io);
  fs::remove(args);
  return run;
}

bool FakeOpener::idle() const { return !fs::exists(dir_.path() / "run.io"); }

int zombie_children() {
  int zombies = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, state, ppid;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) state = line;
      if (line.rfind("PPid:", 0) == 0) ppid = line.substr(line.find_first_not_of(" \t", 5));
    }
    // A zombie's State line shows Z. /proc entries without a readable status file are never
    // counted.
    if (ppid == self && state.find('Z') != std::string::npos) ++zombies;
  }
  return zombies;
}

}  // namespace corvadel::testing
