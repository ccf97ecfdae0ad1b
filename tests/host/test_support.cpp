/*
 * Test helpers for temporary folders, a swapped HOME, whole-file reads and writes, and running the
 * corvadel-invoke binary over JSON lines. TempDir makes a unique folder with mkdtemp and deletes
 * it in its destructor. TempHome owns a TempDir and points HOME at it until it is destroyed.
 * run_invoke turns each request into one line, and run_invoke_lines runs the binary through the
 * shell with its input and output in files inside a second TempDir, then parses each output line
 * as JSON.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvadel::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer ending in
  // exactly six X.
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvadel-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec so the destructor never throws; if iteration fails the loop stops, and
  // remove_all still tries.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner bits keeps the other bits while making every entry removable.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() {
  // had_home_ records whether HOME existed, so the destructor can unset it again instead of
  // leaving an empty value.
  if (const char* h = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = h;
  }
  ::setenv("HOME", dir_.path().c_str(), 1);
}

TempHome::~TempHome() {
  if (had_home_)
    ::setenv("HOME", old_home_.c_str(), 1);
  else
    ::unsetenv("HOME");
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<nlohmann::json> run_invoke(const std::filesystem::path& home, const std::vector<nlohmann::json>& requests,
                                       bool unprivileged) {
  std::vector<std::string> lines;
  for (const auto& r : requests) lines.push_back(r.dump());
  return run_invoke_lines(home, lines, unprivileged);
}

std::vector<nlohmann::json> run_invoke_lines(const std::filesystem::path& home, const std::vector<std::string>& lines,
                                             bool unprivileged) {
  TempDir io;
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  write_text(io.path() / "in.jsonl", input);
  // As root, setpriv drops to uid and gid 65534 with no extra groups; as any other user the
  // command runs unchanged.
  std::string drop = unprivileged && ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::string cmd = "HOME='" + home.string() + "' " + drop + "'" CORVADEL_INVOKE_PATH "' < '" +
                    (io.path() / "in.jsonl").string() + "' > '" + (io.path() / "out.jsonl").string() + "'";
  // Any non-zero status throws, so the output of a failed run is never parsed.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("corvadel-invoke failed");
  std::vector<nlohmann::json> out;
  std::istringstream answers(read_text(io.path() / "out.jsonl"));
  // Every output line must be one complete JSON value, or parse throws.
  for (std::string line; std::getline(answers, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

nlohmann::json invoke_one(const std::filesystem::path& home, const nlohmann::json& request) {
  auto out = run_invoke(home, {request});
  // Zero answers or several both count as failure.
  if (out.size() != 1) throw std::runtime_error("expected one answer");
  return out.front();
}

}  // namespace corvadel::testing
