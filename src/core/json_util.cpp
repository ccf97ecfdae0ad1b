/*
 * Strict JSON reading and text-encoding repair for the host's data files. parse_json_strict runs a
 * SAX pass first, with a checker that keeps one key set per open object, and builds the value only
 * after that pass succeeds, so a repeated key refuses the text before any tree exists. The
 * encoding helpers work on raw bytes: one rewrites lone surrogate escapes inside JSON strings, one
 * checks UTF-8 by hand, and two produce UTF-8 through GLib or a Windows-1252 table.
 * json_type_mismatch builds reader-style error text from describe.
 */
#include "core/json_util.h"

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace corvadel {

namespace {

// Tracks the keys of every open object to spot a repeated key.
class DuplicateKeyCheck : public nlohmann::json_sax<ordered_json> {
 public:
  // Set only when key() stops the parse, because sax_parse's false return alone cannot tell a
  // repeated key from a syntax error.
  bool duplicate = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Each object gets its own set, so {"a":{"a":1}} is no duplicate: the inner "a" goes into the
  // inner set.
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // insert's second is false when the key is already in this object's set, and returning false
    // ends the SAX parse at once.
    if (!keys_.back().insert(k).second) {
      duplicate = true;
      return false;
    }
    return true;
  }
  // Dropping the closed object's set lets siblings such as [{"a":1},{"a":2}] each start empty.
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

std::optional<ordered_json> parse_json_strict(std::string_view text) {
  DuplicateKeyCheck check;
  // The first pass refuses bad syntax (parse_error answers false) and repeated keys; only then is
  // the text parsed again to build the value.
  if (!ordered_json::sax_parse(text, &check) || check.duplicate) return std::nullopt;
  // With exceptions off, a failure yields a discarded value instead of a throw.
  ordered_json value = ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// The value of the four hex digits of a \u escape at text[at] ('\\' at at), or -1.
int escape_unit(std::string_view text, std::size_t at) {
  // An escape needs six characters (backslash, u, four hex digits), so one cut off at the end of
  // the text answers -1.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    // A backslash that is the last character has nothing to escape and is copied alone.
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    int unit = escape_unit(text, i);
    if (unit < 0) {  // any other escape: copy it whole so that \\ is not read as a new escape
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high(unit) && is_low(escape_unit(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 12;
      continue;
    }
    if (is_high(unit) || is_low(unit))
      out += "\\ufffd";
    else
      out.append(text.substr(i, 6));
    i += 6;
  }
  return out;
}

std::string to_pretty_json(const ordered_json& value) {
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

bool read_optional_string(const ordered_json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  // Missing or null leaves `out` holding whatever it held before; it is not reset.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

ordered_json optional_string_json(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

std::string make_valid_utf8(std::string_view bytes) {
  // GLib allocates the result, so it is copied into a std::string and then released with g_free.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string windows1252_to_utf8(std::string_view bytes) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
      continue;
    }
    // Bytes 0x80 to 0x9F go through the table; 0xA0 to 0xFF are their own code points. For example
    // 0xE9 is U+00E9, which becomes C3 A9.
    const char16_t u = c < 0xA0 ? kHigh[c - 0x80] : static_cast<char16_t>(c);
    // Every value fits in char16_t, so two or three bytes are always enough.
    if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text, bool nul_allowed) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  auto continuation = [](unsigned char c) { return (c & 0xc0) == 0x80; };
  while (p < end) {
    // Eight ASCII bytes at a time; a word with a NUL in it goes byte by byte when NUL is refused.
    for (std::uint64_t word; end - p >= 8; p += 8) {
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      // Subtracting 1 from each byte borrows into the top bit only for a zero byte; since the line
      // above left every top bit clear, ~word keeps those bits, and any hit means a NUL. The break
      // leaves p at the word's start for the byte loop.
      if (!nul_allowed && ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) break;
    }
    // The word loop may have consumed the whole text.
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c == 0 && !nul_allowed) return false;
      ++p;
      continue;
    }
    std::size_t left = static_cast<std::size_t>(end - p);
    // C0 and C1 would only start overlong forms; they, stray continuation bytes and F5 to FF all
    // reach the final else.
    if (c >= 0xc2 && c <= 0xdf) {
      if (left < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      // E0 would be overlong below A0; ED past 9F a surrogate.
      const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
      // For example E0 80 80 is an overlong U+0000, and ED A0 80 is the surrogate U+D800.
      if (left < 3 || p[1] < lo || p[1] > hi || !continuation(p[2])) return false;
      p += 3;
    } else if (c >= 0xf0 && c <= 0xf4) {
      // F0 would be overlong below 90; F4 past 8F beyond U+10FFFF.
      const unsigned char lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
      if (left < 4 || p[1] < lo || p[1] > hi || !continuation(p[2]) || !continuation(p[3])) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

std::string describe(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::null:
      return "null";
    case ordered_json::value_t::boolean:
      // Scalars carry their value in backticks; a string is dumped, so it appears quoted and
      // escaped.
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case ordered_json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case ordered_json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case ordered_json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case ordered_json::value_t::string:
      return "string " + v.dump();
    case ordered_json::value_t::array:
      return "sequence";
    case ordered_json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string json_type_mismatch(const ordered_json& value, const char* expected) {
  // For example an integer 5 with expected "string" gives "invalid type: integer `5`, expected
  // string".
  return "invalid type: " + describe(value) + ", expected " + expected;
}

}  // namespace corvadel
