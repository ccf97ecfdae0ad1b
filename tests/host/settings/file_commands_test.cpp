#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data_test_support.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FileCommands : public ::testing::Test {
 protected:
  fs::path dir() const { return lib_.home().home(); }
  fs::path file(const std::string& name, const std::string& content) {
    fs::path p = dir() / name;
    write_text(p, content);
    return p;
  }
  Library lib_;
};

TEST_F(FileCommands, MissingSourcesAndTargets) {
  fs::path missing = dir() / "missing.cvproj";
  fs::path dangling = dir() / "dangling";
  fs::create_symlink(missing, dangling);
  struct Case {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"fs_copy_file", {{"sourcePath", missing}, {"destPath", dir() / "new/dir/x"}}, "Source file does not exist"},
      {"fs_move_file", {{"sourcePath", missing}, {"destPath", dir() / "new/dir/x"}}, "Source file does not exist"},
      {"fs_copy_file", {{"sourcePath", dangling}, {"destPath", dir() / "new/dir/x"}}, "Source file does not exist"},
      {"fs_delete_file", {{"path", missing}}, "File does not exist"},
      {"fs_delete_file", {{"path", dir()}}, "Path points to a directory, expected file"},
  };
  for (const auto& c : cases) EXPECT_EQ(lib_.error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  EXPECT_FALSE(fs::exists(dir() / "new"));  // the destination folder is not created
}

TEST_F(FileCommands, CopyMoveAndWriteReplaceAndCreateFolders) {
  fs::path a = file("a.cvproj", "A");
  ::chmod(a.c_str(), 0640);
  fs::path b = file("b.cvproj", "old B");

  EXPECT_EQ(lib_.ok("fs_copy_file", {{"sourcePath", a}, {"destPath", b}}), nullptr);
  EXPECT_EQ(read_text(b), "A");
  EXPECT_EQ(fs::status(b).permissions(), fs::perms(0640));

  fs::path nested = dir() / "x/y/c.cvproj";
  EXPECT_EQ(lib_.ok("fs_copy_file", {{"sourcePath", a}, {"destPath", nested}}), nullptr);
  EXPECT_EQ(read_text(nested), "A");

  EXPECT_EQ(lib_.ok("fs_move_file", {{"sourcePath", a}, {"destPath", b}}), nullptr);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_text(b), "A");

  fs::path written = dir() / "new/dir/p.cvproj";
  EXPECT_EQ(lib_.ok("fs_write_text_file", {{"path", written}, {"content", "{\"ü\": 1}"}}), nullptr);
  EXPECT_EQ(read_text(written), "{\"ü\": 1}");
  EXPECT_EQ(lib_.ok("fs_write_text_file", {{"path", written}, {"content", ""}}), nullptr);
  EXPECT_EQ(read_text(written), "");

  EXPECT_EQ(lib_.ok("fs_delete_file", {{"path", written}}), nullptr);
  EXPECT_FALSE(fs::exists(written));
  // Nothing but the files themselves is left in the folders.
  EXPECT_TRUE(fs::is_empty(dir() / "new/dir"));
}

TEST_F(FileCommands, WriteToABareNameUsesTheWorkingDirectory) {
  fs::path old = fs::current_path();
  fs::current_path(dir());
  EXPECT_EQ(lib_.ok("fs_write_text_file", {{"path", "bare.cvproj"}, {"content", "x"}}), nullptr);
  fs::current_path(old);
  EXPECT_EQ(read_text(dir() / "bare.cvproj"), "x");
}

TEST_F(FileCommands, CopyOfAFolderFailsAfterCreatingTheDestinationFolder) {
  fs::create_directories(dir() / "folder");
  EXPECT_EQ(lib_.error("fs_copy_file", {{"sourcePath", dir() / "folder"}, {"destPath", dir() / "made/x"}}),
            "the source path is neither a regular file nor a symlink to a regular file");
  EXPECT_TRUE(fs::is_directory(dir() / "made"));
  EXPECT_TRUE(fs::is_empty(dir() / "made"));
}

TEST_F(FileCommands, CopyOntoItselfLeavesTheFileIntact) {
  fs::path a = file("a.cvproj", "precious");
  fs::path link = dir() / "link.cvproj";
  fs::create_symlink(a, link);
  fs::path hard = dir() / "hard.cvproj";
  fs::create_hard_link(a, hard);
  for (const fs::path& dest : {a, dir() / "." / "a.cvproj", link, hard}) {
    std::string error = lib_.error("fs_copy_file", {{"sourcePath", a}, {"destPath", dest}});
    EXPECT_EQ(error, "Source and destination are the same file: " + dest.string());
    EXPECT_EQ(read_text(a), "precious") << dest;
  }
  EXPECT_EQ(lib_.error("fs_copy_file", {{"sourcePath", link}, {"destPath", a}}),
            "Source and destination are the same file: " + a.string());
  EXPECT_EQ(read_text(a), "precious");
}

TEST_F(FileCommands, SystemErrorsCarryTheirText) {
  fs::path a = file("a.cvproj", "A");
  fs::path blocker = file("blocker", "not a folder");
  struct Case {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"fs_write_text_file", {{"path", blocker / "p.cvproj"}, {"content", "x"}}, "Not a directory (os error 20)"},
      {"fs_copy_file", {{"sourcePath", a}, {"destPath", dir()}}, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) EXPECT_EQ(lib_.error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  EXPECT_EQ(read_text(a), "A");
}

TEST_F(FileCommands, MoveToAnotherFileSystemIsNotCopied) {
  struct stat here {}, shm {};
  if (::stat(dir().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system here";
  fs::path a = file("a.cvproj", "A");
  fs::path dest = fs::path("/dev/shm") / ("corvadel-move-test-" + std::to_string(::getpid()));
  EXPECT_EQ(lib_.error("fs_move_file", {{"sourcePath", a}, {"destPath", dest}}),
            "Invalid cross-device link (os error 18)");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(FileCommands, UnwritableFolder) {
  fs::path locked = dir() / "locked";
  fs::create_directories(locked);
  write_text(locked / "p.cvproj", "old");
  open_for_others(dir());
  fs::permissions(locked, fs::perms(0555));
  fs::permissions(locked / "p.cvproj", fs::perms(0644));
  auto answers = run_invoke_unprivileged(
      dir(), {{{"cmd", "fs_write_text_file"}, {"args", {{"path", locked / "p.cvproj"}, {"content", "new"}}}},
              {{"cmd", "fs_delete_file"}, {"args", {{"path", locked / "p.cvproj"}}}}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], json({{"error", "Permission denied (os error 13)"}}));
  EXPECT_EQ(answers[1], json({{"error", "Permission denied (os error 13)"}}));
  EXPECT_EQ(read_text(locked / "p.cvproj"), "old");
}

TEST_F(FileCommands, AWriteProtectedFileIsNotReplaced) {
  fs::path source = file("source.cvproj", "new");
  fs::path kept = file("kept.cvproj", "old");
  open_for_others(dir());  // the folder itself is writable for everyone
  fs::permissions(kept, fs::perms(0444));
  auto answers = run_invoke_unprivileged(
      dir(), {{{"cmd", "fs_write_text_file"}, {"args", {{"path", kept}, {"content", "new"}}}},
              {{"cmd", "fs_copy_file"}, {"args", {{"sourcePath", source}, {"destPath", kept}}}}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], json({{"error", "Permission denied (os error 13)"}}));
  EXPECT_EQ(answers[1], json({{"error", "Permission denied (os error 13)"}}));
  EXPECT_EQ(read_text(kept), "old");
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0444));
}

}  // namespace
}  // namespace corvadel::testing
