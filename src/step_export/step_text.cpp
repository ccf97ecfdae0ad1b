/*
 * Edits the text the STEP writer produced: it names the top entity of each model and appends
 * colour styling, finding both by scanning the text rather than rebuilding it. The model list
 * comes from the entity references inside the #10 ADVANCED_BREP_SHAPE_REPRESENTATION line, and
 * both apply functions key off that list. Names go into the empty '' of the matching top entity in
 * one pass. Colours become new entities numbered after the largest existing one and are placed
 * before the last ENDSEC. The UTF-8 helpers let white-space trimming and name truncation work on
 * whole characters rather than bytes.
 */
#include "step_export/step_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "step_export/modeller/write/step_writer.h"

namespace corvadel::step_export {

namespace {

// Only the code points listed here count as white space; anything else, including a malformed
// byte, stops trimming.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Length of the UTF-8 sequence starting with `b`, or 0 for a byte that starts none.
std::size_t sequence_length(unsigned char b) {
  // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give 1 to 4; a continuation byte 10xxxxxx
  // or any byte from 0xF8 up gives 0.
  return b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
}

// Takes the payload bits of the lead byte and six bits from each continuation byte. The caller
// must already have checked that len bytes exist, and the bytes are not otherwise validated.
// Example: E2 80 83 gives 0x2003.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  auto b = static_cast<unsigned char>(s[at]);
  std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3f);
  return cp;
}

std::string_view trim_start_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    // A stray continuation byte or a sequence cut off by the end of the text stops trimming rather
    // than being skipped.
    if (len == 0 || begin + len > s.size() || !is_white_space(decode(s, begin, len))) break;
    begin += len;
  }
  return s.substr(begin);
}

std::string_view trim_white_space(std::string_view s) {
  s = trim_start_white_space(s);
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over continuation bytes to the byte that should start the last character; if that
    // byte's length does not reach exactly to end, the tail is malformed and trimming stops.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) >> 6) == 0x2) --start;
    std::size_t len = sequence_length(static_cast<unsigned char>(s[start]));
    if (len != end - start || !is_white_space(decode(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// A decimal number with an optional leading "+", filling the whole text and fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  // from_chars takes no sign for an unsigned value, so one leading + is removed here; "++5" still
  // fails the digit check.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text such as "12a", or a value beyond 2^64-1 (result_out_of_range), gives nothing.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

constexpr std::string_view kRepresentation = "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (";
constexpr std::array<std::string_view, 3> kTopTypes = {"MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS",
                                                       "SHELL_BASED_SURFACE_MODEL"};
constexpr std::string_view kEmptyNameOpen = "('',";

std::string number_text(std::uint64_t n) { return std::to_string(n); }

// Six decimals per channel; the name is copied by its length, so it needs no terminator.
void append_colour_line(std::string& block, std::uint64_t id, std::string_view name, double r, double g, double b) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "#%llu = COLOUR_RGB('%.*s', %.6f, %.6f, %.6f);\n", static_cast<unsigned long long>(id),
                static_cast<int>(name.size()), name.data(), r, g, b);
  block.append(buf);
}

}  // namespace

std::string sanitize_step_name(std::string_view text) {
  std::string out(trim_white_space(text));
  std::replace(out.begin(), out.end(), '\'', '_');
  // Counted in UTF-8 characters: a continuation byte never starts one.
  std::size_t characters = 0;
  // Cuts at the byte where character 1001 begins, so a multi-byte character is never split.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (++characters > kMaxStepNameCharacters) {
      out.resize(i);
      break;
    }
  }
  // Empty or all-white-space input ends here as "MODEL".
  if (out.empty()) return "MODEL";
  return out;
}

