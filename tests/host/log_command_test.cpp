/*
 * Tests the fs_append_log and fs_append_log_lines commands through run_invoke, which sends each
 * request to the command driver under the given home folder and returns one JSON answer per
 * request. Lines go to corvadel.log in the database folder, by default home/.corvadel, each
 * written as "[13 digits] [level] message". A batch is checked whole before any of it is written,
 * and a failing request does not stop the ones after it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

namespace corvadel::testing {
namespace {

TEST(LogCommand, AppendsLinesToTheDatabaseFolder) {
  TempDir home;
  // The third request has no message; its refusal comes back as an answer, and the two lines
  // before it are still written.
  auto answers =
      run_invoke(home.path(), {
                                  {{"cmd", "fs_append_log"}, {"args", {{"level", "info"}, {"message", "x"}}}},
                                  {{"cmd", "fs_append_log"}, {"args", {{"level", ""}, {"message", "a\nb"}}}},
                                  {{"cmd", "fs_append_log"}, {"args", {{"level", "error"}}}},
                              });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(answers[1], nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(answers[2]["error"],
            "invalid args `message` for command `fs_append_log`: command fs_append_log missing required key message");

  // The folder did not exist: it is created, and the level and message are written unchanged.
  std::string log = read_text(home.path() / ".corvadel" / "corvadel.log");
  // The empty level is written as "[]", and the newline inside "a\nb" goes out raw, so that one
  // message spans two lines of the file.
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\[\d{13}\] \[info\] x\n\[\d{13}\] \[\] a\nb\n)"))) << log;
}

TEST(LogCommand, AppendsSeveralLinesInOrder) {
  TempDir home;
  auto answers = run_invoke(
      home.path(),
      {
          {{"cmd", "fs_append_log_lines"},
           {"args", {{"lines", {{{"level", "info"}, {"message", "one"}}, {{"level", "error"}, {"message", "two"}}}}}}},
          {{"cmd", "fs_append_log_lines"}, {"args", {{"lines", nlohmann::json::array()}}}},
          {{"cmd", "fs_append_log_lines"},
           {"args", {{"lines", {{{"level", "info"}, {"message", "kept out"}}, {{"level", "info"}}}}}}},
          {{"cmd", "fs_append_log_lines"}, {"args", {{"lines", "one"}}}},
          {{"cmd", "fs_append_log"}, {"args", {{"level", "info"}, {"message", "three"}}}},
      });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], nlohmann::json({{"ok", nullptr}}));
  // An empty batch is accepted and writes nothing.
  EXPECT_EQ(answers[1], nlohmann::json({{"ok", nullptr}}));
  // A bad record refuses the whole batch: none of its lines is written.
  EXPECT_EQ(
      answers[2]["error"],
      "invalid args `lines` for command `fs_append_log_lines`: line 1 is not a {level, message} record of strings");
  // A lines value that is a string rather than an array is refused too.
  EXPECT_TRUE(answers[3].contains("error"));
  std::string log = read_text(home.path() / ".corvadel" / "corvadel.log");
  // The \1 back-reference requires both lines of one batch to share a single timestamp; the later
  // single command matches its own.
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\[(\d{13})\] \[info\] one\n\[\1\] \[error\] two\n\[\d{13}\] \[info\] three\n)")))
      << log;
}

TEST(LogCommand, FollowsAChangedDatabaseFolder) {
  TempDir home;
  TempDir data;
  // database_path points into another folder, and the log follows it to that folder, beside
  // lib.db.
  write_text(home.path() / ".corvadel" / "settings.json",
             nlohmann::json({{"database_path", (data.path() / "lib.db").string()}}).dump());
  auto answer = invoke_one(home.path(), {{"cmd", "fs_append_log"}, {"args", {{"level", "info"}, {"message", "m"}}}});
  EXPECT_EQ(answer, nlohmann::json({{"ok", nullptr}}));
  EXPECT_NE(read_text(data.path() / "corvadel.log").find("] [info] m\n"), std::string::npos);
  // Nothing lands in the default folder once the setting moves it.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".corvadel" / "corvadel.log"));
}

TEST(LogCommand, ReportsAnUnwritableFolder) {
  TempDir home;
  // The home folder gets every permission, and .corvadel only read and search, so corvadel.log
  // cannot be created there and the append must fail with EACCES.
  std::filesystem::permissions(home.path(), std::filesystem::perms::all, std::filesystem::perm_options::replace);
  std::filesystem::create_directories(home.path() / ".corvadel");
  std::filesystem::permissions(home.path() / ".corvadel",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  auto answer =
      run_invoke(home.path(), {{{"cmd", "fs_append_log"}, {"args", {{"level", "info"}, {"message", "m"}}}}}, true);
  EXPECT_EQ(answer.at(0)["error"], "Permission denied (os error 13)");
}

TEST(Driver, AnswersUnknownCommandsAndBadLines) {
  TempDir home;
  // An unknown command gets an exact error text; a request with no cmd key only has to yield some
  // error, and each still gets its answer.
  auto answers = run_invoke(home.path(), {{{"cmd", "nope"}}, {{"nocmd", 1}}});
  EXPECT_EQ(answers[0], nlohmann::json({{"error", "Command nope not found"}}));
  EXPECT_TRUE(answers[1].contains("error"));
}

}  // namespace
}  // namespace corvadel::testing
