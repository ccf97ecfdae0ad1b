#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db_state.h"
#include "dispatch/dispatcher.h"
#include "test_support.h"

namespace corvadel::testing {

// Runs corvadel-invoke like run_invoke, but as the unprivileged user "nobody"
// when the tests run as root, so that folder permissions apply to it.
// The folders it must reach have to be opened with open_for_others.
std::vector<nlohmann::json> run_invoke_unprivileged(const std::filesystem::path& home,
                                                    const std::vector<nlohmann::json>& requests);
void open_for_others(const std::filesystem::path& dir);
// Runs `fn` in a child process, as "nobody" when the tests run as root, and
// answers the text it returned.
std::string run_unprivileged(const std::function<std::string()>& fn);

// A temporary HOME with the library state and the real command table, as
// the program has them at start-up.
class Library {
 public:
  Library();
  explicit Library(const std::filesystem::path& db_file);

  CommandReply call(const std::string& name, const nlohmann::json& args = nlohmann::json::object());
  // The result of a command that must succeed (a test failure otherwise).
  nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object());
  // The error text of a command that must fail.
  std::string error(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

  const TempHome& home() const { return home_; }
  std::filesystem::path db_file() const { return home_.settings_dir() / "corvadel.db"; }
  DbState& db() { return *db_; }

 private:
  TempHome home_;
  std::unique_ptr<DbState> db_;
  Dispatcher dispatcher_;
  CommandContext ctx_;
};

// A test of the file commands: a library on a temporary HOME and files in it.
class FileCommandTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return lib_.home().home(); }
  std::filesystem::path file(const std::string& name, const std::string& content) {
    std::filesystem::path p = dir() / name;
    write_text(p, content);
    return p;
  }
  Library lib_;
};

}  // namespace corvadel::testing
