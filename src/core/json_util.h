#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvadel {

using ordered_json = nlohmann::ordered_json;

// Parses JSON text and refuses what a strict reader refuses: invalid syntax,
// invalid UTF-8 and the same key twice in one object.
std::optional<ordered_json> parse_json_strict(std::string_view text);

// The pretty form of the host's data files: two-space indent, no final line
// break, invalid UTF-8 in strings replaced rather than refused.
std::string to_pretty_json(const ordered_json& value);

// Reads an optional text member of a data file: missing or null is absent,
// a string is the value, anything else makes the whole file unreadable (false).
bool read_optional_string(const ordered_json& object, const char* key, std::optional<std::string>& out);

// An optional text as a data file writes it: the string, or null.
ordered_json optional_string_json(const std::optional<std::string>& value);

// Rewrites, inside the strings of a JSON text, every \u escape of a lone
// UTF-16 surrogate (a text cut inside an emoji) as \ufffd; everything else,
// valid surrogate pairs included, is left as it is.
std::string replace_lone_surrogate_escapes(std::string_view text);

// Whether `text` is UTF-8 as GLib's check reads it: no overlong forms,
// surrogates or code points past U+10FFFF, and NUL only when allowed (a JSON
// text may hold \u0000; GLib refuses it). One pass, with a fast path for ASCII.
bool is_valid_utf8(std::string_view text, bool nul_allowed);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string make_valid_utf8(std::string_view bytes);

// The UTF-8 text of Windows-1252 bytes; the five bytes the code page leaves
// unassigned become the C1 controls of the same value, as web browsers read them.
std::string windows1252_to_utf8(std::string_view bytes);

// The JSON reader's description of a mismatch, e.g.
// "invalid type: string \"7\", expected i64".
std::string json_type_mismatch(const ordered_json& value, const char* expected);

}  // namespace corvadel
