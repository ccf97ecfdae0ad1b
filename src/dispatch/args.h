#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_util.h"

namespace corvadel {

using json = nlohmann::ordered_json;

// Thrown while decoding one argument; the dispatcher turns it into its
// "invalid args" text and the command does not run.
class ArgDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path holding U+0000 would be cut there by every system call and name
// another file: such a path is refused before any file-system call.
inline constexpr const char* kPathNulError = "Path contains a NUL character";

// Throws ArgDecodeError(kPathNulError) when `path` holds U+0000; for path
// arguments a command reads through other accessors than Args::path.
void check_path_arg(std::string_view path);

// The argument object of one request. Commands read their arguments in the
// order of the command table, so the first bad one decides the message.
class Args {
 public:
  Args(std::string command, const json& object);

  std::string string(const char* key) const;
  std::optional<std::string> optional_string(const char* key) const;
  std::vector<std::string> string_list(const char* key) const;
  // A string naming a file or folder, refused with kPathNulError when it holds U+0000.
  std::string path(const char* key) const;
  std::optional<std::string> optional_path(const char* key) const;
  std::vector<std::uint8_t> byte_list(const char* key) const;
  std::int64_t int64(const char* key) const;
  // Any JSON value; a missing key is an error, null is a value.
  const json& value(const char* key) const;
  // The raw value or nullptr when absent, for record decoders of their own.
  const json* find(const char* key) const;

  [[noreturn]] void fail(const char* key, const std::string& detail) const;

  const std::string& command() const { return command_; }

 private:
  const json& required(const char* key) const;

  std::string command_;
  const json& object_;
};

}  // namespace corvadel
