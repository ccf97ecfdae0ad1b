/*
 * Decodes one record from JSON given either as an object keyed by field name or as an array of
 * values in declaration order. The constructor checks the shape first: array length against the
 * field count, or object type. Each typed reader then finds its field by index or key, converts it
 * into the caller's out-parameter, and keeps only the first fault. Once an error is held, every
 * later read returns without touching its output, so a caller can read all fields in turn and
 * check error() once.
 */
#include "db/record_reader.h"

#include <limits>

#include "core/json_util.h"

namespace corvadel::db {

RecordReader::RecordReader(const nlohmann::ordered_json& value, const char* struct_name, std::size_t field_count)
    : value_(value) {
  // The "struct Name" wording yields texts such as "invalid length 3, expected struct X with 14
  // elements" for a three-value array.
  std::string expected = std::string("struct ") + struct_name;
  if (value.is_array()) {
    if (value.size() != field_count)
      fail("invalid length " + std::to_string(value.size()) + ", expected " + expected + " with " +
           std::to_string(field_count) + " elements");
  } else if (!value.is_object()) {
    fail(json_type_mismatch(value, expected.c_str()));
  }
}

// Keeping only the first text means later reads on the same bad input cannot hide the cause.
void RecordReader::fail(std::string text) {
  if (!error_) error_ = std::move(text);
}

const nlohmann::ordered_json* RecordReader::field(std::size_t index, const char* key) {
  if (error_) return nullptr;
  // A wrong array length already set an error in the constructor, so reaching here means index is
  // below the array's size.
  if (value_.is_array()) return &value_[index];
  auto it = value_.find(key);
  // The array form never yields nullptr, so there a JSON null is how an absent optional is
  // written.
  return it == value_.end() ? nullptr : &*it;
}

void RecordReader::text(std::size_t index, const char* key, std::string& out) {
  const auto* v = field(index, key);
  if (error_) return;
  if (v == nullptr) return fail(std::string("missing field `") + key + "`");
  if (!v->is_string()) return fail(json_type_mismatch(*v, "a string"));
  out = v->get<std::string>();
}

void RecordReader::optional_text(std::size_t index, const char* key, std::optional<std::string>& out) {
  const auto* v = field(index, key);
  // Both an absent key and an explicit null leave out as the caller initialised it.
  if (error_ || v == nullptr || v->is_null()) return;
  if (!v->is_string()) return fail(json_type_mismatch(*v, "a string"));
  out = v->get<std::string>();
}

void RecordReader::number(std::size_t index, const char* key, double& out) {
  const auto* v = field(index, key);
  if (error_) return;
  if (v == nullptr) return fail(std::string("missing field `") + key + "`");
  if (!v->is_number()) return fail(json_type_mismatch(*v, "f64"));
  out = v->get<double>();
}

void RecordReader::optional_number(std::size_t index, const char* key, std::optional<double>& out) {
  const auto* v = field(index, key);
  if (error_ || v == nullptr || v->is_null()) return;
  if (!v->is_number()) return fail(json_type_mismatch(*v, "f64"));
  out = v->get<double>();
}

void RecordReader::optional_int64(std::size_t index, const char* key, std::optional<std::int64_t>& out) {
  const auto* v = field(index, key);
  if (error_ || v == nullptr || v->is_null()) return;
  // Non-negative integers are held as unsigned, so 9223372036854775808 arrives here and fails with
  // "invalid value: integer `9223372036854775808`, expected i64".
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("invalid value: integer `" + std::to_string(n) + "`, expected i64");
    out = static_cast<std::int64_t>(n);
    return;
  }
  // Negative integers pass here; any floating value such as 1.5 fails as a type mismatch.
  if (!v->is_number_integer()) return fail(json_type_mismatch(*v, "i64"));
  out = v->get<std::int64_t>();
}

}  // namespace corvadel::db
