/*
 * Tests settings.json. Without a file, reads give defaults, and a bad file also reads as defaults
 * and is kept beside the new one on the next write. It also covers the exact text form and parse
 * rules, how the database folder comes from the stored path, project file names and path
 * normalisation. The rest covers the capped recent list, the active project and same_project_path,
 * which folds ASCII letter case only where a folder ignores case. A TempHome redirects the
 * settings folder wherever files are used.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "test_support.h"

namespace corvadel::settings {
namespace {

using testing::read_text;
using testing::TempHome;
using testing::write_text;

// With no file, the database folder falls back to the settings folder itself.
TEST(SettingsFile, DefaultsWithoutAFileAndFirstWriteHasEveryKey) {
  TempHome home;
  EXPECT_EQ(settings_dir(), home.settings_dir());
  EXPECT_EQ(get_configured_db_dir(), home.settings_dir());
  EXPECT_FALSE(get_active_project_path().has_value());
  EXPECT_TRUE(read_settings().recent_projects.empty());

  // Writing the defaults puts all three keys in the file, with null for the unset paths.
  ASSERT_TRUE(write_settings(AppSettings{}).ok());
  EXPECT_EQ(read_text(home.settings_dir() / "settings.json"),
            "{\n  \"database_path\": null,\n  \"active_project_path\": null,\n  \"recent_projects\": []\n}");
}

TEST(SettingsFile, TextForm) {
  AppSettings s;
  s.database_path = "/data";
  s.recent_projects.push_back({"/p/a.cvproj", "a.cvproj", "1700000000000"});
  // Recent entries carry only path, name and lastOpenedAt, fewer keys than workspace index
  // entries.
  EXPECT_EQ(settings_to_text(s),
            "{\n"
            "  \"database_path\": \"/data\",\n"
            "  \"active_project_path\": null,\n"
            "  \"recent_projects\": [\n"
            "    {\n"
            "      \"path\": \"/p/a.cvproj\",\n"
            "      \"name\": \"a.cvproj\",\n"
            "      \"lastOpenedAt\": \"1700000000000\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// Unlike workspace index entries, a recent entry needs lastOpenedAt as a string. Text that is not
// valid UTF-8 fails to parse like any other bad input.
TEST(SettingsFile, ParsingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool parses;
  } cases[] = {
      {"empty object", "{}", true},
      {"unknown keys skipped at every level",
       R"({"x":1,"recent_projects":[{"path":"a","name":"b","lastOpenedAt":"1","extra":true}]})", true},
      {"null paths", R"({"database_path":null,"active_project_path":null})", true},
      {"entry without lastOpenedAt", R"({"recent_projects":[{"path":"a","name":"b"}]})", false},
      {"entry value of the wrong type", R"({"recent_projects":[{"path":"a","name":"b","lastOpenedAt":1}]})", false},
      {"path of the wrong type", R"({"database_path":5})", false},
      {"duplicate key", R"({"database_path":"a","database_path":"b"})", false},
      {"not an object", "[]", false},
      {"not JSON", "{", false},
      {"not UTF-8", "{\"database_path\":\"\xff\"}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_settings_text(c.text).has_value(), c.parses) << c.name;
}

// The bad entry lacks name and lastOpenedAt, so the whole file reads as defaults and its
// database_path of /data is ignored.
TEST(SettingsFile, BadFileReadsAsDefaultsAndIsKeptOnWrite) {
  TempHome home;
  const std::string bad = R"({"database_path":"/data","recent_projects":[{"path":"a"}]})";
  write_text(home.settings_dir() / "settings.json", bad);
  EXPECT_EQ(get_configured_db_dir(), home.settings_dir());

  // This write keeps the bad bytes under a settings.json.unreadable- name and then stores the new
  // active path.
  ASSERT_TRUE(set_active_project_path(std::string("/p/x.cvproj")).ok());
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.settings_dir())) {
    std::string name = e.path().filename().string();
    if (name.starts_with("settings.json.unreadable-")) {
      ++kept;
      EXPECT_EQ(read_text(e.path()), bad);
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(get_active_project_path().value_or(""), "/p/x.cvproj");
}

// A stored path whose last part has the extension .db, in any letter case, names a database file,
// so its parent folder is used; lib.db alone has an empty parent. The name .db has no extension,
// .dbx is not .db, a trailing slash is ignored, and spaces are not trimmed.
TEST(SettingsFile, DatabaseFolderRules) {
  struct Case {
    const char* stored;
    const char* folder;
  } cases[] = {
      {"/data/corvadel.db", "/data"},     {"/data/lib.DB", "/data"},
      {"/data/lib", "/data/lib"},         {"lib.db", ""},
      {"/data/.db", "/data/.db"},         {" /data ", " /data "},
      {"/data/lib.db/", "/data"},         {"/data/a.b.db", "/data"},
      {"/data/lib.dbx", "/data/lib.dbx"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_db_dir(c.stored).string(), c.folder) << c.stored;

  TempHome home;
  // An empty database_path falls back to the settings folder.
  write_text(home.settings_dir() / "settings.json", R"({"database_path":""})");
  EXPECT_EQ(get_configured_db_dir(), home.settings_dir());
  write_text(home.settings_dir() / "settings.json", R"({"database_path":"/data/lib.db"})");
  EXPECT_EQ(get_configured_db_dir(), "/data");
}

// The name is the last non-empty path part. When there is none, as for an empty path, the root or
// a.., project.cvproj is used.
TEST(SettingsFile, ProjectFileName) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/p/a.cvproj", "a.cvproj"}, {"a/b/", "b"},
      {"", "project.cvproj"},      {"/", "project.cvproj"},
      {"a/..", "project.cvproj"},  {"x.cvproj", "x.cvproj"},
  };
  for (const auto& c : cases) EXPECT_EQ(project_file_name(c.path), c.name) << c.path;
}

// Surrounding whitespace is trimmed, including the non-ASCII character at the end. An existing
// file is canonicalised, which drops the dot part, while a missing file keeps its trimmed text and
// a blank path becomes empty.
TEST(SettingsFile, ProjectPathNormalisation) {
  TempHome home;
  std::filesystem::create_directories(home.home() / "p");
  write_text(home.home() / "p" / "a.cvproj", "{}");
  std::string canonical = std::filesystem::canonical(home.home() / "p" / "a.cvproj").string();
  EXPECT_EQ(normalize_project_path("  " + (home.home() / "p" / "." / "a.cvproj").string() + "\u3000\n"), canonical);
  EXPECT_EQ(normalize_project_path("  /no/such/file.cvproj "), "/no/such/file.cvproj");
  EXPECT_EQ(normalize_project_path(" \t "), "");
}

// Touching moves a path to the front instead of adding a duplicate.
TEST(SettingsFile, RecentProjects) {
  TempHome home;
  ASSERT_TRUE(touch_recent_project("/p/a.cvproj").ok());
  ASSERT_TRUE(touch_recent_project("/p/b.cvproj").ok());
  auto list = touch_recent_project("/p/a.cvproj");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, "/p/a.cvproj");
  EXPECT_EQ((*list)[1].path, "/p/b.cvproj");

  // Two files that differ in letter case on a file system that keeps case.
  std::filesystem::create_directories(home.home() / "work");
  write_text(home.home() / "work/Board.cvproj", "{}");
  write_text(home.home() / "work/board.cvproj", "{}");
  // Both files exist in a folder of the real case-keeping file system, so they stay two entries,
  // making four.
  ASSERT_TRUE(touch_recent_project((home.home() / "work/Board.cvproj").string()).ok());
  list = touch_recent_project((home.home() / "work/board.cvproj").string());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].name, "board.cvproj");
  EXPECT_EQ((*list)[1].name, "Board.cvproj");

  // After 25 more touches the newest is /q/24 and the oldest kept is /q/5, which is 20 entries;
  // /q/0 to /q/4 and the four earlier paths are dropped.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(touch_recent_project("/q/" + std::to_string(i) + ".cvproj").ok());
  auto all = read_settings().recent_projects;
  ASSERT_EQ(all.size(), kMaxRecentProjects);
  EXPECT_EQ(all.front().path, "/q/24.cvproj");
  EXPECT_EQ(all.back().path, "/q/5.cvproj");
}

TEST(SettingsFile, ActiveProject) {
  TempHome home;
  // The path is trimmed, a blank one clears the active project, and the call returns what was
  // stored.
  EXPECT_FALSE(set_active_project_path(std::string("   ")).value().has_value());
  EXPECT_EQ(set_active_project_path(std::string(" /p/x.cvproj ")).value().value_or(""), "/p/x.cvproj");
  EXPECT_EQ(get_active_project_path().value_or(""), "/p/x.cvproj");
  EXPECT_FALSE(set_active_project_path(std::nullopt).value().has_value());
  EXPECT_FALSE(get_active_project_path().has_value());
}

// same_project_path gets a predicate that says whether a folder ignores case. Letters fold only in
// ASCII, and only when that predicate holds for the folder holding the first differing part. A
// trailing slash or a longer name never counts as the same path.
TEST(SettingsFile, SamePathFoldsAsciiCaseOnlyWhereTheFolderIgnoresIt) {
  // Which folders ignore case, as a FAT stick mounted at <tmp>/media/stick would.
  testing::TempDir root;
  const std::string media = (root.path() / "media").string();
  std::filesystem::create_directories(root.path() / "media/stick/Sub");
  // Holds for the stick folder and everything below it, but not for media itself.
  auto stick = [&](const std::filesystem::path& dir) { return dir.string().rfind(media + "/stick", 0) == 0; };
  struct Case {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"/p/a.cvproj", "/p/a.cvproj", true},
      {"work/Board.cvproj", "work/board.cvproj", false},
      {"/p/A.cvproj", "/p/a.cvproj", false},
      {media + "/stick/A.cvproj", media + "/stick/a.cvproj", true},
      {media + "/stick/Sub/A.cvproj", media + "/stick/sub/a.cvproj", true},
      // The folder holding the differing name decides, not the file's own.
      {media + "/Stick/a.cvproj", media + "/stick/a.cvproj", false},
      {media + "/stick/\xC3\x84", media + "/stick/\xC3\xA4", false},
      {media + "/stick/a", media + "/stick/a/", false},
      {media + "/stick/ab", media + "/stick/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_project_path(c.a, c.b, stick), c.same) << c.a << " " << c.b;

  // A gone folder is judged by the nearest one that exists.
  std::vector<std::string> asked;
  // Records every folder it is asked about and answers that case is ignored.
  auto record = [&](const std::filesystem::path& dir) {
    asked.push_back(dir.string());
    return true;
  };
  EXPECT_TRUE(same_project_path("/no/such/folder/A.cvproj", "/no/such/folder/a.cvproj", record));
  // Only one folder is asked about, the root, which is the nearest existing folder above the
  // missing ones.
  EXPECT_EQ(asked, std::vector<std::string>{"/"});
}

// Checks the real folder_ignores_case, which is the default used by same_project_path, on this
// machine's temporary file system.
TEST(SettingsFile, TheFileSystemTellsWhetherAFolderIgnoresCase) {
  TempHome home;
  auto dir = home.home() / "work";
  std::filesystem::create_directories(dir);
  // An empty folder of this machine's file system, then one holding names.
  EXPECT_FALSE(folder_ignores_case(dir));
  write_text(dir / "Board.cvproj", "{}");
  EXPECT_FALSE(folder_ignores_case(dir));
  EXPECT_FALSE(same_project_path((dir / "Board.cvproj").string(), (dir / "board.cvproj").string()));
  EXPECT_TRUE(same_project_path((dir / "Board.cvproj").string(), (dir / "Board.cvproj").string()));
}

// Thirteen digits with no leading zero is a millisecond Unix time, so these texts compare
// correctly as strings.
TEST(SettingsFile, TimeText) {
  std::string t = current_unix_ms_string();
  EXPECT_EQ(t.size(), 13u);
  EXPECT_NE(t.front(), '0');
}

}  // namespace
}  // namespace corvadel::settings
