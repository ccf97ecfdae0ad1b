/*
 * Checks the reading commands through a Library on a temporary HOME: fs_read_text_file in UTF-8
 * and windows-1252, fs_path_exists, fs_file_stamp and fs_list_folder_files. Each test writes its
 * files with the fixture's file helper, calls a command, and compares the reply or the verbatim
 * error text. The permission case runs the driver as an unprivileged user, after opening the home
 * folder with open_for_others.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "data_test_support.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ReadCommands : public FileCommandTest {};

TEST_F(ReadCommands, ReadTextFileAnswersTheWholeText) {
  std::string text = "BOARD_FILE 3.0 \"Gerät\" 1\r\n.END_HEADER\r\n";
  // 200000 more bytes force several reads, so the reply must join them all; the CRLF line ends and
  // the non-ASCII name come back unchanged.
  text += std::string(200000, 'x');  // more than one read's worth
  fs::path board = file("board.emn", text);
  EXPECT_EQ(lib_.ok("fs_read_text_file", {{"path", board}}), text);
  EXPECT_EQ(lib_.ok("fs_read_text_file", {{"path", file("empty.emp", "")}}), "");
}

TEST_F(ReadCommands, ReadTextFileFailures) {
  fs::create_directories(dir() / "folder.emn");
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir() / "missing.emn", "No such file or directory (os error 2)"},
      {dir() / "folder.emn", "Is a directory (os error 21)"},
      {file("latin1.emp",
            "Widerstand \xB5"
            "F\n"),
       "stream did not contain valid UTF-8"},
      {file("cut.emp", "ok \xE2\x82"), "stream did not contain valid UTF-8"},    // a sequence cut short
      {file("overlong.emp", "\xC0\xAF"), "stream did not contain valid UTF-8"},  // an overlong "/"
      {file("nul.emp", std::string("text\0more text after", 20)), "stream did not contain valid UTF-8"},
      {file("late-nul.emp", std::string(20, 'x') + '\0'), "stream did not contain valid UTF-8"},
  };
  // A NUL byte is valid UTF-8, yet it gets the same error as malformed input, whether it comes
  // early or as the last byte.
  for (const auto& c : cases) EXPECT_EQ(lib_.error("fs_read_text_file", {{"path", c.path}}), c.error) << c.path;
}

TEST_F(ReadCommands, ReadTextFileAsWindows1252) {
  const json as1252 = {{"encoding", "windows-1252"}};
  // Builds the arguments with the windows-1252 encoding added; each case in the loop below
  // rewrites the same b.emn.
  auto read = [&](const fs::path& path) {
    json args = as1252;
    args["path"] = path;
    return args;
  };
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Board \xB5"
       "C 25\xB0"
       "C\r\n",
       "Board \u00B5C 25\u00B0C\r\n"},
      {"\x80 \x8A \x9F \xA0 \xFF", "\u20AC \u0160 \u0178 \u00A0 \u00FF"},
      {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},  // unassigned: C1 controls
      {"G\xC3\xA4rt", "G\u00C3\u00A4rt"},                          // UTF-8 bytes read as the code page asks
      {"", ""},
  };
  // The code page's unassigned bytes come back as the C1 controls of the same value, and UTF-8
  // input is read byte by byte, so two bytes become two characters.
  for (const auto& c : cases) EXPECT_EQ(lib_.ok("fs_read_text_file", read(file("b.emn", c.bytes))), c.text) << c.bytes;
  // A NUL is refused under windows-1252 too, with the same error as for UTF-8.
  EXPECT_EQ(lib_.error("fs_read_text_file", read(file("nul.emn", std::string("a\0\xB5", 3)))),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(lib_.error("fs_read_text_file", read(dir() / "missing.emn")), "No such file or directory (os error 2)");
  // An unknown encoding name is reported with the name as given.
  EXPECT_EQ(lib_.error("fs_read_text_file", {{"path", file("b.emn", "x")}, {"encoding", "latin9"}}),
            "unsupported encoding: latin9");
}

TEST_F(ReadCommands, PathExistsFollowsLinks) {
  fs::path board = file("board.emp", "x");
  fs::create_symlink(board, dir() / "link.emp");
  fs::create_symlink(dir() / "gone.emp", dir() / "dangling.emp");
  const std::pair<fs::path, bool> cases[] = {
      {board, true},
      {dir() / "link.emp", true},
      {dir(), true},
      {dir() / "missing.emp", false},
      {dir() / "dangling.emp", false},
      {board / "below-a-file", false},
      {"", false},
      {board.string() + std::string(1, '\0') + "x", false},  // not cut short at the NUL
  };
  // A dangling link, an empty path and a path below a regular file all answer false rather than an
  // error; a path holding a NUL must not be cut short at the NUL and match the real file.
  for (const auto& [path, expected] : cases) EXPECT_EQ(lib_.ok("fs_path_exists", {{"path", path}}), expected) << path;
}

// File times come from the kernel's coarse clock: a write after it has moved
// on gets times of its own on any kernel.
void wait_for_next_coarse_tick() {
  // Busy-waits until either field of the coarse realtime clock differs from its first reading.
  timespec start{}, now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  do ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
}

// A stamp changes with every write of the file, also one that keeps its length
// and puts its modification time back, and reads as null once it is gone.
TEST_F(ReadCommands, FileStampChangesWithEveryWrite) {
  fs::path project = file("board.cvproj", "{\"a\":1}");
  const json first = lib_.ok("fs_file_stamp", {{"path", project}});
  ASSERT_TRUE(first.is_string());
  EXPECT_EQ(lib_.ok("fs_file_stamp", {{"path", project}}), first);  // unchanged

  struct stat before {};
  ASSERT_EQ(::stat(project.c_str(), &before), 0);
  // Waiting for a new tick gives the rewrite its own times, so it can be told apart from the first
  // stamp.
  wait_for_next_coarse_tick();
  {
    // Opening in and out mode leaves the length as it was, and the new text has the old length.
    std::ofstream same_length(project, std::ios::in | std::ios::out | std::ios::binary);
    same_length << "{\"a\":2}";
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Puts the access and modification times back to their earlier values, so size and mtime both
  // match the first stamp, and the stamp must still differ.
  ASSERT_EQ(::utimensat(AT_FDCWD, project.c_str(), times, 0), 0);
  const json rewritten = lib_.ok("fs_file_stamp", {{"path", project}});
  EXPECT_NE(rewritten, first);

  wait_for_next_coarse_tick();
  {
    std::ofstream longer(project, std::ios::app | std::ios::binary);
    longer << " ";
  }
  const json grown = lib_.ok("fs_file_stamp", {{"path", project}});
  EXPECT_NE(grown, rewritten);

  wait_for_next_coarse_tick();
  // The new content equals the text after the append, so only the replacement itself can change
  // the stamp.
  ASSERT_TRUE(lib_.call("fs_write_text_file", {{"path", project}, {"content", "{\"a\":2} "}}).ok);
  EXPECT_NE(lib_.ok("fs_file_stamp", {{"path", project}}), grown);  // replaced, same content

  fs::remove(project);
  EXPECT_EQ(lib_.ok("fs_file_stamp", {{"path", project}}), json(nullptr));
  // A path below a name that no longer exists also answers null rather than an error.
  EXPECT_EQ(lib_.ok("fs_file_stamp", {{"path", project / "below"}}), json(nullptr));
}

TEST_F(ReadCommands, ListFolderFilesNamesTheFilesOfOneExtension) {
  file("board.emn", "x");
  file("library.emp", "x");
  file("OTHER.EMP", "x");
  file("notes.emp.txt", "x");
  file(".emp", "x");  // a hidden file with no stem
  fs::create_directories(dir() / "folder.emp");
  fs::create_symlink(dir() / "library.emp", dir() / "link.emp");
  fs::create_symlink(dir() / "gone.emp", dir() / "dangling.emp");
  // Matching ignores letter case and looks only at the last extension. The hidden .emp file, the
  // folder and the dangling link are left out, the link to a file counts, and names come back in
  // byte order, with uppercase first.
  EXPECT_EQ(lib_.ok("fs_list_folder_files", {{"path", dir()}, {"extension", "emp"}}),
            json::array({"OTHER.EMP", "library.emp", "link.emp"}));
  EXPECT_EQ(lib_.ok("fs_list_folder_files", {{"path", dir()}, {"extension", "cvproj"}}), json::array());
  EXPECT_EQ(lib_.error("fs_list_folder_files", {{"path", dir() / "missing"}, {"extension", "emp"}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(lib_.error("fs_list_folder_files", {{"path", dir() / "board.emn"}, {"extension", "emp"}}),
            "Not a directory (os error 20)");
}

TEST_F(ReadCommands, InaccessiblePathIsFalseAndUnreadableFileFails) {
  fs::path closed = dir() / "closed";
  fs::create_directories(closed);
  write_text(closed / "board.emp", "x");
  fs::path locked = file("locked.emn", "x");
  open_for_others(dir());
  // At 0700 the closed folder cannot be entered by others, so the exists check on a file inside
  // must answer false instead of failing; the locked file at 0600 cannot be read by them.
  fs::permissions(closed, fs::perms(0700));
  fs::permissions(locked, fs::perms(0600));
  auto answers =
      run_invoke_unprivileged(dir(), {{{"cmd", "fs_path_exists"}, {"args", {{"path", closed / "board.emp"}}}},
                                      {{"cmd", "fs_read_text_file"}, {"args", {{"path", locked}}}}});
  ASSERT_EQ(answers.size(), 2u);
  // Without root the driver keeps the owner's user, and where the first check still succeeds the
  // permissions are not in force, so the test is skipped.
  if (::geteuid() != 0 && answers[0] == json({{"ok", true}})) GTEST_SKIP() << "permissions do not apply here";
  EXPECT_EQ(answers[0], json({{"ok", false}}));
  EXPECT_EQ(answers[1], json({{"error", "Permission denied (os error 13)"}}));
}

}  // namespace
}  // namespace corvadel::testing
