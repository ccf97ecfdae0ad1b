/*
 * Reads typed values out of one command's JSON argument object. The first bad or missing value
 * throws ArgDecodeError with a message naming the key and the command. An argument that is no
 * object is replaced by a shared static null, so every lookup finds nothing and required keys fail
 * as missing. The path accessors add the NUL check on top of the string accessors.
 */
#include "dispatch/args.h"

#include <limits>

namespace corvadel {

namespace {

// A function-local static, so object_ can refer to it however long an Args lives.
const json& null_json() {
  static const json kNull;
  return kNull;
}

}  // namespace

void check_path_arg(std::string_view path) {
  // A NUL anywhere in the path is refused, including at its end.
  if (path.find('\0') != std::string_view::npos) throw ArgDecodeError(kPathNulError);
}

// When the argument is an object, object_ refers to the caller's value, which must outlive this
// Args.
Args::Args(std::string command, const json& object)
    : command_(std::move(command)), object_(object.is_object() ? object : null_json()) {}

void Args::fail(const char* key, const std::string& detail) const {
  // For key "path" and command "open", the text starts "invalid args `path` for command `open`: ".
  throw ArgDecodeError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail);
}

const json* Args::find(const char* key) const {
  // This is false for the static null too, so find gives nullptr for every key in that case.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

const json& Args::required(const char* key) const {
  const json* v = find(key);
  // fail never returns, so the value is dereferenced only when it was found.
  if (v == nullptr) fail(key, "command " + command_ + " missing required key " + key);
  return *v;
}

std::string Args::string(const char* key) const {
  const json& v = required(key);
  if (!v.is_string()) fail(key, json_type_mismatch(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_string(const char* key) const {
  const json* v = find(key);
  // An explicit null reads like an absent key; any other non-string is an error.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) fail(key, json_type_mismatch(*v, "a string"));
  return v->get<std::string>();
}

std::string Args::path(const char* key) const {
  std::string text = string(key);
  check_path_arg(text);
  return text;
}

std::optional<std::string> Args::optional_path(const char* key) const {
  auto text = optional_string(key);
  if (text) check_path_arg(*text);
  return text;
}

std::vector<std::string> Args::string_list(const char* key) const {
  const json& v = required(key);
  if (!v.is_array()) fail(key, json_type_mismatch(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) fail(key, json_type_mismatch(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<std::uint8_t> Args::byte_list(const char* key) const {
  const json& v = required(key);
  if (!v.is_array()) fail(key, json_type_mismatch(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // 255 becomes byte 255, while 300 and -1 are both refused. Floats, strings and other values
    // fail below.
    if (item.is_number_unsigned()) {
      auto n = item.get<std::uint64_t>();
      if (n > 255) fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected u8");
      out.push_back(static_cast<std::uint8_t>(n));
    } else if (item.is_number_integer()) {
      auto n = item.get<std::int64_t>();
      if (n < 0 || n > 255) fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected u8");
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      fail(key, json_type_mismatch(item, "u8"));
    }
  }
  return out;
}

std::int64_t Args::int64(const char* key) const {
  const json& v = required(key);
  // nlohmann counts unsigned numbers as integers too, so test them first.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // 9223372036854775808, one past the int64 maximum, is refused instead of wrapping to a
    // negative number.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected i64");
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // fail is noreturn, so no return is needed here; floats, strings and other values end at this
  // line.
  fail(key, json_type_mismatch(v, "i64"));
}

const json& Args::value(const char* key) const { return required(key); }

}  // namespace corvadel
