/*
 * Writes a solid as compact JSON, reads such text back, and can apply the round trip's effect in
 * place without making any text. JsonOut gathers text in an 8192-byte buffer and appends it to the
 * caller's string whenever the buffer fills and when the writer is destroyed. PlainReader takes
 * the JSON library's parse events and fills the solid directly, tracking nesting depth, the
 * current section and which sections were seen; references_hold then checks every index.
 * pass_plain_data settles negative zeros and reports the first failure that writing or reading
 * back would give.
 */
#include "step_export/modeller/serialize/plain_json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace corvadel::step_export {

Solid plain_data_form(const Solid& solid) { return solid; }

namespace {

// Writes into a small buffer of its own and hands the text on in large pieces.
class JsonOut {
 public:
  explicit JsonOut(std::string& out) : out_(out) {}
  ~JsonOut() { flush(); }
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  bool number(double v) {
    if (!std::isfinite(v)) return false;
    char* p = room(32);
    // Whole numbers (zeros, unit vectors, round coordinates) take the short way.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
      len_ = end(std::to_chars(p, p + 32, static_cast<long long>(v)).ptr);
    else
      len_ = end(std::to_chars(p, p + 32, v).ptr);
    return true;
  }
  // Twenty-four bytes cover the twenty digits of the largest 64-bit value.
  void index(std::uint64_t v) { len_ = end(std::to_chars(room(24), buf_ + sizeof buf_, v).ptr); }
  bool vec(Vec3 v) { return number(v.x) && comma() && number(v.y) && comma() && number(v.z); }
  bool comma() {
    *room(1) = ',';
    ++len_;
    return true;
  }
  void text(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    len_ += s.size();
  }

 private:
  // Flushes first when n more bytes would overrun the buffer, so the caller may write n bytes at
  // the returned pointer. The requests made here are at most 32 bytes or a short literal.
  char* room(std::size_t n) {
    if (len_ + n > sizeof buf_) flush();
    return buf_ + len_;
  }
  std::size_t end(const char* p) const { return static_cast<std::size_t>(p - buf_); }
  void flush() {
    out_.append(buf_, len_);
    len_ = 0;
  }
  std::string& out_;
  std::size_t len_ = 0;
  char buf_[8192];
};

}  // namespace

Result<void> write_plain_json(const Solid& s, std::string& out) {
  JsonOut j(out);
  bool ok = true;
  j.text("{\"vertices\":[");
  for (std::size_t i = 0; i < s.vertices.size() && ok; ++i) {
    if (i) j.comma();
    ok = j.vec(s.vertices[i]);
  }
  j.text("],\"edges\":[");
  for (std::size_t i = 0; i < s.edges.size() && ok; ++i) {
    const SolidEdge& e = s.edges[i];
    j.text(i ? ",[" : "[");
    j.index(e.start);
    j.comma();
    j.index(e.end);
    if (const auto* l = std::get_if<Line>(&e.curve)) {
      j.text(",0,");
      ok = j.vec(l->origin) && j.comma() && j.vec(l->direction);
    } else {
      const auto& c = std::get<Circle>(e.curve);
      j.text(",1,");
      ok =
          j.vec(c.centre) && j.comma() && j.vec(c.axis) && j.comma() && j.vec(c.ref) && j.comma() && j.number(c.radius);
    }
    j.text("]");
  }
  j.text("],\"uses\":[");
  for (std::size_t i = 0; i < s.uses.size(); ++i) {
    if (i) j.comma();
    // Edge 3 used forwards is written as 6, and reversed as 7; the reader recovers the direction
    // from the parity.
    j.index(2 * static_cast<std::uint64_t>(s.uses[i].edge) + (s.uses[i].forward ? 0 : 1));
  }
  j.text("],\"loops\":[");
  for (std::size_t i = 0; i < s.loops.size(); ++i) {
    if (i) j.comma();
    j.index(s.loops[i].first_use);
    j.comma();
    j.index(s.loops[i].use_count);
  }
  j.text("],\"faces\":[");
  for (std::size_t i = 0; i < s.faces.size() && ok; ++i) {
    const SolidFace& f = s.faces[i];
    j.text(i ? ",[" : "[");
    // Faces lead with their kind, while edges put theirs after the two vertex indices; the
    // reader's record layout follows the same order.
    j.text(std::holds_alternative<Plane>(f.surface) ? "0," : "1,");
    j.index(f.same_sense ? 1 : 0);
    j.comma();
    j.index(f.first_loop);
    j.comma();
    j.index(f.loop_count);
    j.comma();
    if (const auto* p = std::get_if<Plane>(&f.surface)) {
      ok = j.vec(p->origin) && j.comma() && j.vec(p->normal) && j.comma() && j.vec(p->ref);
    } else {
      const auto& c = std::get<Cylinder>(f.surface);
      ok =
          j.vec(c.origin) && j.comma() && j.vec(c.axis) && j.comma() && j.vec(c.ref) && j.comma() && j.number(c.radius);
    }
    j.text("]");
  }
  j.text("]}");
  if (!ok) return make_error("a coordinate is not a finite number");
  return {};
}

