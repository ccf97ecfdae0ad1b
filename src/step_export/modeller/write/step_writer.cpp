#include "step_export/modeller/write/step_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>

namespace corvadel::step_export {

namespace {

std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xfffd;
  }
  std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) >> 6) != 0x2) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  i += len;
  if (cp < kLeast[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  return cp;
}

void append_hex(std::string& out, std::uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(v >> (4 * d)) & 0xf]);
}

}  // namespace

void append_step_string_content(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7e) {
      if (c == '\'') out.append("''");
      else if (c == '\\') out.append("\\\\");
      else out.push_back(static_cast<char>(c));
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
      std::size_t j = i;
      std::uint32_t more = next_code_point(text, j);
      if ((more > 0xffff) != wide) break;
      append_hex(out, more, wide ? 8 : 4);
      i = j;
    }
    out.append("\\X0\\");
  }
}

// Per-solid lookup of points and directions already written, keyed by their exact bits.
class StepWriter::Tables {
 public:
  void clear() {
    if (++generation_ == 0) {
      std::fill(slots_.get(), slots_.get() + capacity_, Slot{});
      generation_ = 1;
    }
    size_ = 0;
  }
  // The id stored for the key, or 0 after reserving the slot for `id`.
  std::uint64_t find_or_add(int table, Vec3 v, std::uint64_t id) {
    if (2 * (size_ + 1) > capacity_) grow();
    Key k{std::bit_cast<std::uint64_t>(v.x + 0.0), std::bit_cast<std::uint64_t>(v.y + 0.0),
          std::bit_cast<std::uint64_t>(v.z + 0.0), static_cast<std::uint64_t>(table)};
    std::size_t mask = capacity_ - 1;
    for (std::size_t h = hash(k) & mask;; h = (h + 1) & mask) {
      Slot& s = slots_[h];
      if (s.generation != generation_) {
        s = Slot{k, id, generation_};
        ++size_;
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
  static std::size_t hash(const Key& k) {
    std::uint64_t h = k.table * 0x9e3779b97f4a7c15ull;
    for (std::uint64_t part : {k.x, k.y, k.z}) {
      h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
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

namespace {

class Text {
 public:
  explicit Text(std::string& out) : out_(out) {}

  void raw(std::string_view s) { out_.append(s); }
  void id(std::uint64_t n) {
    char buf[24];
    buf[0] = '#';
    auto r = std::to_chars(buf + 1, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
  }
  // "#<n> = " at the start of an entity line.
  void open(std::uint64_t n, std::string_view type_and_paren) {
    id(n);
    out_.append(" = ");
    out_.append(type_and_paren);
  }
  void close() { out_.append(");\n"); }
  void real(double v) {
    if (v == 0.0 || !std::isfinite(v)) {
      out_.append("0.");
      return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + 32, v);
    char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<std::size_t>(r.ptr - buf)));
    char* mantissa_end = e ? e : r.ptr;
    bool has_point = std::memchr(buf, '.', static_cast<std::size_t>(mantissa_end - buf)) != nullptr;
    out_.append(buf, mantissa_end);
    if (!has_point) out_.push_back('.');
    if (e) {
      out_.push_back('E');
      out_.append(e + 1, r.ptr);
    }
  }
  void triple(Vec3 v) {
    out_.push_back('(');
    real(v.x);
    out_.append(", ");
    real(v.y);
    out_.append(", ");
    real(v.z);
    out_.push_back(')');
  }
  void string(std::string_view s) {
    out_.push_back('\'');
    append_step_string_content(out_, s);
    out_.push_back('\'');
  }

 private:
  std::string& out_;
};

void header_list(std::string& out, const std::vector<std::string>& items) {
  out.push_back('(');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(", ");
    out.push_back('\'');
    append_step_string_content(out, items[i]);
    out.push_back('\'');
  }
  out.push_back(')');
}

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
  header_list(out_, header.authors);
  t.raw(", ");
  header_list(out_, header.organisations);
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

StepWriter::~StepWriter() = default;

void StepWriter::add(const Solid& s) {
  if (!tables_) tables_ = std::make_unique<Tables>();
  Tables& tables = *tables_;
  tables.clear();
  Text t(out_);
  out_.reserve(out_.size() + 160 * (s.vertices.size() + s.edges.size() * 3 + s.faces.size() * 4 + s.uses.size()));

  enum : int { kPoint = 0, kDirection = 1, kVector = 2 };
  auto point = [&](Vec3 p) {
    if (auto known = tables.find_or_add(kPoint, p, next_id_)) return known;
    t.open(next_id_, "CARTESIAN_POINT('', ");
    t.triple(p);
    t.close();
    return next_id_++;
  };
  auto direction = [&](Vec3 d) {
    if (auto known = tables.find_or_add(kDirection, d, next_id_)) return known;
    t.open(next_id_, "DIRECTION('', ");
    t.triple(d);
    t.close();
    return next_id_++;
  };
  auto vector = [&](Vec3 d) {
    std::uint64_t dir = direction(d);
    Vec3 key{static_cast<double>(dir), 0.0, 0.0};
    if (auto known = tables.find_or_add(kVector, key, next_id_)) return known;
    t.open(next_id_, "VECTOR('', ");
    t.id(dir);
    t.raw(", 1.");
    t.close();
    return next_id_++;
  };
  auto placement = [&](Vec3 origin, Vec3 axis, Vec3 ref) {
    std::uint64_t p = point(origin);
    std::uint64_t a = direction(axis);
    std::uint64_t r = direction(ref);
    t.open(next_id_, "AXIS2_PLACEMENT_3D('', ");
    t.id(p);
    t.raw(", ");
    t.id(a);
    t.raw(", ");
    t.id(r);
    t.close();
    return next_id_++;
  };

  vertex_ids_.resize(s.vertices.size());
  for (std::size_t i = 0; i < s.vertices.size(); ++i) {
    std::uint64_t p = point(s.vertices[i]);
    t.open(next_id_, "VERTEX_POINT('', ");
    t.id(p);
    t.close();
    vertex_ids_[i] = next_id_++;
  }

  edge_ids_.resize(s.edges.size());
  for (std::size_t i = 0; i < s.edges.size(); ++i) {
    const SolidEdge& e = s.edges[i];
    std::uint64_t curve;
    if (const auto* l = std::get_if<Line>(&e.curve)) {
      std::uint64_t p = point(l->origin);
      std::uint64_t v = vector(l->direction);
      t.open(next_id_, "LINE('', ");
      t.id(p);
      t.raw(", ");
      t.id(v);
      t.close();
      curve = next_id_++;
    } else {
      const auto& c = std::get<Circle>(e.curve);
      std::uint64_t ax = placement(c.centre, c.axis, c.ref);
      t.open(next_id_, "CIRCLE('', ");
      t.id(ax);
      t.raw(", ");
      t.real(c.radius);
      t.close();
      curve = next_id_++;
    }
    t.open(next_id_, "EDGE_CURVE('', ");
    t.id(vertex_ids_[e.start]);
    t.raw(", ");
    t.id(vertex_ids_[e.end]);
    t.raw(", ");
    t.id(curve);
    t.raw(", .T.");
    t.close();
    edge_ids_[i] = next_id_++;
  }

  face_ids_.clear();
  for (const SolidFace& f : s.faces) {
    std::uint64_t surface;
    if (const auto* p = std::get_if<Plane>(&f.surface)) {
      std::uint64_t ax = placement(p->origin, p->normal, p->ref);
      t.open(next_id_, "PLANE('', ");
      t.id(ax);
      t.close();
      surface = next_id_++;
    } else {
      const auto& c = std::get<Cylinder>(f.surface);
      std::uint64_t ax = placement(c.origin, c.axis, c.ref);
      t.open(next_id_, "CYLINDRICAL_SURFACE('', ");
      t.id(ax);
      t.raw(", ");
      t.real(c.radius);
      t.close();
      surface = next_id_++;
    }
    bound_ids_.clear();
    for (std::uint32_t l = f.first_loop; l < f.first_loop + f.loop_count; ++l) {
      const SolidLoop& loop = s.loops[l];
      std::uint64_t first_oriented = next_id_;
      for (std::uint32_t u = loop.first_use; u < loop.first_use + loop.use_count; ++u) {
        t.open(next_id_++, "ORIENTED_EDGE('', *, *, ");
        t.id(edge_ids_[s.uses[u].edge]);
        t.raw(s.uses[u].forward ? ", .T." : ", .F.");
        t.close();
      }
      t.open(next_id_, "EDGE_LOOP('', (");
      for (std::uint64_t o = first_oriented; o < next_id_; ++o) {
        if (o != first_oriented) t.raw(", ");
        t.id(o);
      }
      t.raw(")");
      t.close();
      std::uint64_t loop_id = next_id_++;
      t.open(next_id_, l == f.first_loop ? "FACE_OUTER_BOUND('', " : "FACE_BOUND('', ");
      t.id(loop_id);
      t.raw(", .T.");
      t.close();
      bound_ids_.push_back(next_id_++);
    }
    t.open(next_id_, "ADVANCED_FACE('', (");
    for (std::size_t b = 0; b < bound_ids_.size(); ++b) {
      if (b) t.raw(", ");
      t.id(bound_ids_[b]);
    }
    t.raw("), ");
    t.id(surface);
    t.raw(f.same_sense ? ", .T." : ", .F.");
    t.close();
    face_ids_.push_back(next_id_++);
  }

  t.open(next_id_, "CLOSED_SHELL('', (");
  for (std::size_t i = 0; i < face_ids_.size(); ++i) {
    if (i) t.raw(", ");
    t.id(face_ids_[i]);
  }
  t.raw(")");
  t.close();
  std::uint64_t shell = next_id_++;
  t.open(next_top_++, "MANIFOLD_SOLID_BREP('', ");
  t.id(shell);
  t.close();
}

std::string StepWriter::finish() {
  out_.append("ENDSEC;\nEND-ISO-10303-21;\n");
  return std::move(out_);
}

}  // namespace corvadel::step_export
