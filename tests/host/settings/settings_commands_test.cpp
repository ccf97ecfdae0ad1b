#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/json_util.h"
#include "data_test_support.h"
#include "settings/settings.h"
#include "settings/workspace_index.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::vector<fs::path> files_starting_with(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  return out;
}

TEST(SettingsCommands, SettingsGetWithoutFiles) {
  Library lib;
  json s = lib.ok("settings_get");
  std::string dir = lib.home().settings_dir().string();
  EXPECT_EQ(s, json({{"activeProjectPath", nullptr},
                     {"databaseFileName", "corvadel.db"},
                     {"databasePath", dir},
                     {"defaultDatabasePath", dir},
                     {"recentProjects", json::array()},
                     {"workspaceProjects", json::array()}}));
  // The keys reach the page in alphabetical order.
  EXPECT_EQ(s.dump().rfind("{\"activeProjectPath\":null,\"databaseFileName\"", 0), 0u);
  EXPECT_FALSE(fs::exists(lib.home().settings_dir()));
}

TEST(SettingsCommands, SetDbPathStoresTheFolderAndReconnects) {
  Library lib;
  fs::path data = lib.home().home() / "data";
  json reply = lib.ok("settings_set_db_path", {{"path", (data / "lib.DB").string()}});
  EXPECT_EQ(reply["message"],
            "Database path updated successfully. A new, empty library was created in " + data.string() + ".");
  // The message stands in its alphabetical place among the settings' keys, as
  // the reply is sent (the test's own json type would sort them itself).
  CommandReply sent = lib.call("settings_set_db_path", {{"path", (data / "lib.DB").string()}});
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.value["message"], "Database path updated successfully");
  std::vector<std::string> keys;
  for (const auto& [key, value] : sent.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"activeProjectPath", "databaseFileName", "databasePath",
                                            "defaultDatabasePath", "message", "recentProjects", "workspaceProjects"}));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(reply["databasePath"], data.string());
  EXPECT_EQ(settings::read_settings().database_path, data.string());
  // Opened at once: the new library exists with its default materials and no parts.
  EXPECT_TRUE(fs::exists(data / "corvadel.db"));
  EXPECT_EQ(lib.db().path().value(), data / "corvadel.db");
  EXPECT_EQ(lib.ok("db_get_materials").size(), 10u);
  EXPECT_EQ(lib.ok("db_get_parts").size(), 0u);

  // Blanks, null and a missing key all return to the default folder.
  for (const json& args : {json{{"path", "   "}}, json{{"path", nullptr}}, json::object()}) {
    json back = lib.ok("settings_set_db_path", args);
    EXPECT_EQ(back["message"].get<std::string>().rfind("Database path updated successfully", 0), 0u);
    EXPECT_EQ(back["databasePath"], lib.home().settings_dir().string());
    EXPECT_FALSE(settings::read_settings().database_path.has_value());
  }
  EXPECT_TRUE(fs::exists(lib.db_file()));
}

// A relative folder would be created under whatever folder the program runs
// in; "~/" means the home folder. The message says when the folder had no
// library yet.
TEST(SettingsCommands, SetDbPathReadsTildeAndRefusesRelativeFolders) {
  Library lib;
  const fs::path home = lib.home().home();
  const std::string created = "Database path updated successfully. A new, empty library was created in ";
  struct Case {
    std::string given;
    std::string error;  // empty: accepted
    fs::path folder;    // where the library then is
  } cases[] = {
      {"relative/dir", "Choose an absolute folder path", {}},    {"./here", "Choose an absolute folder path", {}},
      {"lib.db", "Choose an absolute folder path", {}},          {"~user/lib", "Choose an absolute folder path", {}},
      {" /leading-blank", "Choose an absolute folder path", {}}, {"~/tilde-lib", "", home / "tilde-lib"},
      {"~/tilde-db/corvadel.db", "", home / "tilde-db"},         {"~", "", home},
  };
  const fs::path start = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto reply = lib.call("settings_set_db_path", {{"path", c.given}});
    if (!c.error.empty()) {
      EXPECT_EQ(reply.error, c.error);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value["databasePath"], c.folder.string());
    EXPECT_EQ(reply.value["message"], created + c.folder.string() + ".");
    EXPECT_TRUE(fs::exists(c.folder / "corvadel.db"));
  }
  // Nothing was made beside the program, and a refusal stored nothing.
  EXPECT_FALSE(fs::exists(start / "relative"));
  EXPECT_FALSE(fs::exists(start / "~"));
  EXPECT_FALSE(fs::exists(home / "~"));

  // Back in a folder that holds a library already: the plain message.
  EXPECT_EQ(lib.ok("settings_set_db_path", {{"path", "~/tilde-lib"}})["message"], "Database path updated successfully");
  EXPECT_EQ(lib.error("settings_set_db_path", {{"path", "relative/dir"}}), "Choose an absolute folder path");
  EXPECT_EQ(settings::read_settings().database_path, (home / "tilde-lib").string());
}