// Only '/' separates components: "dir/board.v2.json" gives "board.v2", and ".hidden" gives an
// empty stem.
std::string source_file_stem(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

std::optional<std::vector<std::uint64_t>> parse_representation_model_ids(std::string_view text) {
  std::size_t start = text.find(kRepresentation);
  if (start == std::string_view::npos) return std::nullopt;
  start += kRepresentation.size();
  // The list ends at the ", #11" that follows its closing parenthesis, with or without a space
  // before the comma; the form with the space is searched first.
  std::size_t end = text.find(") , #11", start);
  if (end == std::string_view::npos) end = text.find("), #11", start);
  if (end == std::string_view::npos) return std::nullopt;
  std::vector<std::uint64_t> ids;
  std::string_view list = text.substr(start, end - start);
  // Entries that are not # followed by a plain number are skipped, so "#12, #30 , x" gives {12,
  // 30}; an empty list gives an empty vector, not nothing.
  while (true) {
    std::size_t comma = list.find(',');
    std::string_view piece = trim_white_space(list.substr(0, comma));
    if (!piece.empty() && piece.front() == '#')
      if (auto n = parse_unsigned(piece.substr(1))) ids.push_back(*n);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return ids;
}

std::uint64_t append_surface_style_assignment(std::string& block, std::uint64_t& next_id, std::string_view name,
                                              double red, double green, double blue) {
  // The entities are numbered a to a+6, each referring back to the one before, from the colour up
  // to the assignment; with next_id 251 the colour is #251 and #257 is returned.
  std::uint64_t a = next_id;
  auto id = [&](std::uint64_t k) { return "#" + number_text(a + k); };
  append_colour_line(block, a, name, red, green, blue);
  block += id(1) + " = FILL_AREA_STYLE_COLOUR(''," + " " + id(0) + ");\n";
  block += id(2) + " = FILL_AREA_STYLE('', (" + id(1) + "));\n";
  block += id(3) + " = SURFACE_STYLE_FILL_AREA(" + id(2) + ");\n";
  block += id(4) + " = SURFACE_SIDE_STYLE('', (" + id(3) + "));\n";
  block += id(5) + " = SURFACE_STYLE_USAGE(.BOTH., " + id(4) + ");\n";
  block += id(6) + " = PRESENTATION_STYLE_ASSIGNMENT((" + id(5) + "));\n";
  next_id = a + 7;
  return a + 6;
}

void append_styled_item(std::string& block, std::uint64_t& next_id, std::uint64_t style_id, std::uint64_t model_id) {
  block += "#" + number_text(next_id) + " = STYLED_ITEM('', (#" + number_text(style_id) + "), #" +
           number_text(model_id) + ");\n";
  ++next_id;
}

void apply_step_names(std::string& text, const std::vector<std::string>& names) {
  auto ids = parse_representation_model_ids(text);
  if (!ids) return;

  // Every place "#<digits> = <type>('',": one pass over the text instead of
  // one search per model. Names never hold an apostrophe pair, so writing one
  // in cannot make or break another such place.
  struct Places {
    // For each top type, the positions of its '#' in text order, and how many of them earlier
    // model ids have already claimed.
    std::array<std::vector<std::size_t>, kTopTypes.size()> at;
    std::array<std::size_t, kTopTypes.size()> used{};
  };
  std::unordered_map<std::string_view, Places> places;
  places.reserve(ids->size() * 2);
  const std::string_view all(text);
  // Scans every '#'. A place counts only when '#', digits, " = ", a listed type and "('', " all
  // follow in a row. The digits text itself is the key, so "#012" is never matched by id 12.
  for (std::size_t p = all.find('#'); p != std::string_view::npos; p = all.find('#', p + 1)) {
    std::size_t q = p + 1;
    while (q < all.size() && all[q] >= '0' && all[q] <= '9') ++q;
    if (q == p + 1 || all.compare(q, 3, " = ") != 0) continue;
    std::size_t t = q + 3;
    for (std::size_t k = 0; k < kTopTypes.size(); ++k) {
      if (all.compare(t, kTopTypes[k].size(), kTopTypes[k]) != 0) continue;
      if (all.compare(t + kTopTypes[k].size(), kEmptyNameOpen.size(), kEmptyNameOpen) != 0) continue;
      // Only the first listed type that matches is recorded for a place.
      places[all.substr(p + 1, q - p - 1)].at[k].push_back(p);
      break;
    }
  }

  struct Insertion {
    std::size_t at;  // just after the opening apostrophe
    std::string text;
  };
  std::vector<Insertion> insertions;
  insertions.reserve(ids->size());
  // A model id takes the first unclaimed place of the first type that still has one, so an id
  // listed twice claims two successive places.
  for (std::size_t i = 0; i < ids->size(); ++i) {
    std::string digits = number_text((*ids)[i]);
    auto found = places.find(digits);
    if (found == places.end()) continue;
    Places& pl = found->second;
    for (std::size_t k = 0; k < kTopTypes.size(); ++k) {
      if (pl.used[k] >= pl.at[k].size()) continue;
      std::size_t at = pl.at[k][pl.used[k]++];
      std::string escaped;
      // Models beyond the given names get MODEL_<i+1>, counted from 1: the third model, when only
      // two names are given, becomes MODEL_3.
      append_step_string_content(escaped, i < names.size() ? names[i] : "MODEL_" + std::to_string(i + 1));
      // Offset of the spot just after the opening apostrophe: for "#12 = MANIFOLD_SOLID_BREP('', "
      // starting at p it is p + 1 + 2 + 3 + 19 + 2 = p + 27.
      insertions.push_back({at + 1 + digits.size() + 3 + kTopTypes[k].size() + 2, std::move(escaped)});
      break;
    }
  }
  if (insertions.empty()) return;

  // Widen the text once and move each stretch into place from the back.
  std::sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
  std::size_t growth = 0;
  for (const Insertion& ins : insertions) growth += ins.text.size();
  std::size_t old_size = text.size();
  text.resize(old_size + growth);
  char* data = text.data();
  std::size_t tail_end = old_size;
  std::size_t shift = growth;
  // Example: old size 5, with insertions of 2 bytes at 1 and 1 byte at 3, gives growth 3. The one
  // at 3 moves bytes 3..4 to 6..7 and writes at 5; the one at 1 moves bytes 1..2 to 3..4 and
  // writes at 1, with shift ending at 0.
  for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
    std::memmove(data + it->at + shift, data + it->at, tail_end - it->at);
    shift -= it->text.size();
    // Fills a gap inside the text: no terminator belongs there.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(data + it->at + shift, it->text.data(), it->text.size());
    tail_end = it->at;
  }
}

void apply_step_colours(std::string& text) {
  auto ids = parse_representation_model_ids(text);
  if (!ids || ids->empty()) return;

  std::optional<std::uint64_t> largest;
  const std::string_view all(text);
  // Finds the largest entity number among lines that begin, after any white space, with '#'; CRLF
  // line endings are tolerated.
  for (std::size_t line_start = 0; line_start < all.size();) {
    std::size_t nl = all.find('\n', line_start);
    std::size_t line_end = nl == std::string_view::npos ? all.size() : nl;
    std::string_view line = all.substr(line_start, line_end - line_start);
    line_start = nl == std::string_view::npos ? all.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Entity lines start with "#" at once; anything else needs its leading white space looked at.
    std::string_view body = !line.empty() && line.front() == '#' ? line : trim_start_white_space(line);
    if (body.empty() || body.front() != '#') continue;
    std::size_t eq = body.find('=');
    // A '#' line without '=' ends the whole function and leaves the text unchanged.
    if (eq == std::string_view::npos) return;
    // Numbers that are too large or not plain digits are left out of the maximum.
    if (auto n = parse_unsigned(trim_white_space(body.substr(1, eq - 1)))) largest = std::max(largest.value_or(0), *n);
  }
  if (!largest) return;

  // The block goes just before the last ENDSEC that precedes the closing END-ISO-10303-21; marker;
  // without either marker nothing is added.
  std::size_t end_marker = all.rfind("END-ISO-10303-21;");
  if (end_marker == std::string_view::npos) return;
  std::size_t anchor = all.rfind("ENDSEC;", end_marker);
  if (anchor == std::string_view::npos) return;

  // Example: with #250 the largest, PCB_GREEN takes #251 to #257 and its styled item #258;
  // COMPONENT_GRAY takes #259 to #265, and each further model gets one styled item from #266 on.
  std::uint64_t next_id = *largest + 1;
  std::string block;
  // The first listed model is the one coloured green; the gray style is written only when more
  // models follow, and all of them share it.
  std::uint64_t green = append_surface_style_assignment(block, next_id, "PCB_GREEN", 0.1, 0.48, 0.24);
  append_styled_item(block, next_id, green, ids->front());
  if (ids->size() > 1) {
    std::uint64_t gray = append_surface_style_assignment(block, next_id, "COMPONENT_GRAY", 0.76, 0.76, 0.76);
    for (std::size_t i = 1; i < ids->size(); ++i) append_styled_item(block, next_id, gray, (*ids)[i]);
  }
  text.insert(anchor, block);
}

}  // namespace corvadel::step_export
