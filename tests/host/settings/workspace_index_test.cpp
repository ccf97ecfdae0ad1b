/*
 * Tests the workspace project index: its exact JSON text, which texts parse, how the recency key
 * is read from time texts, and how touch, update and remove read the index file, change it and
 * write it back. Each test that uses files first creates a TempHome, so the index and settings
 * files live in a throwaway settings folder. Touch sorts entries by recency key from newest to
 * oldest and cuts the list. Metadata updates append new paths at the end without sorting.
 * Unreadable files are moved aside before the first write, and failed writes leave the old file in
 * place.
 */
#include "settings/workspace_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json_util.h"
#include "data_test_support.h"
#include "settings/settings.h"
#include "test_support.h"

namespace corvadel::settings {
namespace {

using testing::read_text;
using testing::TempHome;
using testing::write_text;

// Derives the name from the path with project_file_name, as the index code does for new entries,
// so expected entries compare equal field by field; both times are kept as raw text.
WorkspaceProjectEntry entry(std::string path, std::optional<std::string> opened, std::optional<std::string> saved) {
  WorkspaceProjectEntry e;
  e.path = path;
  e.name = project_file_name(path);
  e.lastOpenedAt = std::move(opened);
  e.lastSavedAt = std::move(saved);
  return e;
}

// Reduces entries to their paths so a whole ordering can be checked in one comparison.
std::vector<std::string> paths(const std::vector<WorkspaceProjectEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

// Keys come in the fixed order path, name, lastOpenedAt, lastSavedAt, sourceFormat, notes, tags.
// Absent optionals are written as null rather than left out, and indentation is two spaces per
// level.
TEST(WorkspaceIndex, TextFormHasEveryKeyInOrder) {
  WorkspaceIndex index;
  index.projects.push_back(entry("/p/a.cvproj", "1", std::nullopt));
  index.projects[0].tags = {"x"};
  EXPECT_EQ(workspace_index_to_text(index),
            "{\n"
            "  \"projects\": [\n"
            "    {\n"
            "      \"path\": \"/p/a.cvproj\",\n"
            "      \"name\": \"a.cvproj\",\n"
            "      \"lastOpenedAt\": \"1\",\n"
            "      \"lastSavedAt\": null,\n"
            "      \"sourceFormat\": null,\n"
            "      \"notes\": null,\n"
            "      \"tags\": [\n"
            "        \"x\"\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty index still writes the projects key with an empty array, and the text ends without a
  // trailing newline.
  EXPECT_EQ(workspace_index_to_text(WorkspaceIndex{}), "{\n  \"projects\": []\n}");
}

// Unknown keys and nulls in optional text fields are accepted, while path and name are required,
// tags must be a list of strings and never null, times must be strings, and a repeated key rejects
// the whole text.
TEST(WorkspaceIndex, ParsingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool parses;
  } cases[] = {
      {"empty object", "{}", true},
      {"only required keys", R"({"projects":[{"path":"a","name":"b"}]})", true},
      {"nulls and unknown keys",
       R"({"v":2,"projects":[{"path":"a","name":"b","notes":null,"lastSavedAt":null,"x":1}]})", true},
      {"missing name", R"({"projects":[{"path":"a"}]})", false},
      {"tags null", R"({"projects":[{"path":"a","name":"b","tags":null}]})", false},
      {"tag not a string", R"({"projects":[{"path":"a","name":"b","tags":[1]}]})", false},
      {"time of the wrong type", R"({"projects":[{"path":"a","name":"b","lastOpenedAt":5}]})", false},
      {"projects not a list", R"({"projects":{}})", false},
      {"duplicate key", R"({"projects":[{"path":"a","path":"b","name":"c"}]})", false},
      {"not JSON", "projects", false},
      {"not an object", "[]", false},
  };
  // Only success or failure is checked; a failed parse returns an empty optional rather than
  // throwing.
  for (const auto& c : cases) EXPECT_EQ(parse_workspace_index_text(c.text).has_value(), c.parses) << c.name;
}

// A recency text is an optional single plus sign followed by digits, where leading zeros are
// allowed. A minus sign, a space, a second sign, any trailing letter or an empty text reads as key
// 0, so that entry sorts as the oldest.
TEST(WorkspaceIndex, RecencyKeyTexts) {
  struct Case {
    const char* text;
    std::uint64_t key;
  } cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"-5", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"12a", 0},
      {" 1", 0},
      {"++1", 0},
      {"1700000000000", 1700000000000},
  };
  for (const auto& c : cases) EXPECT_TRUE(parse_recency_text(c.text) == c.key) << c.text;