// A folder whose library cannot be opened is not taken: the library in use and
// the settings file stay as they were, byte for byte.
TEST(SettingsCommands, SetDbPathToAFolderThatCannotHoldTheDatabase) {
  Library lib;
  fs::path kept = lib.home().home() / "kept";
  ASSERT_TRUE(lib.call("settings_set_db_path", {{"path", kept.string()}}).ok);
  lib.ok("db_upsert_part", {{"part", {{"partNumber", "KEEP-1"}, {"power", 9.9}}}});
  fs::path project = lib.home().home() / "a.cvproj";
  write_text(project, "{}");
  lib.ok("settings_touch_recent_project", {{"path", project.string()}});
  const fs::path settings_file = lib.home().settings_dir() / "settings.json";
  const std::string before = read_text(settings_file);

  fs::path holder = lib.home().home() / "holder";
  fs::create_directories(holder / "corvadel.db");  // a folder where the file should be
  fs::path not_db = lib.home().home() / "not-db";
  write_text(not_db / "corvadel.db", "plain text, not a database, and long enough to have a header of its own");
  fs::path under_file = lib.home().home() / "a.cvproj" / "lib";  // its parent is a file
  struct Case {
    fs::path folder;
    std::string error;
  } cases[] = {{holder, "unable to open database file"},
               {not_db, "file is not a database"},
               {under_file, "Not a directory (os error 20)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    EXPECT_EQ(lib.error("settings_set_db_path", {{"path", c.folder.string()}}), c.error);
    EXPECT_EQ(read_text(settings_file), before);
    EXPECT_EQ(lib.ok("settings_get")["databasePath"], kept.string());
    EXPECT_EQ(lib.db().path().value(), kept / "corvadel.db");
    json parts = lib.ok("db_get_parts");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["partNumber"], "KEEP-1");
  }
}

TEST(SettingsCommands, RecentAndActiveProject) {
  Library lib;
  for (const char* blank : {"", "  ", "\t"})
    EXPECT_EQ(lib.error("settings_touch_recent_project", {{"path", blank}}), "Project path cannot be empty");
  EXPECT_FALSE(fs::exists(lib.home().settings_dir()));

  fs::path project = lib.home().home() / "a.cvproj";
  write_text(project, "{}");
  json recent = lib.ok("settings_touch_recent_project", {{"path", " " + project.string()}});
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["path"], fs::canonical(project).string());
  EXPECT_EQ(recent[0]["name"], "a.cvproj");

  EXPECT_EQ(lib.ok("settings_set_active_project_path", {{"path", project.string()}}), fs::canonical(project).string());
  EXPECT_EQ(lib.ok("settings_get")["activeProjectPath"], fs::canonical(project).string());
  EXPECT_EQ(lib.ok("settings_set_active_project_path", {{"path", "   "}}), nullptr);
  EXPECT_EQ(lib.ok("settings_get")["activeProjectPath"], nullptr);
  EXPECT_EQ(lib.ok("settings_get")["recentProjects"], recent);
}

