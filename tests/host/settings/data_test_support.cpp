/*
 * Helpers for the settings and file command tests: running code or the corvadel-invoke driver as
 * an unprivileged user, and a Library that builds the database state, dispatcher and command
 * context on a temporary HOME. Library's members depend on each other in declaration order: home_
 * must exist before db_ reads its settings folder, and db_ before ctx_ binds to it. ok and error
 * wrap call and turn an unexpected outcome into a non-fatal test failure.
 */
#include "data_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace corvadel::testing {

std::vector<nlohmann::json> run_invoke_unprivileged(const std::filesystem::path& home,
                                                    const std::vector<nlohmann::json>& requests) {
  // Passing true makes run_invoke drop privileges when the tests run as root.
  return run_invoke(home, requests, true);
}

void open_for_others(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  // Replaces the mode with 0777, so a process of another user may enter the folder and create or
  // remove names in it.
  fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
}

// The child writes fn's text into the pipe; the parent reads until end of file, reaps the child,
// and throws unless it exited with status 0.
std::string run_unprivileged(const std::function<std::string()>& fn) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(out[0]);
    // The group is changed before the user, since once the user is no longer root setgid is
    // refused; either failure ends the child with status 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    std::string text = fn();
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
      // A short write is resumed from the offset reached; an error or zero-byte write ends the
      // child with status 1, which the parent reports as a failure.
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // The parent closed its write end first, so read returns 0 once the child exits and the loop
  // ends.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("unprivileged child failed");
  return text;
}

Library::Library() : Library(std::filesystem::path()) {}

// An empty path selects corvadel.db in the temporary home's settings folder; home_ is constructed
// before db_ because it is declared first.
Library::Library(const std::filesystem::path& db_file)
    : db_(std::make_unique<DbState>(db_file.empty() ? home_.settings_dir() / "corvadel.db" : db_file)),
      dispatcher_(make_command_dispatcher()),
      ctx_{*db_} {}

CommandReply Library::call(const std::string& name, const nlohmann::json& args) {
  return dispatcher_.dispatch(ctx_, name, args);
}

nlohmann::json Library::ok(const std::string& name, const nlohmann::json& args) {
  CommandReply reply = call(name, args);
  // EXPECT, not ASSERT: the failure is recorded with the command, its arguments and the error, and
  // the test keeps going.
  EXPECT_TRUE(reply.ok) << name << " " << args.dump() << ": " << reply.error;
  return reply_value(reply);
}

std::string Library::error(const std::string& name, const nlohmann::json& args) {
  CommandReply reply = call(name, args);
  EXPECT_FALSE(reply.ok) << name << " " << args.dump() << " answered " << reply.value.dump();
  return reply.error;
}

}  // namespace corvadel::testing
