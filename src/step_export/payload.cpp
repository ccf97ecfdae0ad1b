/*
 * Turns a JSON project payload into the ProjectPayload model, then refuses any length the solids
 * cannot be built from. Each record type has a static table of Field entries (key, required flag,
 * reader into the record), and read_record walks that table over either a JSON object or a
 * positional array. Nested lists and maps go through read_sequence and read_map, with the element
 * reader passed in. Every failure throws PayloadError from deep inside, and read_project_payload
 * is the one place that catches it, turning the first problem into the Result's error. The length
 * check runs only after the whole payload has been read.
 */
#include "step_export/payload.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "core/json_util.h"

namespace corvadel::step_export {

namespace {

using json = nlohmann::ordered_json;

// The first problem met ends the reading; it travels up as this exception.
struct PayloadError {
  std::string detail;
};

// Never returns: the message comes from json_type_mismatch with the expected kind, so a caller's
// check-then-read needs no else branch.
[[noreturn]] void wrong_type(const json& v, const std::string& expected) {
  throw PayloadError{json_type_mismatch(v, expected.c_str())};
}

// Accepts any JSON number, integers included, so 3 reads as 3.0.
double read_f64(const json& v) {
  if (!v.is_number()) wrong_type(v, "f64");
  return v.get<double>();
}

std::int64_t read_i64(const json& v) {
  // The library stores parsed non-negative integers as unsigned, so they take the second branch; a
  // signed integer comes back as is, and a float such as 1.5 falls through both branches to
  // wrong_type.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // Unsigned values above the int64 maximum would wrap when cast, so they are refused; the
    // maximum itself still passes.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw PayloadError{"invalid value: integer `" + std::to_string(n) + "`, expected i64"};
    return static_cast<std::int64_t>(n);
  }
  wrong_type(v, "i64");
}

std::string read_string(const json& v) {
  if (!v.is_string()) wrong_type(v, "a string");
  return v.get<std::string>();
}

bool read_bool(const json& v) {
  if (!v.is_boolean()) wrong_type(v, "a boolean");
  return v.get<bool>();
}

// Reads each array element with read_item in order; the first element that throws ends the whole
// read, so a partly filled vector is never returned.
template <class T, class F>
std::vector<T> read_sequence(const json& v, F read_item) {
  if (!v.is_array()) wrong_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const json& item : v) out.push_back(read_item(item));
  return out;
}

template <class T, class F>
std::map<std::string, T> read_map(const json& v, F read_value) {
  if (!v.is_object()) wrong_type(v, "a map");
  std::map<std::string, T> out;
  // The library keeps object members in byte order of their keys, and a
  // repeated key holds its last value.
  for (auto it = v.begin(); it != v.end(); ++it) out.emplace_hint(out.end(), it.key(), read_value(it.value()));
  return out;
}

// One declared member of record R: a required member must be present and goes to its reader even
// when null, so a null fails its type check. An optional one is skipped when null and keeps the
// value R{} gave it.
template <class R>
struct Field {
  const char* key;
  bool required;
  void (*read)(const json&, R&);
};

// A record from an object (members in key order, undeclared ones ignored) or
// from an array of all its members in declaration order.
template <class R, std::size_t N>
R read_record(const json& v, const char* name, const std::array<Field<R>, N>& fields) {
  // Starts value-initialised, so optionals absent from the input stay empty and numbers stay at
  // their defaults.
  R r{};
  if (v.is_object()) {
    std::array<bool, N> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        // Keys match exactly and case-sensitively; a key that no field declares is passed over.
        if (it.key() != fields[i].key) continue;
        seen[i] = true;
        if (fields[i].required || !it.value().is_null()) fields[i].read(it.value(), r);
        break;
      }
    }
    // Only required fields can be missing; a GeoPoint object {"x": 1} fails here with "missing
    // field `y`".
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].required && !seen[i]) throw PayloadError{std::string("missing field `") + fields[i].key + "`"};
    return r;
  }
  if (v.is_array()) {
    // In the array form every slot must exist, optional ones included, though an optional slot may
    // hold null.
    for (std::size_t i = 0; i < N; ++i) {
      // Example: a GeoPoint given as [1, 2] fails at i = 2 with "invalid length 2, expected struct
      // GeoPoint with 6 elements".
      if (i >= v.size())
        throw PayloadError{"invalid length " + std::to_string(v.size()) + ", expected struct " + name + " with " +
                           std::to_string(N) + (N == 1 ? " element" : " elements")};
      const json& item = v[i];
      if (fields[i].required || !item.is_null()) fields[i].read(item, r);
    }
    // Too many elements is reported only after all N declared ones were read, so a bad value among
    // them wins over the length message.
    if (v.size() > N)
      throw PayloadError{"invalid length " + std::to_string(v.size()) + ", expected fewer elements in array"};
    return r;
  }
  // A value that is neither object nor array, for instance a number, is a type mismatch naming the
  // struct.
  wrong_type(v, std::string("struct ") + name);
}