TEST(WorkspaceCommands, TouchReasonsAreDecodedStrictly) {
  Library lib;
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"path", "/p/a"}, {"reason", "closed"}},
       "invalid args `reason` for command `workspace_touch_project`: unknown variant `closed`, expected `opened` or "
       "`saved`"},
      {{{"path", "/p/a"}, {"reason", "Opened"}},
       "invalid args `reason` for command `workspace_touch_project`: unknown variant `Opened`, expected `opened` or "
       "`saved`"},
      {{{"path", "/p/a"}},
       "invalid args `reason` for command `workspace_touch_project`: command workspace_touch_project missing required "
       "key reason"},
      {{{"reason", "opened"}},
       "invalid args `path` for command `workspace_touch_project`: command workspace_touch_project missing required "
       "key path"},
      {{{"path", "/p/a"}, {"reason", 1}},
       "invalid args `reason` for command `workspace_touch_project`: invalid type: integer `1`, expected a string"},
      {{{"path", ""}, {"reason", "opened"}}, "Project path cannot be empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(lib.error("workspace_touch_project", c.args), c.error) << c.args.dump();
  EXPECT_FALSE(fs::exists(settings::workspace_index_path()));

  json list = lib.ok("workspace_touch_project", {{"path", "/p/a.cvproj"}, {"reason", "saved"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["lastOpenedAt"], nullptr);
  EXPECT_TRUE(list[0]["lastSavedAt"].is_string());
  EXPECT_EQ(lib.ok("workspace_list_projects"), list);
  EXPECT_EQ(lib.ok("settings_get")["workspaceProjects"], list);

  json updated = lib.ok("workspace_update_project_metadata",
                        {{"path", "/p/a.cvproj"}, {"sourceFormat", "ODB++"}, {"notes", nullptr}, {"tags", {" t "}}});
  EXPECT_EQ(updated[0]["tags"], json({"t"}));
  EXPECT_EQ(updated[0]["sourceFormat"], "ODB++");
  updated = lib.ok("workspace_update_project_source_format", {{"path", "/p/a.cvproj"}, {"sourceFormat", "IDF"}});
  EXPECT_EQ(updated[0]["sourceFormat"], "IDF");
  EXPECT_EQ(updated[0]["tags"], json({"t"}));
  EXPECT_EQ(lib.ok("workspace_remove_project", {{"path", ""}}), updated);
  // Another letter case is another file where the file system keeps case.
  EXPECT_EQ(lib.ok("workspace_remove_project", {{"path", "/P/A.cvproj"}}), updated);
  EXPECT_EQ(lib.ok("workspace_remove_project", {{"path", "/p/a.cvproj"}}), json::array());
}

TEST(SettingsCommands, FilesThatAreNotJsonAreKeptNotLost) {
  Library lib;
  const std::string settings_text = "database_path = /data\n";
  const std::string index_text = "<projects/>";
  write_text(lib.home().settings_dir() / "settings.json", settings_text);
  write_text(lib.home().settings_dir() / "workspace.projects.json", index_text);

  // Both read as the defaults; the index, whose list the pages show, is kept
  // aside at once and named, since the list they see starts anew.
  json s = lib.ok("settings_get");
  EXPECT_EQ(s["databasePath"], lib.home().settings_dir().string());
  EXPECT_EQ(s["workspaceProjects"], json::array());
  auto kept_index = files_starting_with(lib.home().settings_dir(), "workspace.projects.json.unreadable-");
  ASSERT_EQ(kept_index.size(), 1u);
  EXPECT_EQ(s["workspaceIndexKeptAs"], kept_index[0].string());
  EXPECT_EQ(read_text(kept_index[0]), index_text);

  // The first change of the settings keeps their old content beside the new file.
  lib.ok("settings_touch_recent_project", {{"path", "/p/a.cvproj"}});
  lib.ok("workspace_touch_project", {{"path", "/p/a.cvproj"}, {"reason", "opened"}});
  auto kept_settings = files_starting_with(lib.home().settings_dir(), "settings.json.unreadable-");
  ASSERT_EQ(kept_settings.size(), 1u);
  EXPECT_EQ(read_text(kept_settings[0]), settings_text);
  EXPECT_EQ(files_starting_with(lib.home().settings_dir(), "workspace.projects.json.unreadable-"), kept_index);
  s = lib.ok("settings_get");
  EXPECT_EQ(s["workspaceProjects"].size(), 1u);
  EXPECT_EQ(s["workspaceIndexKeptAs"], kept_index[0].string());

  // A second unreadable index is named instead, the newest; none once the user has removed them.
  write_text(lib.home().settings_dir() / "workspace.projects.json", "{\"projects\": [");
  s = lib.ok("settings_get");
  auto both = files_starting_with(lib.home().settings_dir(), "workspace.projects.json.unreadable-");
  ASSERT_EQ(both.size(), 2u);
  const fs::path newer = both[0] == kept_index[0] ? both[1] : both[0];
  EXPECT_EQ(s["workspaceIndexKeptAs"], newer.string());
  for (const auto& f : both) fs::remove(f);
  EXPECT_FALSE(lib.ok("settings_get").contains("workspaceIndexKeptAs"));
}

// Whether process `pid` holds open a file of the folder `dir` that is not yet
// linked there under its final name: an unnamed temporary file shows as
// "<dir>/#<inode> (deleted)", a named one carries the writer's own pattern.
bool writing_into(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = dir.string() + "/";
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(prefix, 0) != 0) continue;
    if (target.find(" (deleted)") != std::string::npos || target.find("/.corvadel-") != std::string::npos) return true;
  }
  return false;
}

