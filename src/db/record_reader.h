#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvadel::db {

// Reads a record given either as an object with named keys or as an array of
// its values in declaration order. The first fault is kept as the decoder's
// text ("missing field `name`", "invalid type: ..., expected f64").
class RecordReader {
 public:
  RecordReader(const nlohmann::ordered_json& value, const char* struct_name, std::size_t field_count);

  void text(std::size_t index, const char* key, std::string& out);
  void optional_text(std::size_t index, const char* key, std::optional<std::string>& out);
  void number(std::size_t index, const char* key, double& out);
  void optional_number(std::size_t index, const char* key, std::optional<double>& out);
  void optional_int64(std::size_t index, const char* key, std::optional<std::int64_t>& out);

  const std::optional<std::string>& error() const { return error_; }

 private:
  // The value of a field, or nullptr when the key is absent.
  const nlohmann::ordered_json* field(std::size_t index, const char* key);
  void fail(std::string text);

  const nlohmann::ordered_json& value_;
  std::optional<std::string> error_;
};

}  // namespace corvadel::db