// Only x and y are required; the other four members stay empty unless given.
GeoPoint read_geo_point(const json& v) {
  static constexpr std::array<Field<GeoPoint>, 6> kFields{{
      {"x", true, [](const json& j, GeoPoint& p) { p.x = read_f64(j); }},
      {"y", true, [](const json& j, GeoPoint& p) { p.y = read_f64(j); }},
      {"angle", false, [](const json& j, GeoPoint& p) { p.angle = read_f64(j); }},
      {"arcCenterX", false, [](const json& j, GeoPoint& p) { p.arc_center_x = read_f64(j); }},
      {"arcCenterY", false, [](const json& j, GeoPoint& p) { p.arc_center_y = read_f64(j); }},
      {"largeArc", false, [](const json& j, GeoPoint& p) { p.large_arc = read_bool(j); }},
  }};
  return read_record(v, "GeoPoint", kFields);
}

// Like a GeoPoint, but with a required integer id read through read_i64.
BoardOutlinePoint read_outline_point(const json& v) {
  static constexpr std::array<Field<BoardOutlinePoint>, 7> kFields{{
      {"x", true, [](const json& j, BoardOutlinePoint& p) { p.x = read_f64(j); }},
      {"y", true, [](const json& j, BoardOutlinePoint& p) { p.y = read_f64(j); }},
      {"id", true, [](const json& j, BoardOutlinePoint& p) { p.id = read_i64(j); }},
      {"angle", false, [](const json& j, BoardOutlinePoint& p) { p.angle = read_f64(j); }},
      {"arcCenterX", false, [](const json& j, BoardOutlinePoint& p) { p.arc_center_x = read_f64(j); }},
      {"arcCenterY", false, [](const json& j, BoardOutlinePoint& p) { p.arc_center_y = read_f64(j); }},
      {"largeArc", false, [](const json& j, BoardOutlinePoint& p) { p.large_arc = read_bool(j); }},
  }};
  return read_record(v, "BoardOutlinePoint", kFields);
}

BoardHole read_hole(const json& v) {
  static constexpr std::array<Field<BoardHole>, 3> kFields{{
      {"x", true, [](const json& j, BoardHole& h) { h.x = read_f64(j); }},
      {"y", true, [](const json& j, BoardHole& h) { h.y = read_f64(j); }},
      {"dia", true, [](const json& j, BoardHole& h) { h.dia = read_f64(j); }},
  }};
  return read_record(v, "BoardHole", kFields);
}

// Outline loops are a list of lists of points, each inner list read as its own sequence; even a
// board with no loops or holes needs all three keys.
PcbBoard read_board(const json& v) {
  static constexpr std::array<Field<PcbBoard>, 3> kFields{{
      {"outlineLoops", true,
       [](const json& j, PcbBoard& b) {
         b.outline_loops = read_sequence<std::vector<BoardOutlinePoint>>(
             j, [](const json& loop) { return read_sequence<BoardOutlinePoint>(loop, read_outline_point); });
       }},
      {"holes", true, [](const json& j, PcbBoard& b) { b.holes = read_sequence<BoardHole>(j, read_hole); }},
      {"thicknessMm", true, [](const json& j, PcbBoard& b) { b.thickness_mm = read_f64(j); }},
  }};
  return read_record(v, "PcbBoard", kFields);
}

// Every member is optional, so an empty object yields a part with no dimensions and no geometry.
PartDefinition read_part(const json& v) {
  static constexpr std::array<Field<PartDefinition>, 4> kFields{{
      {"lengthMm", false, [](const json& j, PartDefinition& p) { p.length_mm = read_f64(j); }},
      {"widthMm", false, [](const json& j, PartDefinition& p) { p.width_mm = read_f64(j); }},
      {"heightMm", false, [](const json& j, PartDefinition& p) { p.height_mm = read_f64(j); }},
      {"geometry", false,
       [](const json& j, PartDefinition& p) {
         p.geometry = read_sequence<std::vector<GeoPoint>>(
             j, [](const json& loop) { return read_sequence<GeoPoint>(loop, read_geo_point); });
       }},
  }};
  return read_record(v, "PartDefinition", kFields);
}

