#include "step_export/exporter.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/file_io.h"
#include "step_export/board_solid.h"
#include "step_export/component_solids.h"
#include "step_export/modeller/serialize/plain_json.h"
#include "step_export/modeller/write/step_writer.h"
#include "step_export/step_text.h"

namespace corvadel::step_export {

namespace {

// Solids are handled in batches: memory stays bounded however large the board,
// and a small batch's buffers are reused before they grow large, sparing the
// fresh pages a board's whole text would take.
constexpr std::size_t kBatch = 128;

// On one thread the text goes out in pieces of about this size: small enough
// to be written from the cache, and to reuse pages instead of faulting in new ones.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// Below this many components the export runs on the calling thread alone:
// each further thread starts with a heap of its own whose fresh pages cost
// more than its share of a small board's work saves.
constexpr std::size_t kThreadedExportComponents = 4000;

// Threads kept for the whole export: starting them anew for every batch would
// cost more than a small batch's work.
class Crew {
 public:
  using Job = std::function<void(unsigned member)>;

  explicit Crew(unsigned size) {
    failures_.resize(size);
    threads_.reserve(size - 1);
    for (unsigned m = 0; m + 1 < size; ++m) threads_.emplace_back([this, m] { serve(m); });
  }
  ~Crew() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs job(m) for every member m, the last on the calling thread, and
  // returns when all are done; rethrows a member's exception.
  void run(const Job& job) {
    if (!threads_.empty()) {
      {
        std::lock_guard lock(mutex_);
        job_ = &job;
        busy_ = threads_.size();
        ++round_;
      }
      start_.notify_all();
    }
    attempt(size() - 1, job);
    if (!threads_.empty()) {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return busy_ == 0; });
    }
    for (std::exception_ptr& f : failures_)
      if (f) std::rethrow_exception(std::exchange(f, nullptr));
  }

 private:
  void serve(unsigned m) {
    std::uint64_t seen = 0;
    for (;;) {
      const Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
        job = job_;
      }
      attempt(m, *job);
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }
  void attempt(unsigned m, const Job& job) {
    try {
      job(m);
    } catch (...) {
      failures_[m] = std::current_exception();
    }
  }

  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> failures_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const Job* job_ = nullptr;
  std::size_t busy_ = 0;
  std::uint64_t round_ = 0;
  bool quit_ = false;
};

// Runs fn(stretch, begin, end) over [0, n) cut into contiguous stretches, one
// per member at most, the last on the calling thread.
template <class F>
void run_split(Crew& crew, std::size_t n, F fn) {
  const auto stretches = static_cast<unsigned>(std::min<std::size_t>(crew.size(), std::max<std::size_t>(1, n / 16)));
  crew.run([&](unsigned m) {
    const unsigned s = m + 1 == crew.size() ? stretches - 1 : m;
    if (m + 1 < crew.size() && s + 1 >= stretches) return;
    fn(s, n * s / stretches, n * (s + 1) / stretches);
  });
}

struct Worker {
  std::string lines;
  SolidTextWriter writer;
};

}  // namespace

std::string step_time_stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out = buf;
  long ns = now.tv_nsec;
  if (ns != 0) {
    if (ns % 1000000 == 0)
      std::snprintf(buf, sizeof buf, ".%03ld", ns / 1000000);
    else if (ns % 1000 == 0)
      std::snprintf(buf, sizeof buf, ".%06ld", ns / 1000);
    else
      std::snprintf(buf, sizeof buf, ".%09ld", ns);
    out += buf;
  }
  return out;
}

unsigned default_export_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