namespace {

// Reads the text with the JSON library's event parser straight into the solid.
class PlainReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit PlainReader(Solid& s) : s_(s) {}

  std::string error;

  bool null() override { return fail("unexpected null"); }
  bool boolean(bool) override { return fail("unexpected boolean"); }
  bool number_integer(number_integer_t v) override {
    // Negative whole numbers are coordinates; only indices must not be negative.
    return value(static_cast<double>(v), v < 0 ? kNotAnIndex : static_cast<std::uint64_t>(v), true);
  }
  bool number_unsigned(number_unsigned_t v) override { return value(static_cast<double>(v), v, true); }
  // A float token is never accepted as an index, so 1.0 where an index belongs is refused.
  bool number_float(number_float_t v, const string_t&) override { return value(v, 0, false); }
  bool string(string_t&) override { return fail("unexpected string"); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    if (depth_ != 0) return fail("unexpected object");
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (k == "vertices")
      section_ = Section::vertices;
    else if (k == "edges")
      section_ = Section::edges;
    else if (k == "uses")
      section_ = Section::uses;
    else if (k == "loops")
      section_ = Section::loops;
    else if (k == "faces")
      section_ = Section::faces;
    else
      return fail("unknown member `" + k + "`");
    // Each section owns one bit of seen_, so 0x1f in end_object means all five were present.
    unsigned bit = 1u << static_cast<unsigned>(section_);
    if (seen_ & bit) return fail("repeated member `" + k + "`");
    seen_ |= bit;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (seen_ != 0x1f) return fail("missing member");
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) {
      ++depth_;
      return true;
    }
    // Only edges and faces hold records; vertices, uses and loops are flat arrays of numbers.
    if (depth_ == 2 && (section_ == Section::edges || section_ == Section::faces)) {
      ++depth_;
      record_.clear();
      indices_.clear();
      return true;
    }
    return fail("unexpected array");
  }
  bool end_array() override {
    if (depth_ == 3) {
      --depth_;
      return section_ == Section::edges ? finish_edge() : finish_face();
    }
    --depth_;
    // Regrouping waits for the section's end because the parser hands over numbers one at a time;
    // a count that does not divide evenly is refused.
    if (section_ == Section::vertices && flat_.size() % 3 != 0) return fail("vertex coordinates not in threes");
    if (section_ == Section::loops && pending_.size() % 2 != 0) return fail("loop numbers not in pairs");
    if (section_ == Section::vertices) {
      s_.vertices.reserve(flat_.size() / 3);
      for (std::size_t i = 0; i < flat_.size(); i += 3) s_.vertices.push_back({flat_[i], flat_[i + 1], flat_[i + 2]});
      flat_.clear();
    }
    if (section_ == Section::loops) {
      for (std::size_t i = 0; i < pending_.size(); i += 2) s_.loops.push_back({pending_[i], pending_[i + 1]});
      pending_.clear();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

 private:
  enum class Section : unsigned { vertices, edges, uses, loops, faces };

  bool fail(std::string message) {
    // Only the first message is kept, and returning false makes the library stop parsing.
    if (error.empty()) error = std::move(message);
    return false;
  }

  // Marks a negative number, which both index_of and the uses case refuse.
  static constexpr std::uint64_t kNotAnIndex = std::numeric_limits<std::uint64_t>::max();

  bool index_of(std::uint64_t v, std::uint32_t& out) {
    if (v > std::numeric_limits<std::uint32_t>::max()) return fail("index out of range");
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  bool value(double d, std::uint64_t u, bool whole) {
    if (depth_ == 3) {
      // Inside an edge or face record: the leading members are whole numbers.
      std::size_t lead = section_ == Section::edges ? 3 : 4;
      if (indices_.size() < lead) {
        if (!whole) return fail("expected a whole number");
        std::uint32_t i;
        if (!index_of(u, i)) return false;
        indices_.push_back(i);
      } else {
        record_.push_back(d);
      }
      return true;
    }
    if (depth_ != 2) return fail("unexpected number");
    switch (section_) {
      case Section::vertices:
        flat_.push_back(d);
        return true;
      case Section::uses: {
        if (!whole) return fail("expected a whole number");
        std::uint32_t edge;
        // kNotAnIndex marks a negative number. Any other value splits into an edge index and a
        // direction, e.g. 7 gives edge 3 reversed and 6 gives edge 3 forwards.
        if (u == kNotAnIndex || !index_of(u / 2, edge)) return fail("index out of range");
        s_.uses.push_back(EdgeUse{edge, (u % 2) == 0});
        return true;
      }
      case Section::loops: {
        if (!whole) return fail("expected a whole number");
        std::uint32_t i;
        if (!index_of(u, i)) return false;
        pending_.push_back(i);
        return true;
      }
      default:
        return fail("unexpected number");
    }
  }

  Vec3 at(std::size_t i) const { return {record_[i], record_[i + 1], record_[i + 2]}; }

  bool finish_edge() {
    if (indices_.size() != 3) return fail("short edge record");
    SolidEdge e;
    e.start = indices_[0];
    e.end = indices_[1];
    // Kind 0 needs 6 numbers (origin, direction) and kind 1 needs 10 (centre, axis, ref, radius);
    // any other count or kind is refused.
    if (indices_[2] == 0 && record_.size() == 6)
      e.curve = Line{at(0), at(3)};
    else if (indices_[2] == 1 && record_.size() == 10)
      e.curve = Circle{at(0), at(3), at(6), record_[9]};
    else
      return fail("bad edge record");
    s_.edges.push_back(e);
    return true;
  }

  bool finish_face() {
    // Sense must be 0 or 1; kind 0 needs 9 numbers and kind 1 needs 10.
    if (indices_.size() != 4 || indices_[1] > 1) return fail("bad face record");
    SolidFace f;
    f.same_sense = indices_[1] == 1;
    f.first_loop = indices_[2];
    f.loop_count = indices_[3];
    if (indices_[0] == 0 && record_.size() == 9)
      f.surface = Plane{at(0), at(3), at(6)};
    else if (indices_[0] == 1 && record_.size() == 10)
      f.surface = Cylinder{at(0), at(3), at(6), record_[9]};
    else
      return fail("bad face record");
    s_.faces.push_back(f);
    return true;
  }

  Solid& s_;
  // 0 outside the top object, 1 inside it, 2 inside a section's array, 3 inside an edge or face
  // record.
  int depth_ = 0;
  Section section_ = Section::vertices;
  unsigned seen_ = 0;
  // flat_ and pending_ buffer vertex coordinates and loop numbers until their section closes;
  // record_ and indices_ hold the record being read.
  std::vector<double> flat_;
  std::vector<std::uint32_t> pending_;
  std::vector<double> record_;
  std::vector<std::uint32_t> indices_;
};

// Every index must point inside the solid.
bool references_hold(const Solid& s) {
  for (const SolidEdge& e : s.edges)
    if (e.start >= s.vertices.size() || e.end >= s.vertices.size()) return false;
  for (const EdgeUse& u : s.uses)
    if (u.edge >= s.edges.size()) return false;
  for (const SolidLoop& l : s.loops)
    if (l.first_use > s.uses.size() || l.use_count > s.uses.size() - l.first_use) return false;
  for (const SolidFace& f : s.faces)
    if (f.first_loop > s.loops.size() || f.loop_count > s.loops.size() - f.first_loop) return false;
  return true;
}

}  // namespace

Result<Solid> read_plain_json(std::string_view text) {
  Solid s;
  PlainReader reader(s);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  if (!ok) return make_error(reader.error.empty() ? "unreadable shape data" : reader.error);
  // Sections may come in any order, so indices are checked only once all of them are read.
  if (!references_hold(s)) return make_error("an index points outside the shape");
  return s;
}

namespace {

// The text writes whole numbers without a sign of zero, so -0 reads back as 0.
bool settle(double& v) {
  if (!std::isfinite(v)) return false;
  // Adding +0.0 turns -0.0 into +0.0 under round-to-nearest and leaves every other finite value as
  // it is.
  v += 0.0;
  return true;
}
// Declared here so the unqualified call inside settle_all's template finds it: argument-dependent
// lookup does not search this unnamed namespace.
bool settle(Vec3& v);

// Settles every part, even after one that is not finite: no short circuit.
template <class... Parts>
bool settle_all(Parts&... parts) {
  bool finite = true;
  ((finite = settle(parts) && finite), ...);
  return finite;
}
bool settle(Vec3& v) { return settle_all(v.x, v.y, v.z); }

}  // namespace

std::optional<PlainPassFailure> pass_plain_data(Solid& s) {
  bool finite = true;
  // &= is the bitwise operator, so every value is settled even after one fails.
  for (Vec3& v : s.vertices) finite &= settle(v);
  for (SolidEdge& e : s.edges) {
    if (auto* l = std::get_if<Line>(&e.curve))
      finite &= settle_all(l->origin, l->direction);
    else {
      auto& c = std::get<Circle>(e.curve);
      finite &= settle_all(c.centre, c.axis, c.ref, c.radius);
    }
  }
  for (SolidFace& f : s.faces) {
    if (auto* p = std::get_if<Plane>(&f.surface))
      finite &= settle_all(p->origin, p->normal, p->ref);
    else {
      auto& c = std::get<Cylinder>(f.surface);
      finite &= settle_all(c.origin, c.axis, c.ref, c.radius);
    }
  }
  // Non-finite numbers count as a writing failure, since write_plain_json refuses them before any
  // reading happens; indices can only fail on reading back.
  if (!finite) return PlainPassFailure{true, "a coordinate is not a finite number"};
  if (!references_hold(s)) return PlainPassFailure{false, "an index points outside the shape"};
  return std::nullopt;
}

}  // namespace corvadel::step_export