ComponentInstance read_instance(const json& v) {
  static constexpr std::array<Field<ComponentInstance>, 5> kFields{{
      {"partId", true, [](const json& j, ComponentInstance& c) { c.part_id = read_string(j); }},
      {"x", true, [](const json& j, ComponentInstance& c) { c.x = read_f64(j); }},
      {"y", true, [](const json& j, ComponentInstance& c) { c.y = read_f64(j); }},
      {"rotation", true, [](const json& j, ComponentInstance& c) { c.rotation = read_f64(j); }},
      {"side", true, [](const json& j, ComponentInstance& c) { c.side = read_string(j); }},
  }};
  return read_record(v, "ComponentInstance", kFields);
}

ProjectMetadata read_metadata(const json& v) {
  static constexpr std::array<Field<ProjectMetadata>, 1> kFields{{
      {"sourceFileName", false, [](const json& j, ProjectMetadata& m) { m.source_file_name = read_string(j); }},
  }};
  return read_record(v, "ProjectMetadata", kFields);
}

// Parts and instances are maps keyed by their JSON member names; the instance key is what
// check_lengths uses to name the component.
ProjectPayload read_payload(const json& v) {
  static constexpr std::array<Field<ProjectPayload>, 4> kFields{{
      {"parts", true, [](const json& j, ProjectPayload& p) { p.parts = read_map<PartDefinition>(j, read_part); }},
      {"instances", true,
       [](const json& j, ProjectPayload& p) { p.instances = read_map<ComponentInstance>(j, read_instance); }},
      {"board", true, [](const json& j, ProjectPayload& p) { p.board = read_board(j); }},
      {"metadata", false, [](const json& j, ProjectPayload& p) { p.metadata = read_metadata(j); }},
  }};
  return read_record(v, "ProjectPayload", kFields);
}

// The model's lengths lie within 1e9 mm, as the readers keep them: beyond,
// a solid cannot be made exactly (its edges lose their points to rounding),
// so such a body is refused by name instead of being written broken.
constexpr double kMaxLengthMm = 1e9;

// NaN and infinities fail isfinite, so they are refused like lengths over the limit; exactly 1e9
// or -1e9 passes.
bool length_ok(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxLengthMm; }

// %g keeps the message short: 2500000000 prints as 2.5e+09.
std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Example: who "component R1", what "position" and 2e9 give "component R1: position 2e+09 is
// beyond 1e9 mm".
[[noreturn]] void beyond(const std::string& who, const std::string& what, double v) {
  throw PayloadError{who + ": " + what + " " + number_text(v) + " is beyond 1e9 mm"};
}

// Arc centres are checked only when present, and their message adds " arc centre" to what.
void check_point(const std::string& who, const char* what, double x, double y, std::optional<double> cx,
                 std::optional<double> cy) {
  for (double v : {x, y})
    if (!length_ok(v)) beyond(who, what, v);
  for (const auto& c : {cx, cy})
    if (c && !length_ok(*c)) beyond(who, std::string(what) + " arc centre", *c);
}

// Checks the board outline, each instance position, and the dimensions and geometry of the part
// each instance refers to. Holes, thickness and rotation are not checked, and a part no instance
// uses is never looked at. Instances are visited in key order, so the first failing reference by
// name is reported.
void check_lengths(const ProjectPayload& p) {
  for (const auto& loop : p.board.outline_loops)
    for (const auto& pt : loop) check_point("board outline", "point", pt.x, pt.y, pt.arc_center_x, pt.arc_center_y);
  for (const auto& [ref, instance] : p.instances) {
    const std::string who = "component " + ref;
    for (double v : {instance.x, instance.y})
      if (!length_ok(v)) beyond(who, "position", v);
    auto part = p.parts.find(instance.part_id);
    // An instance whose part_id names no part has only its position checked.
    if (part == p.parts.end()) continue;
    const PartDefinition& d = part->second;
    // Absent dimensions are skipped; only the ones given must lie in range.
    for (const auto& [what, v] :
         {std::pair{"length", d.length_mm}, std::pair{"width", d.width_mm}, std::pair{"height", d.height_mm}})
      if (v && !length_ok(*v)) beyond(who, what, *v);
    if (d.geometry)
      for (const auto& loop : *d.geometry)
        for (const auto& pt : loop) check_point(who, "outline point", pt.x, pt.y, pt.arc_center_x, pt.arc_center_y);
  }
}

}  // namespace

// Only PayloadError becomes an error result. A shape error always comes before any length error,
// because the check runs on a fully read payload.
Result<ProjectPayload> read_project_payload(const nlohmann::ordered_json& value) {
  try {
    ProjectPayload payload = read_payload(value);
    check_lengths(payload);
    return payload;
  } catch (const PayloadError& e) {
    return make_error(e.detail);
  }
}

}  // namespace corvadel::step_export