  // 2^128 - 1 has 39 digits and is the largest key; one more is beyond 128 bits.
  RecencyKey max = ~static_cast<RecencyKey>(0);
  EXPECT_TRUE(parse_recency_text("340282366920938463463374607431768211455") == max);
  // One past the largest value reads as 0 instead of wrapping around or clamping, so an
  // overflowing time sorts together with missing times.
  EXPECT_TRUE(parse_recency_text("340282366920938463463374607431768211456") == 0);
  EXPECT_TRUE(parse_recency_text("1234567890123456789012345678901234567890") == 0);
  // Larger than 64 bits still orders correctly.
  EXPECT_TRUE(parse_recency_text("100000000000000000000") > parse_recency_text("99999999999999999999"));

  // The save time wins whenever present, even an unreadable one.
  EXPECT_TRUE(recency_key(entry("a", "500", "100")) == 100);
  // Opened at 500 but with an unreadable save text gives 0, not 500, so this entry sorts below one
  // that was only opened.
  EXPECT_TRUE(recency_key(entry("a", "500", "x")) == 0);
  EXPECT_TRUE(recency_key(entry("a", "500", std::nullopt)) == 500);
  // With neither time present the key is 0.
  EXPECT_TRUE(recency_key(entry("a", std::nullopt, std::nullopt)) == 0);
}

// Keys before the touch are old-save 1000 (its save time wins over the huge open time), tie-b
// 2000, hour-ago 3000, tie-a 2000 and x 10.
TEST(WorkspaceIndex, TouchAppendsSortsStablyAndMatchesPathsExactly) {
  TempHome home;
  std::string now = current_unix_ms_string();
  WorkspaceIndex index;
  // Saved yesterday, opened just now: sorts by its save time.
  index.projects.push_back(entry("/p/old-save.cvproj", "99999999999999", "1000"));
  index.projects.push_back(entry("/p/tie-b.cvproj", "2000", std::nullopt));
  index.projects.push_back(entry("/p/hour-ago.cvproj", std::nullopt, "3000"));
  index.projects.push_back(entry("/p/tie-a.cvproj", "2000", std::nullopt));
  index.projects.push_back(entry("/p/x.cvproj", "10", std::nullopt));
  ASSERT_TRUE(write_workspace_index(index).ok());

  // Touching x sets its open time to the current millisecond, around 1.7e12, which beats 3000. The
  // sort is descending and stable, so tie-b stays ahead of tie-a as in the file, and old-save with
  // 1000 comes last.
  auto touched = touch_workspace_project("/p/x.cvproj", WorkspaceProjectTouchReason::Opened);
  ASSERT_TRUE(touched.ok()) << touched.error();
  EXPECT_EQ(paths(*touched), (std::vector<std::string>{"/p/x.cvproj", "/p/hour-ago.cvproj", "/p/tie-b.cvproj",
                                                       "/p/tie-a.cvproj", "/p/old-save.cvproj"}));
  // Comparing as text works because both are 13-digit millisecond strings, as the TimeText test
  // checks.
  EXPECT_GE((*touched)[0].lastOpenedAt.value(), now);
  // The returned list is exactly what was written, so the next read yields the same entries.
  EXPECT_EQ(read_workspace_index(), *touched);

  // Another letter case names another file where the file system keeps case.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The earlier sleep gives X a later millisecond than x, so the new entry sorts first and x
  // second, and the list grows to six.
  auto other = touch_workspace_project("/p/X.cvproj", WorkspaceProjectTouchReason::Opened);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(paths(*other), (std::vector<std::string>{"/p/X.cvproj", "/p/x.cvproj", "/p/hour-ago.cvproj",
                                                     "/p/tie-b.cvproj", "/p/tie-a.cvproj", "/p/old-save.cvproj"}));
  // Removing X brings the list back to the five entries from before.
  ASSERT_TRUE(remove_workspace_project("/p/X.cvproj").ok());

  // Within the same millisecond the two touches tie and the older entry stays first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The path is trimmed before it is stored or matched. A Saved touch sets only lastSavedAt and
  // leaves lastOpenedAt absent, and a new entry starts with no tags.
  auto added = touch_workspace_project("  /p/new.cvproj ", WorkspaceProjectTouchReason::Saved);
  ASSERT_TRUE(added.ok());
  const auto& first = added->front();
  EXPECT_EQ(first.path, "/p/new.cvproj");
  EXPECT_FALSE(first.lastOpenedAt.has_value());
  EXPECT_TRUE(first.lastSavedAt.has_value());
  EXPECT_TRUE(first.tags.empty());
}

// The 200 entries have keys 1000 to 1199. The new entry's current-time key puts it first, making
// 201 entries; the list is then cut back to 200 by dropping the last one, /p/0 with key 1000.
TEST(WorkspaceIndex, TouchCutsToTwoHundredDroppingTheOldest) {
  TempHome home;
  WorkspaceIndex index;
  for (int i = 0; i < 200; ++i)
    index.projects.push_back(entry("/p/" + std::to_string(i), std::to_string(1000 + i), {}));
  ASSERT_TRUE(write_workspace_index(index).ok());
  auto touched = touch_workspace_project("/p/new", WorkspaceProjectTouchReason::Opened);
  ASSERT_TRUE(touched.ok());
  ASSERT_EQ(touched->size(), 200u);
  EXPECT_EQ(touched->front().path, "/p/new");
  EXPECT_EQ(touched->back().path, "/p/1");  // "/p/0" had the smallest key
}

// These updates trim values, and a value that is blank after trimming becomes absent. A path not
// yet in the index is appended at the end with no sorting and no cut, even at 200 entries.
TEST(WorkspaceIndex, UpdatesCleanValuesAppendWithoutSortAndNeverCut) {
  TempHome home;
  WorkspaceIndex index;
  for (int i = 0; i < 200; ++i) index.projects.push_back(entry("/p/" + std::to_string(i), std::to_string(i), {}));
  ASSERT_TRUE(write_workspace_index(index).ok());

  // The tags are trimmed and the blank ones dropped. Of the five tags, the empty one and the last
  // one go, and the repeated a is kept, leaving a, b, a. The notes text of two spaces becomes
  // absent.
  auto updated = update_workspace_project_metadata("/p/new", std::string(" IDF "), std::string("  "),
                                                   {" a ", "", "b", "a", "\xe2\x80\x83"});
  ASSERT_TRUE(updated.ok());
  ASSERT_EQ(updated->size(), 201u);
  const auto& added = updated->back();
  EXPECT_EQ(added.path, "/p/new");
  EXPECT_EQ(added.name, "new");
  EXPECT_EQ(added.tags, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(added.sourceFormat, "IDF");
  EXPECT_FALSE(added.notes.has_value());
  EXPECT_FALSE(added.lastOpenedAt.has_value());

  // Clearing the source format touches only that field; the tags, the position and the count stay
  // as they were.
  auto format = update_workspace_project_source_format("/p/new", std::nullopt);
  ASSERT_TRUE(format.ok());
  EXPECT_FALSE(format->back().sourceFormat.has_value());
  EXPECT_EQ(format->back().tags, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(format->size(), 201u);

  // An existing entry keeps its place and its times while its notes change.
  auto noted = update_workspace_project_metadata("/p/0", std::nullopt, std::string("kept"), {});
  ASSERT_TRUE(noted.ok());
  EXPECT_EQ((*noted)[0].notes, "kept");
  EXPECT_EQ((*noted)[0].lastOpenedAt, "0");
}

// Each of the three calls trims the path first and refuses a blank one with the same message.
TEST(WorkspaceIndex, BlankPathsAreRefusedWithoutWriting) {
  TempHome home;
  for (const char* path : {"", "   ", "\t\n"}) {
    auto a = touch_workspace_project(path, WorkspaceProjectTouchReason::Opened);
    auto b = update_workspace_project_metadata(path, std::nullopt, std::nullopt, {});
    auto c = update_workspace_project_source_format(path, std::nullopt);
    for (const auto* r : {&a, &b, &c}) {
      ASSERT_FALSE(r->ok());
      EXPECT_EQ(r->error(), "Project path cannot be empty");
    }
  }
  // A refusal happens before anything is written, so no index file is created.
  EXPECT_FALSE(std::filesystem::exists(workspace_index_path()));
}

// The active path /p/A.cvproj differs from /p/a.cvproj only in letter case. Removing an entry
// clears the active project only when the removed path matches it under the folder's case rule.
TEST(WorkspaceIndex, RemoveClearsTheActiveProjectOnlyWhenItMatches) {
  TempHome home;
  WorkspaceIndex index;
  index.projects = {entry("/p/a.cvproj", "1", {}), entry("/p/b.cvproj", "2", {}), entry("/p/A.cvproj", "3", {})};
  ASSERT_TRUE(write_workspace_index(index).ok());
  AppSettings s;
  s.active_project_path = "/p/A.cvproj";
  s.recent_projects.push_back({"/p/a.cvproj", "a.cvproj", "1"});
  ASSERT_TRUE(write_settings(s).ok());

  auto removed = remove_workspace_project("/p/b.cvproj");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(paths(*removed), (std::vector<std::string>{"/p/a.cvproj", "/p/A.cvproj"}));
  EXPECT_EQ(read_settings().active_project_path, "/p/A.cvproj");

  // /p/a.cvproj is not the active /p/A.cvproj where the file system keeps case.
  removed = remove_workspace_project("/p/a.cvproj");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(paths(*removed), (std::vector<std::string>{"/p/A.cvproj"}));
  EXPECT_EQ(read_settings().active_project_path, "/p/A.cvproj");
  removed = remove_workspace_project("/p/A.cvproj");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->empty());
  EXPECT_FALSE(read_settings().active_project_path.has_value());
  // Removing from the index does not touch the settings' recent list.
  EXPECT_EQ(read_settings().recent_projects.size(), 1u);

  // An empty path is not refused; it rewrites the index unchanged.
  ASSERT_TRUE(touch_workspace_project("/p/c.cvproj", WorkspaceProjectTouchReason::Opened).ok());
  std::string before = read_text(workspace_index_path());
  // An empty path matches no entry, yet the list is still written back, with the same bytes as
  // before.
  auto none = remove_workspace_project("");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->size(), 1u);
  EXPECT_EQ(read_text(workspace_index_path()), before);
}

// A truncated file reads as an empty index instead of an error.
TEST(WorkspaceIndex, AnUnreadableFileIsKeptBesideBeforeTheFirstWrite) {
  TempHome home;
  const std::string damaged = "{\"projects\": [ {\"path\": \"/p/a.cvproj\"";
  write_text(workspace_index_path(), damaged);
  EXPECT_TRUE(read_workspace_index().empty());

  // The first write renames the damaged file with the workspace.projects.json.unreadable- prefix,
  // keeping its bytes unchanged, and then writes a fresh index.
  ASSERT_TRUE(touch_workspace_project("/p/b.cvproj", WorkspaceProjectTouchReason::Opened).ok());
  std::vector<std::filesystem::path> kept;
  for (const auto& e : std::filesystem::directory_iterator(home.settings_dir()))
    if (e.path().filename().string().rfind("workspace.projects.json.unreadable-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), damaged);
  // The damaged content is not merged in, so only the touched entry is left.
  EXPECT_EQ(read_workspace_index().size(), 1u);

  // A readable file is simply replaced.
  ASSERT_TRUE(touch_workspace_project("/p/c.cvproj", WorkspaceProjectTouchReason::Opened).ok());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.settings_dir())) ++files;
  // The two files are the new index and the single kept copy; no further copy is made once the
  // file reads fine.
  EXPECT_EQ(files, 2u);
}

// The settings folder is made read-only (0555) and the commands run as another user through the
// command host. open_for_others lets that user reach the home folder.
TEST(WorkspaceIndex, AnUnwritableFolderAnswersTheSystemTextAndKeepsTheFile) {
  TempHome home;
  testing::open_for_others(home.home());
  write_text(workspace_index_path(), "{\"projects\":[{\"path\":\"/p/a.cvproj\",\"name\":\"a.cvproj\"}]}");
  std::filesystem::permissions(home.settings_dir(), std::filesystem::perms(0555));
  auto answers = testing::run_invoke_unprivileged(
      home.home(), {{{"cmd", "workspace_touch_project"}, {"args", {{"path", "/p/b.cvproj"}, {"reason", "saved"}}}},
                    {{"cmd", "workspace_list_projects"}}});
  ASSERT_EQ(answers.size(), 2u);
  // The failed touch answers with the operating system's error text instead of a message of its
  // own.
  EXPECT_EQ(answers[0], nlohmann::json({{"error", "Permission denied (os error 13)"}}));
  ASSERT_EQ(answers[1]["ok"].size(), 1u);
  // The failed write left the earlier file in place, so listing still returns its single entry.
  EXPECT_EQ(answers[1]["ok"][0]["path"], "/p/a.cvproj");
}

}  // namespace
}  // namespace corvadel::settings
