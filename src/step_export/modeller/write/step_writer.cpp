/*
 * Writes ISO 10303-21 text: the StepWriter constructor writes the header, the fixed entities
 * #1..#15 and the representation that lists every solid's top number ahead of time. Each solid is
 * written by emit_solid, which is run twice: once with Tally to count its entities, then with Text
 * to write them, so numbers can be handed out before any line exists. Within one solid, Tables
 * shares bit-identical points, directions and vectors. The calls run in this order: construct, add
 * or claim/append once per solid in order, take any number of times, then finish once to add
 * colour styles and close the data section.
 */
#include "step_export/modeller/write/step_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace corvadel::step_export {

namespace {

// Decodes one UTF-8 code point starting at i and moves i past it. A malformed sequence gives
// U+FFFD.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The lead byte fixes the length; for example 0xC3 has top bits 110, so len is 2. A stray
  // continuation byte (10xxxxxx) gives len 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xfffd;
  }
  std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    // Each later byte must be 10xxxxxx. On failure only the lead byte is consumed, so the
    // following bytes are examined again as possible lead bytes.
    if ((byte(i + k) >> 6) != 0x2) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  i += len;
  // Overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and surrogates become
  // U+FFFD, but all len bytes are still consumed.
  if (cp < kLeast[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  return cp;
}

void append_hex(std::string& out, std::uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Writes upper-case digits, most significant first; v = 0xE9 with 4 digits writes "00E9".
  for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(v >> (4 * d)) & 0xf]);
}

}  // namespace

void append_step_string_content(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII goes out as is, except for the quote and backslash, which are doubled.
    // Control characters such as newline fall through to the encoded form, for example
    // \X2\000A\X0\.
    if (c >= 0x20 && c <= 0x7e) {
      if (c == '\'')
        out.append("''");
      else if (c == '\\')
        out.append("\\\\");
      else
        out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A run of other characters: two-octet form for the basic plane, four-octet beyond it.
    std::uint32_t cp = next_code_point(text, i);
    bool wide = cp > 0xffff;
    out.append(wide ? "\\X4\\" : "\\X2\\");
    append_hex(out, cp, wide ? 8 : 4);
    while (i < text.size()) {
      auto d = static_cast<unsigned char>(text[i]);
      if (d >= 0x20 && d <= 0x7e) break;
      // Decodes into j so that a character that ends the run is not consumed; the outer loop then
      // starts a new directive for it.
      std::size_t j = i;
      std::uint32_t more = next_code_point(text, j);
      // A change between basic-plane and wider code points closes the run, because one directive
      // carries digits of a single width.
      if ((more > 0xffff) != wide) break;
      append_hex(out, more, wide ? 8 : 4);
      i = j;
    }
    out.append("\\X0\\");
  }
}

namespace {

// Per-solid lookup of points and directions already written, keyed by their exact bits.
class Tables {
 public:
  void clear() {
    // A large solid (the board) leaves a large table behind; the small ones
    // after it probe a small one, which stays in the cache.
    if (capacity_ > kLargeTable && size_ * 8 < capacity_) {
      slots_.reset();
      capacity_ = 0;
      size_ = 0;
      return;
    }
    // Raising the generation empties every slot without touching memory. Only when the counter
    // wraps to 0 are the slots really cleared, and 0 is skipped because value-initialised slots
    // carry generation 0.
    if (++generation_ == 0) {
      std::fill(slots_.get(), slots_.get() + capacity_, Slot{});
      generation_ = 1;
    }
    size_ = 0;
  }
  // The id stored for the key, or 0 after reserving the slot for `id`.
  std::uint64_t find_or_add(int table, Vec3 v, std::uint64_t id) {
    // Keeps the table at most half full, so a probe always reaches a free slot. Capacity is always
    // a power of two (256, then doubling), which the mask relies on.
    if (2 * (size_ + 1) > capacity_) grow();
    // Adding 0.0 turns -0.0 into +0.0, so both share one entry. Other values match only when their
    // bits are identical.
    Key k{std::bit_cast<std::uint64_t>(v.x + 0.0), std::bit_cast<std::uint64_t>(v.y + 0.0),
          std::bit_cast<std::uint64_t>(v.z + 0.0), static_cast<std::uint64_t>(table)};
    std::size_t mask = capacity_ - 1;
    for (std::size_t h = hash(k) & mask;; h = (h + 1) & mask) {
      Slot& s = slots_[h];
      // A slot from an older generation counts as empty.
      if (s.generation != generation_) {
        s = Slot{k, id, generation_};
        ++size_;
        // 0 means "new", so every id given to this table must be non-zero.
        return 0;
      }
      if (s.key == k) return s.id;
    }
  }

