/*
 * Drives the file commands through a Library on a temporary HOME, or through the corvadel-invoke
 * driver where another user's permissions or raw request lines matter, and checks both the reply
 * and what is left on disk. The cases cover missing, dangling, looping and self-naming paths,
 * pipes, NUL bytes, permission and cross-device failures, and files replaced in place in folders
 * that refuse new names. Error texts are compared verbatim, so a change in a command's wording
 * breaks these tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data_test_support.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FileCommands : public FileCommandTest {};

TEST_F(FileCommands, MissingSourcesAndTargets) {
  fs::path missing = dir() / "missing.cvproj";
  fs::path dangling = dir() / "dangling";
  // The link points at the missing file, so a copy from it must fail like a copy from the missing
  // file itself.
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

  // A move onto an existing file replaces it and removes the source name.
  EXPECT_EQ(lib_.ok("fs_move_file", {{"sourcePath", a}, {"destPath", b}}), nullptr);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_text(b), "A");

  fs::path written = dir() / "new/dir/p.cvproj";
  EXPECT_EQ(lib_.ok("fs_write_text_file", {{"path", written}, {"content", "{\"ü\": 1}"}}), nullptr);
  EXPECT_EQ(read_text(written), "{\"ü\": 1}");
  // Empty content must truncate the file to zero bytes, not leave the old text.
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
  // The folder source is refused only after the destination's parent was made, so made exists but
  // stays empty.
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
  // Four spellings of the one file: the path itself, a path with a "." step, a symbolic link and a
  // hard link. Each must be caught before the destination is opened for writing, since truncating
  // it would also empty the source; the error repeats the destination as given.
  for (const fs::path& dest : {a, dir() / "." / "a.cvproj", link, hard}) {
    std::string error = lib_.error("fs_copy_file", {{"sourcePath", a}, {"destPath", dest}});
    EXPECT_EQ(error, "Source and destination are the same file: " + dest.string());
    EXPECT_EQ(read_text(a), "precious") << dest;
  }
  // The reverse direction: a symbolic link as source, resolved to the same file as the
  // destination.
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
  struct stat here {
  }, shm{};
  // The cross-device case needs /dev/shm on another device than the home folder; if either stat
  // fails or both share st_dev, the test is skipped.
  if (::stat(dir().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system here";
  fs::path a = file("a.cvproj", "A");
  // The process id keeps the name apart from other test runs that share /dev/shm.
  fs::path dest = fs::path("/dev/shm") / ("corvadel-move-test-" + std::to_string(::getpid()));
  // The move must report EXDEV rather than fall back to copying, so the source stays and nothing
  // appears at the destination.
  EXPECT_EQ(lib_.error("fs_move_file", {{"sourcePath", a}, {"destPath", dest}}),
            "Invalid cross-device link (os error 18)");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(FileCommands, UnwritableFolder) {
  fs::path locked = dir() / "locked";
  fs::create_directories(locked);
  write_text(locked / "p.cvproj", "old");
  // The home folder is opened so the unprivileged driver can reach it; the folder locked at 0555
  // then refuses it new and removed names, and the file at 0644 refuses it writes.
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
  // The folder would allow a rename over the file, so these failures show the commands do not
  // replace a write-protected file by renaming; its mode is also left at 0444.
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

TEST_F(FileCommands, APathWithANulNamesNoOtherFile) {
  fs::path important = file("important", "keep");
  fs::path other = file("other", "keep");
  const std::string nul = std::string(1, '\0');
  // A call that stops at the NUL would name the existing file important, so every command must
  // refuse the path outright.
  const std::string cut = important.string() + nul + ".bak";
  const json project = json::object();
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"fs_delete_file", {{"path", cut}}},
      {"fs_write_text_file", {{"path", cut}, {"content", "x"}}},
      {"fs_write_binary_file", {{"path", cut}, {"data", json::array({1})}}},
      {"fs_read_text_file", {{"path", cut}}},
      {"fs_open_path", {{"path", cut}}},
      {"fs_open_folder", {{"path", cut}}},
      {"fs_copy_file", {{"sourcePath", other}, {"destPath", cut}}},
      {"fs_copy_file", {{"sourcePath", cut}, {"destPath", other}}},
      {"fs_move_file", {{"sourcePath", other}, {"destPath", cut}}},
      {"fs_move_file", {{"sourcePath", cut}, {"destPath", other}}},
      {"settings_set_db_path", {{"path", dir().string() + nul + "/elsewhere"}}},
      {"settings_touch_recent_project", {{"path", cut}}},
      {"settings_set_active_project_path", {{"path", cut}}},
      {"workspace_touch_project", {{"path", cut}, {"reason", "opened"}}},
      {"workspace_remove_project", {{"path", cut}}},
      {"workspace_update_project_metadata",
       {{"path", cut}, {"sourceFormat", nullptr}, {"notes", nullptr}, {"tags", json::array()}}},
      {"workspace_update_project_source_format", {{"path", cut}, {"sourceFormat", nullptr}}},
      {"export_step_solid_from_project", {{"project", project}, {"outputPath", cut}}},
      {"fs_pick_step_save_path", {{"defaultFileName", "board" + nul + ".step"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib_.error(c.command, c.args), "Path contains a NUL character") << c.command << " " << c.args.dump();
  EXPECT_EQ(read_text(important), "keep");
  EXPECT_EQ(read_text(other), "keep");
  EXPECT_FALSE(fs::exists(dir() / "elsewhere"));
  // The recent projects list stays empty, so settings_touch_recent_project stored nothing before
  // refusing.
  EXPECT_TRUE(lib_.ok("settings_get")["recentProjects"].empty());
}

// The folder refuses new names, the file itself may be written: it is replaced in place.
TEST_F(FileCommands, AWritableFileInAnUnwritableFolderIsReplaced) {
  const bool root = ::geteuid() == 0;
  fs::path source = file("source.cvproj", "new");
  struct Case {
    const char* name;
    fs::perms folder;
  } cases[] = {{"read-only", fs::perms(0555)}, {"sticky", fs::perms(01777)}};
  open_for_others(dir());
  // Both cases share the source file and the opened home folder; each builds its own folder with
  // two writable files, one for the write and one for the copy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sticky folder only refuses files of another owner.
    if (c.folder == fs::perms(01777) && !root) continue;
    fs::path folder = dir() / c.name;
    fs::create_directories(folder);
    write_text(folder / "p.cvproj", "old content");
    write_text(folder / "q.cvproj", "old content");
    // Mode 0666 lets the unprivileged driver write the file's content although it cannot create a
    // temporary name beside it.
    fs::permissions(folder / "p.cvproj", fs::perms(0666));
    fs::permissions(folder / "q.cvproj", fs::perms(0666));
    fs::permissions(folder, c.folder);
    auto answers = run_invoke_unprivileged(
        dir(), {{{"cmd", "fs_write_text_file"}, {"args", {{"path", folder / "p.cvproj"}, {"content", "new"}}}},
                {{"cmd", "fs_copy_file"}, {"args", {{"sourcePath", source}, {"destPath", folder / "q.cvproj"}}}}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], json({{"ok", nullptr}}));
    EXPECT_EQ(answers[1], json({{"ok", nullptr}}));
    EXPECT_EQ(read_text(folder / "p.cvproj"), "new");
    EXPECT_EQ(read_text(folder / "q.cvproj"), "new");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Exactly the two original names remain, so no temporary file was left in the folder.
    EXPECT_EQ(names.size(), 2u);
  }
}

TEST_F(FileCommands, PipesAnswerAtOnce) {
  fs::path fifo = dir() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  fs::path a = file("a.cvproj", "A");
  const std::string not_source = "the source path is neither a regular file nor a symlink to a regular file";
  const std::string not_target = "the destination path is neither a regular file nor a symlink to a regular file";
  // Opening a FIFO for reading or writing blocks until the other side opens it, so each command
  // must refuse it by its type without waiting; /dev/zero is refused as a source in the same way.
  EXPECT_EQ(lib_.error("fs_copy_file", {{"sourcePath", fifo}, {"destPath", dir() / "b.cvproj"}}), not_source);
  EXPECT_EQ(lib_.error("fs_copy_file", {{"sourcePath", a}, {"destPath", fifo}}), not_target);
  EXPECT_EQ(lib_.error("fs_write_text_file", {{"path", fifo}, {"content", "x"}}), not_target);
  EXPECT_EQ(lib_.error("fs_copy_file", {{"sourcePath", "/dev/zero"}, {"destPath", dir() / "b.cvproj"}}), not_source);
  EXPECT_FALSE(fs::exists(dir() / "b.cvproj"));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // The log file is replaced by a FIFO, so fs_append_log meets the same refusal as any other
  // destination that is not a regular file.
  fs::path log = lib_.home().settings_dir() / "corvadel.log";
  fs::create_directories(log.parent_path());
  ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
  EXPECT_EQ(lib_.error("fs_append_log", {{"level", "info"}, {"message", "m"}}), not_target);
}

TEST_F(FileCommands, WritesFollowLinksAndKeepHardLinks) {
  fs::path real = dir() / "sub" / "real.cvproj";
  fs::create_directories(real.parent_path());
  fs::path dangling = dir() / "dangling.cvproj";
  // The relative target is resolved from the link's own folder; the write creates sub/real.cvproj
  // and leaves the link a link.
  fs::create_symlink("sub/real.cvproj", dangling);  // relative, and its target does not exist yet
  EXPECT_EQ(lib_.ok("fs_write_text_file", {{"path", dangling}, {"content", "through"}}), nullptr);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(read_text(real), "through");

  fs::path loop_a = dir() / "loop-a", loop_b = dir() / "loop-b";
  fs::create_symlink(loop_b, loop_a);
  fs::create_symlink(loop_a, loop_b);
  // Two links naming each other give ELOOP instead of writing anything, and loop-a stays a
  // symbolic link.
  EXPECT_EQ(lib_.error("fs_write_text_file", {{"path", loop_a}, {"content", "x"}}),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(loop_a));

  fs::path first = file("first.cvproj", "old");
  fs::path second = dir() / "second.cvproj";
  fs::create_hard_link(first, second);
  fs::path source = file("source.cvproj", "copied");
  // The write goes into the existing inode, so the second name sees it; the copy onto the second
  // name likewise reaches the first, and the count of names stays 2.
  EXPECT_EQ(lib_.ok("fs_write_text_file", {{"path", first}, {"content", "new"}}), nullptr);
  EXPECT_EQ(read_text(second), "new");
  EXPECT_EQ(lib_.ok("fs_copy_file", {{"sourcePath", source}, {"destPath", second}}), nullptr);
  EXPECT_EQ(read_text(first), "copied");
  EXPECT_EQ(fs::hard_link_count(first), 2u);
}

TEST_F(FileCommands, ALoneSurrogateIsWrittenAsTheReplacementCharacter) {
  fs::path p = dir() / "cut.cvproj";
  auto answers = run_invoke_lines(
      dir(),
      {R"({"cmd":"fs_write_text_file","args":{"path":")" + p.string() + R"(","content":"a\ud83d|\udc00b\\ud83d"}})",
       R"({"cmd":"fs_write_text_file","args":{"path":")" + p.string() + R"(-pair","content":"\ud83d\ude00"}})"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], json({{"ok", nullptr}}));
  EXPECT_EQ(answers[1], json({{"ok", nullptr}}));
  // Each lone surrogate becomes the three bytes of the replacement character, while the literal
  // backslash text is kept as written.
  EXPECT_EQ(read_text(p),
            "a\xEF\xBF\xBD|\xEF\xBF\xBD"
            "b\\ud83d");
  // The well-formed surrogate pair is joined into one four-byte UTF-8 character.
  EXPECT_EQ(read_text(p.string() + "-pair"), "\xF0\x9F\x98\x80");
}

// A number beyond a double's range is an argument error of its own request; the driver answers the next ones.
TEST_F(FileCommands, ANumberOutOfRangeIsAnArgumentErrorAndTheDriverGoesOn) {
  const auto p = dir() / "after.txt";
  // The first line names an unknown command and also holds an out-of-range number: the answer is
  // "not found", not a range error.
  auto answers = run_invoke_lines(
      dir(), {R"({"cmd":"x","args":{"n":1e400}})",
              R"({"cmd":"fs_write_text_file","args":{"path":")" + p.string() + R"(","content":"x","n":[-1e999]}})",
              R"({"cmd":"fs_write_text_file","args":{"path":")" + p.string() + R"(","content":"written","n":1e300}})"});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], json({{"error", "Command x not found"}}));
  EXPECT_EQ(answers[1],
            json({{"error", "invalid args `n` for command `fs_write_text_file`: number `-1e999` is out of range"}}));
  // 1e300 is within a double's range, so the extra key is accepted and the third request writes
  // the file.
  EXPECT_EQ(answers[2], json({{"ok", nullptr}}));
  EXPECT_EQ(read_text(p), "written");
}

}  // namespace
}  // namespace corvadel::testing