// Starts the driver on one request and kills it, as a crash or power cut
// would, as soon as it is writing a temporary file into `dir`. Answers
// whether the kill landed inside the write.
bool kill_driver_mid_write(const fs::path& home, const json& request, const fs::path& dir) {
  int in[2];
  if (::pipe(in) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::setenv("HOME", home.c_str(), 1);
    ::execl(CORVADEL_INVOKE_PATH, CORVADEL_INVOKE_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  std::string line = request.dump() + "\n";
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(in[1], line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool caught = false;
  while (!caught && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0)
    caught = writing_into(pid, dir);
  ::kill(pid, SIGKILL);
  ::close(in[1]);
  ::waitpid(pid, nullptr, 0);
  return caught;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SettingsCommands, AKilledWriteLeavesTheOldFileWholeAndNothingBeside) {
  TempHome home;
  fs::path project = home.home() / "work" / "project.cvproj";
  fs::path source = home.home() / "source.cvproj";
  const std::string old_project = "{\"version\": 1}";
  write_text(project, old_project);
  ASSERT_EQ(invoke_one(home.home(), {{"cmd", "workspace_touch_project"},
                                     {"args", {{"path", project.string()}, {"reason", "opened"}}}})
                .count("ok"),
            1u);
  std::string old_index = read_text(settings::workspace_index_path());
  const auto settings_names = names_in(home.settings_dir());

  // Large enough that the write takes a moment, so the kill lands inside it.
  const std::string big(8 << 20, 'x');
  write_text(source, big);
  int caught_index = 0, caught_write = 0, caught_copy = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    bool caught = kill_driver_mid_write(
        home.home(),
        {{"cmd", "workspace_update_project_metadata"},
         {"args", {{"path", project.string()}, {"sourceFormat", "IDF"}, {"notes", big}, {"tags", json::array()}}}},
        home.settings_dir());
    caught_index += caught;
    std::string index_now = read_text(settings::workspace_index_path());
    if (index_now != old_index) {  // the write had just finished: then it is whole
      auto parsed = settings::parse_workspace_index_text(index_now);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(parsed->projects.at(0).notes, big);
      old_index = index_now;
    }
    EXPECT_EQ(names_in(home.settings_dir()), settings_names);

    const json write = {{"cmd", "fs_write_text_file"}, {"args", {{"path", project.string()}, {"content", big}}}};
    const json copy = {{"cmd", "fs_copy_file"}, {"args", {{"sourcePath", source}, {"destPath", project}}}};
    for (const json* request : {&write, &copy}) {
      caught = kill_driver_mid_write(home.home(), *request, project.parent_path());
      (request == &write ? caught_write : caught_copy) += caught;
      std::string project_now = read_text(project);
      EXPECT_TRUE(project_now == old_project || project_now == big)
          << "project file damaged: " << project_now.size() << " bytes";
      write_text(project, old_project);
    }
  }
  // The next write into the folder leaves the target alone beside nothing.
  ASSERT_EQ(
      invoke_one(home.home(), {{"cmd", "fs_copy_file"}, {"args", {{"sourcePath", source}, {"destPath", project}}}})
          .count("ok"),
      1u);
  EXPECT_EQ(names_in(project.parent_path()), std::vector<std::string>{"project.cvproj"});
  EXPECT_EQ(read_text(project), big);
  // The kills really happened while the files were being written.
  EXPECT_GT(caught_index, 0);
  EXPECT_GT(caught_write, 0);
  EXPECT_GT(caught_copy, 0);
}

// Starts the driver on one request and kills it as soon as the old content of
// a file it rewrites in place is kept (the rewrite is then under way or just
// done). Answers whether the kill landed after that point.
bool kill_driver_mid_rewrite(const fs::path& home, const json& request) {
  const fs::path kept = home / ".corvadel" / "unfinished-writes";
  int in[2];
  if (::pipe(in) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::setenv("HOME", home.c_str(), 1);
    ::execl(CORVADEL_INVOKE_PATH, CORVADEL_INVOKE_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  std::string line = request.dump() + "\n";
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(in[1], line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::string note = "in-place-" + std::to_string(pid) + "-";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool caught = false;
  std::error_code ec;
  while (!caught && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    for (const auto& e : fs::directory_iterator(kept, ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind(note, 0) == 0 && name.ends_with(".json")) caught = true;
    }
  }
  ::kill(pid, SIGKILL);
  ::close(in[1]);
  ::waitpid(pid, nullptr, 0);
  return caught;
}

// A file with a second name is rewritten in place; a kill in the middle is
// mended by the next start, which leaves the old content or the new one.
TEST(SettingsCommands, AKilledRewriteInPlaceIsOldOrNewAfterTheNextStart) {
  TempHome home;
  fs::path project = home.home() / "work" / "project.cvproj";
  fs::path other_name = home.home() / "work" / "same-file.cvproj";
  const std::string old_project(4 << 20, 'o');
  write_text(project, old_project);
  fs::create_hard_link(project, other_name);
  const std::string big(8 << 20, 'n');
  const json write = {{"cmd", "fs_write_text_file"}, {"args", {{"path", project.string()}, {"content", big}}}};
  int caught = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    caught += kill_driver_mid_rewrite(home.home(), write);
    // The next start puts things right before it answers anything.
    ASSERT_EQ(invoke_one(home.home(), {{"cmd", "fs_path_exists"}, {"args", {{"path", project.string()}}}}),
              json({{"ok", true}}));
    std::string now = read_text(project);
    EXPECT_TRUE(now == old_project || now == big) << "project file neither old nor new: " << now.size() << " bytes";
    EXPECT_EQ(fs::hard_link_count(project), 2u);
    EXPECT_TRUE(names_in(home.settings_dir() / "unfinished-writes").empty());
    write_text(project, old_project);  // in place: the link keeps seeing it
  }
  EXPECT_EQ(names_in(project.parent_path()), (std::vector<std::string>{"project.cvproj", "same-file.cvproj"}));
  EXPECT_GT(caught, 0);
}

// A kill during a rewrite in place, then another program writes the file
// before the next start: that start keeps the other program's content (and
// says so in the log) instead of putting the old content over it.
TEST(SettingsCommands, AfterAKilledRewriteAnotherWritersContentIsKept) {
  TempHome home;
  fs::path project = home.home() / "work" / "project.cvproj";
  fs::path other_name = home.home() / "work" / "same-file.cvproj";
  const std::string old_project(4 << 20, 'o');
  write_text(project, old_project);
  fs::create_hard_link(project, other_name);
  const std::string big(8 << 20, 'n');
  const json write = {{"cmd", "fs_write_text_file"}, {"args", {{"path", project.string()}, {"content", big}}}};
  struct Case {
    const char* how;
    bool through_rename;  // another writer that replaces the file instead of writing into it
  } cases[] = {{"in place", false}, {"by rename", true}, {"in place", false}, {"by rename", true}};
  int caught = 0, n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    caught += kill_driver_mid_rewrite(home.home(), write);
    const std::string theirs = "another program's content " + std::to_string(n++);
    if (c.through_rename) {
      write_text(project.string() + ".tmp", theirs);
      fs::rename(project.string() + ".tmp", project);
    } else {
      write_text(project, theirs);
    }
    ASSERT_EQ(invoke_one(home.home(), {{"cmd", "fs_path_exists"}, {"args", {{"path", project.string()}}}}),
              json({{"ok", true}}));
    EXPECT_EQ(read_text(project), theirs);
    EXPECT_TRUE(names_in(home.settings_dir() / "unfinished-writes").empty());
    // Back to two names of the old content for the next round.
    fs::remove(other_name);
    write_text(project, old_project);
    fs::create_hard_link(project, other_name);
  }
  EXPECT_GT(caught, 0);
  const std::string log = read_text(home.settings_dir() / "corvadel.log");
  EXPECT_NE(log.find("[warning] Kept " + project.string() + " as it is"), std::string::npos) << log;
}

TEST(SettingsCommands, WhatAFreshHomeAnswers) {
  TempHome home;
  auto answers =
      run_invoke(home.home(), {
                                  {{"cmd", "db_get_materials"}},
                                  {{"cmd", "db_get_parts"}, {"args", {{"q", "zzz-no-match"}}}},
                                  {{"cmd", "settings_set_db_path"}, {"args", {{"path", "   "}}}},
                                  {{"cmd", "workspace_touch_project"}, {"args", {{"path", ""}, {"reason", "opened"}}}},
                              });
  ASSERT_EQ(answers.size(), 4u);
  const json& materials = answers[0]["ok"];
  ASSERT_EQ(materials.size(), 10u);
  EXPECT_EQ(materials.front()["name"], "Aluminum 6061");
  EXPECT_EQ(materials.back()["name"], "Via-3810");
  EXPECT_EQ(answers[1], json({{"ok", json::array()}}));
  EXPECT_EQ(answers[2]["ok"]["message"], "Database path updated successfully");
  EXPECT_EQ(answers[3], json({{"error", "Project path cannot be empty"}}));
}

}  // namespace
}  // namespace corvadel::testing