 private:
  struct Key {
    std::uint64_t x, y, z, table;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key{};
    std::uint64_t id = 0;
    std::uint32_t generation = 0;
  };
  static constexpr std::size_t kLargeTable = 1024;

  static std::size_t hash(const Key& k) {
    std::uint64_t h = k.table * 0x9e3779b97f4a7c15ull;
    for (std::uint64_t part : {k.x, k.y, k.z}) {
      h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  // Re-inserts only the current generation's slots. New slots start at generation 0, which is
  // never the current generation, so they read as empty.
  void grow() {
    std::size_t old_capacity = capacity_;
    std::unique_ptr<Slot[]> old = std::move(slots_);
    capacity_ = old_capacity ? 2 * old_capacity : 256;
    slots_ = std::make_unique<Slot[]>(capacity_);
    size_ = 0;
    std::size_t mask = capacity_ - 1;
    for (std::size_t i = 0; i < old_capacity; ++i) {
      if (old[i].generation != generation_) continue;
      std::size_t h = hash(old[i].key) & mask;
      while (slots_[h].generation == generation_) h = (h + 1) & mask;
      slots_[h] = old[i];
      ++size_;
    }
  }

  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::uint32_t generation_ = 1;
};

// Collects text in a small buffer of its own and hands it to the output string
// in large pieces.
class Text {
 public:
  explicit Text(std::string& out) : out_(out) {}
  // Lines reach out_ only on flush, at the latest when the Text is destroyed.
  ~Text() { flush(); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void raw(std::string_view s) {
    // Pieces longer than kRoom skip the buffer, after a flush so that order is kept.
    if (s.size() > kRoom) {
      flush();
      out_.append(s);
      return;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    len_ += s.size();
  }
  void ch(char c) { *room(1) = c, ++len_; }
  void id(std::uint64_t n) {
    // 24 bytes hold the '#' plus the at most 20 digits of a 64-bit number.
    char* p = room(24);
    *p = '#';
    len_ = static_cast<std::size_t>(std::to_chars(p + 1, p + 24, n).ptr - buf_);
  }
  void open(std::uint64_t n, std::string_view type_and_paren) {
    id(n);
    raw(" = ");
    raw(type_and_paren);
  }
  void close() { raw(");\n"); }
  // A STEP real: always with a decimal point, exponent as "E". The exporter's
  // JSON pass has refused non-finite numbers before any reach this point.
  void real(double v) {
    // Zero, including -0.0, is written as "0.".
    if (v == 0.0 || !std::isfinite(v)) {
      raw("0.");
      return;
    }
    // Whole numbers below 1e15 go through long long, so 3.0 is written as "3." and not in exponent
    // form.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
      char* p = room(32);
      len_ = static_cast<std::size_t>(std::to_chars(p, p + 32, static_cast<long long>(v)).ptr - buf_);
      ch('.');
      return;
    }
    char buf[40];
    // Uses the shortest round-trip form: 1e20 comes out as "1e+20" and is written "1.E+20", while
    // 0.25 stays "0.25".
    auto r = std::to_chars(buf, buf + 32, v);
    auto n = static_cast<std::size_t>(r.ptr - buf);
    char* e = static_cast<char*>(std::memchr(buf, 'e', n));
    char* mantissa_end = e ? e : r.ptr;
    bool has_point = std::memchr(buf, '.', static_cast<std::size_t>(mantissa_end - buf)) != nullptr;
    raw(std::string_view(buf, static_cast<std::size_t>(mantissa_end - buf)));
    if (!has_point) ch('.');
    if (e) {
      ch('E');
      raw(std::string_view(e + 1, static_cast<std::size_t>(r.ptr - e - 1)));
    }
  }
  void triple(Vec3 v) {
    ch('(');
    real(v.x);
    raw(", ");
    real(v.y);
    raw(", ");
    real(v.z);
    ch(')');
  }
  void string(std::string_view s) {
    // Escapes into a temporary string first, so the quotes go around the finished content.
    std::string inside;
    append_step_string_content(inside, s);
    ch('\'');
    raw(inside);
    ch('\'');
  }

 private:
  static constexpr std::size_t kRoom = 1024;
  char* room(std::size_t n) {
    // A request must not exceed the 16384-byte buffer, since one flush is all the room this makes.
    if (len_ + n > sizeof buf_) flush();
    return buf_ + len_;
  }
  void flush() {
    out_.append(buf_, len_);
    len_ = 0;
  }
  std::string& out_;
  std::size_t len_ = 0;
  char buf_[16384];
};

// Takes the same calls as Text and writes nothing: for counting a solid's entities.
struct Tally {
  // Every call is a no-op, so emit_solid only advances its numbering and fills its tables.
  void raw(std::string_view) {}
  void ch(char) {}
  void id(std::uint64_t) {}
  void open(std::uint64_t, std::string_view) {}
  void close() {}
  void real(double) {}
  void triple(Vec3) {}
  void string(std::string_view) {}
};

// The list is the field itself, ('') and ('Corvadel'): FILE_NAME's authors and
// organisations are lists of strings, and wrapping them once more, (('')),
// makes OpenCASCADE's reader throw on the header and open nothing.
void header_list(Text& t, const std::vector<std::string>& items) {
  t.ch('(');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) t.raw(", ");
    t.string(items[i]);
  }
  t.ch(')');
}

// The first number after the fixed entities #1..#15.
constexpr std::uint64_t kFirstTopId = 16;

}  // namespace

StepWriter::StepWriter(const StepHeader& header, std::string_view product_name, std::size_t solid_count)
    : next_top_(kFirstTopId), next_id_(kFirstTopId + solid_count) {
  Text t(out_);
  t.raw("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((");
  t.string(kStepWriterDescription);
  t.raw("), '2;1');\nFILE_NAME(");
  t.string(header.file_name);
  t.raw(", ");
  t.string(header.time_stamp);
  t.raw(", ");
  header_list(t, header.authors);
  t.raw(", ");
  header_list(t, header.organisations);
  t.raw(", ");
  t.string(kStepWriterName);
  t.raw(", ");
  t.string(header.originating_system);
  t.raw(", ");
  t.string(header.authorisation);
  t.raw(");\nFILE_SCHEMA((");
  t.string(header.schema);
  t.raw("));\nENDSEC;\nDATA;\n");

  t.raw("#1 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n");
  t.raw("#2 = PRODUCT_CONTEXT('', #1, 'mechanical');\n");
  t.raw("#3 = PRODUCT(");
  t.string(product_name);
  t.raw(", ");
  t.string(product_name);
  t.raw(", '', (#2));\n");
  t.raw("#4 = PRODUCT_DEFINITION_FORMATION('', '', #3);\n");
  t.raw("#5 = PRODUCT_DEFINITION_CONTEXT('part definition', #1, 'design');\n");
  t.raw("#6 = PRODUCT_DEFINITION('design', '', #4, #5);\n");
  t.raw("#7 = PRODUCT_DEFINITION_SHAPE('', '', #6);\n");
  t.raw("#8 = SHAPE_DEFINITION_REPRESENTATION(#7, #10);\n");
  t.raw("#9 = PRODUCT_RELATED_PRODUCT_CATEGORY('part', $, (#3));\n");
  t.raw("#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (");
  // Lists every top number before any solid exists, so each one must later be defined by add or by
  // claim plus append.
  for (std::size_t i = 0; i < solid_count; ++i) {
    if (i) t.raw(", ");
    t.id(kFirstTopId + i);
  }
  // The blank before the comma keeps the end of this list the first ") , #11" of the text.
  t.raw(") , #11);\n");
  t.raw(
      "#11 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#15)) "
      "GLOBAL_UNIT_ASSIGNED_CONTEXT((#12, #13, #14)) REPRESENTATION_CONTEXT('', '3D') );\n");
  t.raw("#12 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI., .METRE.) );\n");
  t.raw("#13 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($, .RADIAN.) );\n");
  t.raw("#14 = ( NAMED_UNIT(*) SI_UNIT($, .STERADIAN.) SOLID_ANGLE_UNIT() );\n");
  t.raw(
      "#15 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07), #12, 'distance_accuracy_value', "
      "'confusion accuracy');\n");
}

namespace {

struct LineScratch {
  // Kept across solids so that the tables and vectors keep their allocations.
  Tables tables;
  std::vector<std::uint64_t> vertex_ids, edge_ids, face_ids, bound_ids;
};

// The solid's lines bottom-up, numbered from `next_id_` on, its top entity as
// `top_id` last; returns the next free number.
template <class Out>
std::uint64_t emit_solid(const Solid& s, std::uint64_t next, std::uint64_t top_id, std::string_view name,
                         LineScratch& scratch, Out& t) {
  Tables& tables = scratch.tables;
  // Sharing holds only within one solid, because each solid's numbers differ.
  tables.clear();
  auto& vertex_ids = scratch.vertex_ids;
  auto& edge_ids = scratch.edge_ids;
  auto& face_ids = scratch.face_ids;
  auto& bound_ids = scratch.bound_ids;

  // The table tag keeps a point and a direction with the same coordinates as separate entities.
  enum : int { kPoint = 0, kDirection = 1, kVector = 2 };
  auto point = [&](Vec3 p) {
    // find_or_add records next as the id, and the entity is then written under that same number.
    if (auto known = tables.find_or_add(kPoint, p, next)) return known;
    t.open(next, "CARTESIAN_POINT('', ");
    t.triple(p);
    t.close();
    return next++;
  };
  auto direction = [&](Vec3 d) {
    if (auto known = tables.find_or_add(kDirection, d, next)) return known;
    t.open(next, "DIRECTION('', ");
    t.triple(d);
    t.close();
    return next++;
  };
  auto vector = [&](Vec3 d) {
    std::uint64_t dir = direction(d);
    // A vector is keyed by the number of its direction entity, so two vectors are shared exactly
    // when their directions are. Numbers differ between counting and writing, but which vectors
    // match stays the same, so the counts agree.
    Vec3 key{static_cast<double>(dir), 0.0, 0.0};
    if (auto known = tables.find_or_add(kVector, key, next)) return known;
    t.open(next, "VECTOR('', ");
    t.id(dir);
    t.raw(", 1.");
    t.close();
    return next++;
  };
  // Placements are never shared; each call writes a new one after its point and directions.
  auto placement = [&](Vec3 origin, Vec3 axis, Vec3 ref) {
    std::uint64_t p = point(origin);
    std::uint64_t a = direction(axis);
    std::uint64_t r = direction(ref);
    t.open(next, "AXIS2_PLACEMENT_3D('', ");
    t.id(p);
    t.raw(", ");
    t.id(a);
    t.raw(", ");
    t.id(r);
    t.close();
    return next++;
  };

  // Vertices come first, so edges can look up their numbers through vertex_ids by start and end
  // index.
  vertex_ids.resize(s.vertices.size());
  for (std::size_t i = 0; i < s.vertices.size(); ++i) {
    std::uint64_t p = point(s.vertices[i]);
    t.open(next, "VERTEX_POINT('', ");
    t.id(p);
    t.close();
    vertex_ids[i] = next++;
  }

  edge_ids.resize(s.edges.size());
  for (std::size_t i = 0; i < s.edges.size(); ++i) {
    const SolidEdge& e = s.edges[i];
    std::uint64_t curve;
    if (const auto* l = std::get_if<Line>(&e.curve)) {
      std::uint64_t p = point(l->origin);
      std::uint64_t v = vector(l->direction);
      t.open(next, "LINE('', ");
      t.id(p);
      t.raw(", ");
      t.id(v);
      t.close();
      curve = next++;
    } else {
      const auto& c = std::get<Circle>(e.curve);
      std::uint64_t ax = placement(c.centre, c.axis, c.ref);
      t.open(next, "CIRCLE('', ");
      t.id(ax);
      t.raw(", ");
      t.real(c.radius);
      t.close();
      curve = next++;
    }
    t.open(next, "EDGE_CURVE('', ");
    t.id(vertex_ids[e.start]);
    t.raw(", ");
    t.id(vertex_ids[e.end]);
    t.raw(", ");
    t.id(curve);
    t.raw(", .T.");
    t.close();
    edge_ids[i] = next++;
  }

  face_ids.clear();
  for (const SolidFace& f : s.faces) {
    std::uint64_t surface;
    if (const auto* p = std::get_if<Plane>(&f.surface)) {
      std::uint64_t ax = placement(p->origin, p->normal, p->ref);
      t.open(next, "PLANE('', ");
      t.id(ax);
      t.close();
      surface = next++;
    } else {
      const auto& c = std::get<Cylinder>(f.surface);
      std::uint64_t ax = placement(c.origin, c.axis, c.ref);
      t.open(next, "CYLINDRICAL_SURFACE('', ");
      t.id(ax);
      t.raw(", ");
      t.real(c.radius);
      t.close();
      surface = next++;
    }
    bound_ids.clear();
    // A face's loops form the range first_loop..first_loop+loop_count, and the first one becomes
    // the outer bound.
    for (std::uint32_t l = f.first_loop; l < f.first_loop + f.loop_count; ++l) {
      const SolidLoop& loop = s.loops[l];
      // Oriented edges take consecutive numbers, so the loop lists the range from first_oriented
      // to next - 1.
      std::uint64_t first_oriented = next;
      for (std::uint32_t u = loop.first_use; u < loop.first_use + loop.use_count; ++u) {
        t.open(next++, "ORIENTED_EDGE('', *, *, ");
        t.id(edge_ids[s.uses[u].edge]);
        t.raw(s.uses[u].forward ? ", .T." : ", .F.");
        t.close();
      }
      t.open(next, "EDGE_LOOP('', (");
      for (std::uint64_t o = first_oriented; o < next; ++o) {
        if (o != first_oriented) t.raw(", ");
        t.id(o);
      }
      t.raw(")");
      t.close();
      std::uint64_t loop_id = next++;
      t.open(next, l == f.first_loop ? "FACE_OUTER_BOUND('', " : "FACE_BOUND('', ");
      t.id(loop_id);
      t.raw(", .T.");
      t.close();
      bound_ids.push_back(next++);
    }
    t.open(next, "ADVANCED_FACE('', (");
    for (std::size_t b = 0; b < bound_ids.size(); ++b) {
      if (b) t.raw(", ");
      t.id(bound_ids[b]);
    }
    t.raw("), ");
    t.id(surface);
    t.raw(f.same_sense ? ", .T." : ", .F.");
    t.close();
    face_ids.push_back(next++);
  }

  t.open(next, "CLOSED_SHELL('', (");
  for (std::size_t i = 0; i < face_ids.size(); ++i) {
    if (i) t.raw(", ");
    t.id(face_ids[i]);
  }
  t.raw(")");
  t.close();
  std::uint64_t shell = next++;
  // The top entity takes top_id and not next, so the returned value minus the first number counts
  // only the entities below it.
  t.open(top_id, "MANIFOLD_SOLID_BREP(");
  t.string(name);
  t.raw(", ");
  t.id(shell);
  t.close();
  return next;
}

}  // namespace

// Deriving from LineScratch lets the header declare Scratch without the tables being visible.
struct SolidTextWriter::Scratch : LineScratch {};

SolidTextWriter::SolidTextWriter() : scratch_(std::make_unique<Scratch>()) {}
SolidTextWriter::~SolidTextWriter() = default;

std::uint64_t SolidTextWriter::count(const Solid& solid) {
  Tally tally;
  // Numbered from 1: the lookup tables take 0 for "not seen".
  return emit_solid(solid, 1, 0, {}, *scratch_, tally) - 1;
}

// Returns the same count that count gives for the same solid, because the same entries are shared
// in both passes.
std::uint64_t SolidTextWriter::write(const Solid& solid, std::uint64_t first_id, std::uint64_t top_id,
                                     std::string_view name, std::string& out) {
  Text text(out);
  return emit_solid(solid, first_id, top_id, name, *scratch_, text) - first_id;
}

StepWriter::~StepWriter() = default;

// For example, with 2 solids, a first claim of 40 gives first #18 and top #16, and the next claim
// gives first #58 and top #17.
StepWriter::Ids StepWriter::claim(std::uint64_t entity_count) {
  Ids ids{next_id_, next_top_++};
  next_id_ += entity_count;
  return ids;
}

void StepWriter::append(std::string_view lines) { out_.append(lines); }

void StepWriter::add(const Solid& solid, std::string_view name) {
  // The solid is walked twice, first to size its number block and then to write it.
  Ids ids = claim(solids_.count(solid));
  solids_.write(solid, ids.first, ids.top, name, out_);
}

// Leaves out_ empty; later text goes into a fresh string.
std::string StepWriter::take() { return std::exchange(out_, std::string()); }

namespace {

// The seven entities of a coloured surface style from `next` on; answers the
// style assignment's number and leaves `next` seven further.
std::uint64_t surface_style(Text& t, std::uint64_t& next, std::string_view name, const char* rgb) {
  // Writes entities a..a+6, each entity after COLOUR_RGB referring to the one before it. With next
  // = 100, #106 is the PRESENTATION_STYLE_ASSIGNMENT and next becomes 107.
  const std::uint64_t a = next;
  t.open(a, "COLOUR_RGB(");
  t.string(name);
  t.raw(", ");
  t.raw(rgb);
  t.close();
  const char* types[] = {"FILL_AREA_STYLE_COLOUR('', ",  "FILL_AREA_STYLE('', (",
                         "SURFACE_STYLE_FILL_AREA(",     "SURFACE_SIDE_STYLE('', (",
                         "SURFACE_STYLE_USAGE(.BOTH., ", "PRESENTATION_STYLE_ASSIGNMENT(("};
  // Types that open a list need an extra closing parenthesis.
  const char* ends[] = {");\n", "));\n", ");\n", "));\n", ");\n", "));\n"};
  for (std::uint64_t k = 1; k <= 6; ++k) {
    t.id(a + k);
    t.raw(" = ");
    t.raw(types[k - 1]);
    t.id(a + k - 1);
    t.raw(ends[k - 1]);
  }
  next = a + 7;
  return a + 6;
}

void styled_item(Text& t, std::uint64_t& next, std::uint64_t style, std::uint64_t model) {
  // Each styled item uses one number and ties a style to a solid's top entity.
  t.open(next++, "STYLED_ITEM('', (");
  t.id(style);
  t.raw("), ");
  t.id(model);
  t.close();
}

}  // namespace

std::string StepWriter::finish() {
  {
    // The first solid, the board, green; every further one grey.
    Text t(out_);
    // The first number after everything claimed so far.
    std::uint64_t next = std::max(next_id_, next_top_);
    const std::size_t solids = next_top_ - kFirstTopId;
    if (solids > 0) {
      std::uint64_t green = surface_style(t, next, "PCB_GREEN", "0.100000, 0.480000, 0.240000");
      styled_item(t, next, green, kFirstTopId);
    }
    if (solids > 1) {
      std::uint64_t gray = surface_style(t, next, "COMPONENT_GRAY", "0.760000, 0.760000, 0.760000");
      // All solids after the first share one grey style, each with its own STYLED_ITEM.
      for (std::uint64_t top = kFirstTopId + 1; top < next_top_; ++top) styled_item(t, next, gray, top);
    }
  }
  // The Text has been destroyed at this point, so its buffered style lines are already in out_
  // ahead of ENDSEC.
  out_.append("ENDSEC;\nEND-ISO-10303-21;\n");
  return std::move(out_);
}

}  // namespace corvadel::step_export
