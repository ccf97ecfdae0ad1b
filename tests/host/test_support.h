#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvadel::testing {

// A fresh temporary folder that is removed again with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points HOME at a fresh temporary folder for the life of the object.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path settings_dir() const { return dir_.path() / ".corvadel"; }

 private:
  TempDir dir_;
  std::string old_home_;
  bool had_home_ = false;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// Runs build/corvadel-invoke with HOME set to `home`, one JSON request per line,
// and returns its answers, one parsed line each. `unprivileged` runs it as the
// user "nobody" when the tests run as root, so that folder permissions apply.
std::vector<nlohmann::json> run_invoke(const std::filesystem::path& home, const std::vector<nlohmann::json>& requests,
                                       bool unprivileged = false);
// The same with the request lines given as raw text.
std::vector<nlohmann::json> run_invoke_lines(const std::filesystem::path& home, const std::vector<std::string>& lines,
                                             bool unprivileged = false);
nlohmann::json invoke_one(const std::filesystem::path& home, const nlohmann::json& request);

}  // namespace corvadel::testing
