#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvadel {

using ordered_json = nlohmann::ordered_json;

// Parses JSON text and refuses what a strict reader refuses: invalid syntax,
// invalid UTF-8 and the same key twice in one object.
std::optional<ordered_json> parse_json_strict(std::string_view text);

// The pretty form of the host's data files: two-space indent, no final line
// break, invalid UTF-8 in strings replaced rather than refused.
std::string to_pretty_json(const ordered_json& value);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string make_valid_utf8(std::string_view bytes);

}  // namespace corvadel
