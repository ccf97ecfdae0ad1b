/*
 * Checks the desktop commands that hand a path or web address to the desktop opener. It covers
 * which inputs are refused and with what text, the exact single argument the fake xdg-open
 * receives, and how it is started. It also covers the missing-opener error, the same commands
 * through a corvadel invoke run, the thermal-model store check and the downloads folder lookup.
 * OpenCommands pairs a Library with a FakeOpener, whose runs are read back with next_run().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "desktop/fake_opener.h"
#include "settings/data_test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Sets or unsets one environment variable for a scope and puts back the earlier value, or unsets
// it when there was none. Only the name pointer is kept, so the name must outlive the object;
// string literals do. Copying is deleted so the restore runs exactly once.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The target of this process's standard error, as /proc names it, for comparison with what the
// fake recorded as its standard output.
std::string own_stderr() { return fs::read_symlink("/proc/self/fd/2").string(); }

// Members are built in order, the Library first and then the fake opener that puts xdg-open first
// on PATH. dir() is the home folder from the Library's home().
class OpenCommands : public ::testing::Test {
 protected:
  fs::path dir() const { return lib_.home().home(); }
  Library lib_;
  FakeOpener opener_;
};

TEST_F(OpenCommands, RefusedPathsStartNothing) {
  // What a workbook's model path or a damaged record may name: the desktop's
  // default application for these runs them.
  write_text(dir() / "evil.desktop", "[Desktop Entry]\nType=Application\nExec=touch ran\n");
  // The launcher check ignores the extension's case.
  write_text(dir() / "Notes.DESKTOP", "plain text");
  // Content that starts with [Desktop Entry] after comment lines, blank lines, leading blanks and
  // CRLF endings is refused whatever the extension.
  write_text(dir() / "model.zip", "# a comment\n\n  [Desktop Entry]\r\nExec=touch ran\n");
  write_text(dir() / "tool", "#!/bin/sh\ntouch ran\n");
  // Any execute bit refuses a file: 0755 here, and group-execute alone in 0610 below.
  fs::permissions(dir() / "tool", fs::perms(0755));
  write_text(dir() / "group-run.step", "");
  fs::permissions(dir() / "group-run.step", fs::perms(0610));
  // A symlink is judged by its target, so the expected error names evil.desktop rather than
  // link.step.
  fs::create_symlink(dir() / "evil.desktop", dir() / "link.step");
  // Points at a folder that does not exist yet, so it is reported as a missing path.
  fs::create_symlink(dir() / "model dir", dir() / "dangling");
  ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
  // The errors name resolved paths, so the expectations use the canonical folder rather than dir()
  // itself.
  const std::string real = fs::canonical(dir()).string();
  struct Case {
    const char* command;
    std::string path;
    std::string error;
  } cases[] = {
      {"fs_open_path", "", "Path is empty"},
      {"fs_open_path", " \t\n\u3000", "Path is empty"},
      {"fs_open_path", (dir() / "missing.step").string(), "Path does not exist"},
      {"fs_open_path", "ftp://example.com/x", "Path does not exist"},
      {"fs_open_path", "https://", "Not a web address: https://"},
      {"fs_open_path", "http:///etc/passwd", "Not a web address: http:///etc/passwd"},
      {"fs_open_path", "https://example.com/a b", "Not a web address: https://example.com/a b"},
      {"fs_open_path", "https://example.com/\x01", "Not a web address: https://example.com/\x01"},
      {"fs_open_path", "https://exa mple.com/", "Not a web address: https://exa mple.com/"},
      {"fs_open_path", dir().string() + "\0/x"s, "Path contains a NUL character"},
      {"fs_open_path", (dir() / "evil.desktop").string(),
       "Desktop launchers are not opened: " + real + "/evil.desktop"},
      {"fs_open_path", (dir() / "Notes.DESKTOP").string(),
       "Desktop launchers are not opened: " + real + "/Notes.DESKTOP"},
      {"fs_open_path", (dir() / "model.zip").string(), "Desktop launchers are not opened: " + real + "/model.zip"},
      {"fs_open_path", (dir() / "link.step").string(), "Desktop launchers are not opened: " + real + "/evil.desktop"},
      {"fs_open_path", (dir() / "tool").string(), "Executable files are not opened: " + real + "/tool"},
      {"fs_open_path", (dir() / "group-run.step").string(),
       "Executable files are not opened: " + real + "/group-run.step"},
      {"fs_open_path", (dir() / "pipe").string(), "Only files and folders are opened: " + real + "/pipe"},
      {"fs_open_path", (dir() / "dangling").string(), "Path does not exist"},
      {"fs_open_folder", (dir() / "missing").string(), "Folder does not exist"},
      {"fs_open_folder", "", "Folder does not exist"},
      {"fs_open_folder", "https://example.com/", "Web addresses are not opened: https://example.com/"},
      {"fs_open_folder", dir().string() + "\0"s, "Path contains a NUL character"},
      {"fs_open_folder", (dir() / "evil.desktop").string(),
       "Desktop launchers are not opened: " + real + "/evil.desktop"},
      {"fs_open_folder", (dir() / "tool").string(), "Executable files are not opened: " + real + "/tool"},
      {"fs_open_folder", "/dev/null", "Only files and folders are opened: /dev/null"},
  };
  // The failing command and path are streamed into each failure message.
  for (const auto& c : cases)
    EXPECT_EQ(lib_.error(c.command, {{"path", c.path}}), c.error) << c.command << " " << c.path;
  // The opener starts without being waited for, so the test pauses before idle() to let any
  // wrongly started opener write its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(opener_.idle());
}

// The opener gets exactly one argument, never through a shell, never one it
// could read as an option; it reads nothing, prints to our standard error and
// is collected without being waited for.
TEST_F(OpenCommands, TheOpenerGetsOneAbsoluteArgument) {
  // Other tests of the same process may have left children of their own.
  const int zombies_before = zombie_children();
  fs::create_directories(dir() / "model dir");
  fs::create_directories(dir() / "sub");
  // Quotes, command substitutions, separators and pipes in a real file name. If a shell had read
  // the argument, one of the three files would exist.
  const std::string odd = "a; touch ran $(touch ran2) `touch ran3` | x & 'q\".step";
  write_text(dir() / odd, "");
  // A name that would be an option if passed as it stands.
  write_text(dir() / "-x", "");
  write_text(dir() / "sub/rel.step", "");
  fs::path old_cwd = fs::current_path();
  // Relative cases resolve against the working directory, which is moved to dir() and restored
  // further down.
  fs::current_path(dir());
  // Read back after the change, because the working directory may be reported in a form other than
  // dir(). Expected relative results use this value.
  fs::path cwd = fs::current_path();
  struct Case {
    const char* command;
    std::string given;
    std::string expected;
  } cases[] = {
      {"fs_open_path", "  " + (dir() / "model dir").string() + " \t", (dir() / "model dir").string()},
      {"fs_open_path", (dir() / odd).string(), (dir() / odd).string()},
      {"fs_open_path", "-x", (cwd / "-x").string()},
      {"fs_open_path", "sub/rel.step", (cwd / "sub/rel.step").string()},
      // A vendor's model page: the page asked the user before sending it.
      {"fs_open_path", "https://vendor.example/models/U1.step?rev=2#top",
       "https://vendor.example/models/U1.step?rev=2#top"},
      {"fs_open_path", " http://localhost:8080/x ", "http://localhost:8080/x"},
      {"fs_open_folder", (dir() / "model dir").string(), (dir() / "model dir").string()},
      {"fs_open_folder", "-x", (cwd / "-x").string()},  // any existing path, a file too
      {"fs_open_folder", "sub", (cwd / "sub").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.given);
    EXPECT_EQ(lib_.ok(c.command, {{"path", c.given}}), nullptr);
    auto run = opener_.next_run();
    ASSERT_TRUE(run.has_value());
    // The expected value is a single-element vector: exactly one argument, after trimming and
    // resolving.
    EXPECT_EQ(run->args, std::vector<std::string>{c.expected});
    // The opener reads nothing.
    EXPECT_EQ(run->stdin_target, "/dev/null");
    // Its output lands on the test's own standard error.
    EXPECT_EQ(run->stdout_target, own_stderr());
    // The opener is not a direct child of the test process.
    EXPECT_NE(run->parent, static_cast<long>(::getpid()));
  }
  fs::current_path(old_cwd);
  // None of the substitutions or separators in the odd name ran.
  for (const char* ran : {"ran", "ran2", "ran3"}) EXPECT_FALSE(fs::exists(dir() / ran)) << ran;
  // Runs that the test did not wait for must not leave more zombie children than there were at the
  // start.
  EXPECT_LE(zombie_children(), zombies_before);
}

TEST_F(OpenCommands, NoOpenerAnswersTheSystemText) {
  TempDir empty;
  // Overrides the fake's PATH with an empty folder so no xdg-open is found. The fake's PATH
  // returns when this scope ends, before the fixture is torn down.
  ScopedEnv path("PATH", empty.path().c_str());
  // The answer is the system's text for the failed start.
  EXPECT_EQ(lib_.error("fs_open_path", {{"path", dir()}}), "No such file or directory (os error 2)");
  EXPECT_EQ(lib_.error("fs_open_folder", {{"path", dir()}}), "No such file or directory (os error 2)");
}

// The driver's answers stay its own: the opener's output goes elsewhere.
TEST_F(OpenCommands, ThroughCorvadelInvoke) {
  // Two commands in one invoke run. Their answers come back in order, and the fake's echoed line
  // stays out of them.
  auto answers = run_invoke(dir(), {{{"cmd", "fs_open_folder"}, {"args", {{"path", dir()}}}},
                                    {{"cmd", "fs_open_path"}, {"args", {{"path", " "}}}}});
  EXPECT_EQ(answers, (std::vector<json>{{{"ok", nullptr}}, {{"error", "Path is empty"}}}));
  auto run = opener_.next_run();
  ASSERT_TRUE(run.has_value());
  // Only the folder command started the opener, since the blank path was refused.
  EXPECT_EQ(run->args, std::vector<std::string>{dir().string()});
}

TEST_F(OpenCommands, WhetherAModelPathIsInTheStore) {
  // The store is the thermal-models folder inside the settings folder.
  const fs::path store = lib_.home().settings_dir() / "thermal-models";
  auto in_store = [&](const std::string& path) { return lib_.ok("fs_is_in_thermal_model_store", {{"path", path}}); };
  // No store yet: nothing is in it.
  EXPECT_EQ(in_store((store / "a.zip").string()), false);
  fs::create_directories(store / "sub");
  write_text(store / "a.zip", "PK");
  write_text(dir() / "outside.zip", "PK");
  // A link inside the store that leads to a file outside it.
  fs::create_symlink(dir() / "outside.zip", store / "link.zip");
  // A link outside the store that resolves to a file inside it.
  fs::create_symlink(store / "a.zip", dir() / "into-store.zip");
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {(store / "a.zip").string(), true},
      {"  " + (store / "a.zip").string() + " ", true},
      {(store / "sub/../a.zip").string(), true},
      {(store / "sub").string(), true},
      {(store / "missing.zip").string(), false},
      {store.string(), false},
      {(dir() / "outside.zip").string(), false},
      {(store / "link.zip").string(), false},       // leads out of the store
      {(dir() / "into-store.zip").string(), true},  // ends in it
      {(store / "../settings.json").string(), false},
      {store.string() + "-other/a.zip", false},
      {"/uploads/thermal-models/x.zip", false},
      {"https://example.com/a.zip", false},
      {"", false},
  };
  // Each case prints its path on failure.
  for (const auto& c : cases) EXPECT_EQ(in_store(c.path), c.inside) << c.path;
}

// Each run is a fresh process: GLib reads the user directories once per process.
TEST(DownloadsDir, XdgFolderOrHomeDownloads) {
  // With XDG_CONFIG_HOME unset, user-dirs.dirs is read from the home's .config folder.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  TempHome home;
  // Each call is a separate invoke_one run, so the edited user-dirs.dirs is read afresh each time.
  auto downloads = [&] { return invoke_one(home.home(), {{"cmd", "fs_get_downloads_dir"}, {"args", json::object()}}); };
  // With no user-dirs.dirs, the answer is Downloads inside the home folder.
  EXPECT_EQ(downloads(), json({{"ok", (home.home() / "Downloads").string()}}));
  EXPECT_FALSE(fs::exists(home.home() / "Downloads"));  // reported, not created

  fs::create_directories(home.home() / ".config");
  write_text(home.home() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"\n");
  // $HOME in the file is expanded to the test's home.
  EXPECT_EQ(downloads(), json({{"ok", (home.home() / "Fetched files").string()}}));

  // The byte 0xFF is not valid UTF-8, and the answer carries U+FFFD in its place.
  write_text(home.home() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched \xff\"\n");
  EXPECT_EQ(downloads(), json({{"ok", (home.home() / "Fetched \uFFFD").string()}}));
}

}  // namespace
}  // namespace corvadel::testing