Result<void> stream_step_text(const ProjectPayload& payload, const std::string& time_stamp, unsigned workers,
                              const StepTextSink& sink, const std::string& stopped) {
  auto board = build_board_solid(payload.board);
  if (!board) return make_error(board.error());
  const double thickness = board_thickness(payload.board);
  const std::vector<PlacedComponent> components = components_in_export_order(payload);
  const std::size_t total = components.size() + 1;

  std::string stem = "project";
  if (payload.metadata && payload.metadata->source_file_name)
    stem = source_file_stem(*payload.metadata->source_file_name);
  std::vector<std::string> names;
  names.reserve(total);
  names.push_back(sanitize_step_name(stem + "_PCB"));
  for (const PlacedComponent& c : components) names.push_back(sanitize_step_name(*c.key));

  StepHeader header;
  header.time_stamp = time_stamp;
  header.authors = {""};
  header.organisations = {"Corvadel"};
  header.originating_system = "Corvadel";
  header.schema = "ISO-10303-042";
  StepWriter writer(header, sanitize_step_name(stem), total);

  workers = static_cast<unsigned>(std::clamp<std::size_t>(total / 16, 1, std::max(workers, 1u)));
  Crew crew(workers);
  std::vector<std::unique_ptr<Worker>> own;
  for (unsigned w = 0; w < workers; ++w) own.push_back(std::make_unique<Worker>());
  std::vector<Solid> copies(std::min(total, kBatch));
  std::vector<std::string> failures(copies.size());
  std::vector<std::uint64_t> counts(copies.size());

  // Builds the solid of export position i and settles it as its plain-data
  // form read back from JSON would be (that copy is what gets written);
  // false with the message when that fails.
  auto settle = [&](std::size_t i, Solid& out, std::string& failure) {
    failure.clear();
    Solid built;
    if (i != 0) {
      const PlacedComponent& c = components[i - 1];
      built = build_component_solid(*c.instance, *c.part, thickness);
    }
    // What passing the plain-data form through JSON would give, without the text.
    out = i == 0 ? plain_data_form(*board) : std::move(built);
    if (auto failed = pass_plain_data(out)) {
      failure = (failed->writing ? "Failed to serialize shape: " : "Failed to compress shape: ") + failed->message;
      return false;
    }
    return true;
  };

  for (std::size_t first = 0; first < total; first += kBatch) {
    const std::size_t n = std::min(kBatch, total - first);
    if (crew.size() == 1) {
      // Alone, each solid takes the next numbers as it is written: no pass counting them first.
      Worker& me = *own[0];
      auto pass_on = [&] {
        if (std::string head = writer.take(); !head.empty() && !sink(head)) return false;
        const bool taken = sink(me.lines);
        me.lines.clear();
        return taken;
      };
      for (std::size_t k = 0; k < n; ++k) {
        if (!settle(first + k, copies[0], failures[0])) return make_error(failures[0]);
        const StepWriter::Ids next = writer.next_ids();
        writer.claim(me.writer.write(copies[0], next.first, next.top, names[first + k], me.lines));
        if (me.lines.size() >= kPieceBytes && !pass_on()) return make_error(stopped);
      }
      if (!me.lines.empty() && !pass_on()) return make_error(stopped);
      continue;
    }
    // Build and settle each solid, and count its entities.
    run_split(crew, n, [&](unsigned w, std::size_t begin, std::size_t end) {
      Worker& me = *own[w];
      for (std::size_t k = begin; k < end; ++k)
        if (settle(first + k, copies[k], failures[k])) counts[k] = me.writer.count(copies[k]);
    });
    for (std::size_t k = 0; k < n; ++k)
      if (!failures[k].empty()) return make_error(failures[k]);

    // Numbers in solid order, then each stretch's lines written on its own.
    std::vector<StepWriter::Ids> ids(n);
    for (std::size_t k = 0; k < n; ++k) ids[k] = writer.claim(counts[k]);
    std::vector<char> wrote(workers, 0);
    run_split(crew, n, [&](unsigned w, std::size_t begin, std::size_t end) {
      Worker& me = *own[w];
      me.lines.clear();
      for (std::size_t k = begin; k < end; ++k)
        me.writer.write(copies[k], ids[k].first, ids[k].top, names[first + k], me.lines);
      wrote[w] = 1;
    });
    // Each stretch goes out from its worker's own buffer, which the next
    // batch reuses: the text is never copied into one whole.
    if (std::string head = writer.take(); !head.empty() && !sink(head)) return make_error(stopped);
    for (unsigned w = 0; w < workers; ++w)
      if (wrote[w] && !sink(own[w]->lines)) return make_error(stopped);
  }

  if (!sink(writer.finish())) return make_error(stopped);
  return {};
}

Result<std::string> make_step_text(const ProjectPayload& payload, const std::string& time_stamp, unsigned workers) {
  std::string text;
  auto made = stream_step_text(payload, time_stamp, workers, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (!made) return make_error(made.error());
  return text;
}

Result<void> export_step_solid_from_project(const ProjectPayload& payload, const std::string& output_path) {
  // The solids are checked before anything is made on disk: a board that
  // cannot be built leaves neither a folder nor a file behind.
  if (auto board = build_board_solid(payload.board); !board) return make_error(board.error());
  std::filesystem::path path(output_path);
  if (path.has_parent_path()) {
    if (auto made = create_dir_all(path.parent_path()); !made)
      return make_error("Failed to create output directory: " + made.error());
  }
  // Written to the file batch by batch; the file appears only when whole.
  std::string export_failure;
  auto written = write_file_atomic_with(path, [&](int fd) -> Result<void> {
    std::string write_failure;
    const unsigned workers = payload.instances.size() < kThreadedExportComponents ? 1 : default_export_workers();
    auto made = stream_step_text(payload, step_time_stamp(), workers, [&](std::string_view piece) {
      auto w = write_all(fd, piece);
      if (!w) write_failure = w.error();
      return w.ok();
    });
    if (made) return {};
    if (!write_failure.empty()) return make_error(write_failure);
    export_failure = made.error();
    return made;
  });
  if (!export_failure.empty()) return make_error(export_failure);
  if (!written) return make_error("Failed to write STEP file: " + written.error());
  return {};
}

}  // namespace corvadel::step_export
