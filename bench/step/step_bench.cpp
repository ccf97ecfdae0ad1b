// STEP solid export of generated boards of 1,000 / 5,000 / 20,000 components
// (footprints with arcs, circles and openings), through the command
// export_step_solid_from_project, against OpenCASCADE building the same solids
// with its own modelling API and writing them with its STEP writer.
//
//   cmake --build <build> --target corvadel_step_bench
//   <build>/bench/step/corvadel_step_bench [--sizes 1000,5000,20000] [--runs 3] [--skip-occt-above N]
//
// Each row is the median of its runs: `--runs` of ours (at least five up to
// 5,000 components), and of OpenCASCADE `--runs` up to 1,000 components and
// one above.
//
// Rows: "ours" is the command as the host runs it (its threads included),
// "ours-1t" the same export held to one thread, "occt" the peer.
//
// Every measurement runs in a child process of its own, so that its peak
// memory (maximum resident set) is its own. Results also go to
// bench/results/step.json (not tracked).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Trsf.hxx>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "db/db_state.h"
#include "dispatch/dispatcher.h"
#include "step_export/exporter.h"
#include "step_export/payload.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

// ---- One generated board, described once and handed to both exporters.

struct Segment {
  enum Kind { line, arc, circle } kind;
  double x0, y0, x1, y1;                 // line and arc end points; circle: centre and a point on it
  double cx = 0, cy = 0, sweep_deg = 0;  // arc centre and sweep (counter-clockwise when positive)
};
using Loop = std::vector<Segment>;

struct PartShape {
  std::string id;
  std::vector<Loop> loops;
  double height;
};

struct Placement {
  std::string ref;
  std::size_t part;
  double x, y, rotation;
  bool top;
};

struct Board {
  double width, height, thickness;
  Loop outline;
  std::vector<std::pair<double, double>> holes;  // centres, 1 mm diameter
  std::vector<PartShape> parts;
  std::vector<Placement> placements;
};

Loop rounded_rectangle(double lx, double ly, double r, double ox = 0, double oy = 0) {
  double x0 = ox - lx / 2, x1 = ox + lx / 2, y0 = oy - ly / 2, y1 = oy + ly / 2;
  // Ends with a straight side, which closes the loop.
  return {
      {Segment::arc, x1 - r, y0, x1, y0 + r, x1 - r, y0 + r, 90}, {Segment::line, x1, y0 + r, x1, y1 - r},
      {Segment::arc, x1, y1 - r, x1 - r, y1, x1 - r, y1 - r, 90}, {Segment::line, x1 - r, y1, x0 + r, y1},
      {Segment::arc, x0 + r, y1, x0, y1 - r, x0 + r, y1 - r, 90}, {Segment::line, x0, y1 - r, x0, y0 + r},
      {Segment::arc, x0, y0 + r, x0 + r, y0, x0 + r, y0 + r, 90}, {Segment::line, x0 + r, y0, x1 - r, y0},
  };
}

Board make_board(std::size_t components) {
  Board b;
  std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(components) * 1.5)));
  std::size_t rows = (components + columns - 1) / columns;
  const double pitch = 8.0;
  b.width = static_cast<double>(columns) * pitch + 10.0;
  b.height = static_cast<double>(rows) * pitch + 10.0;
  b.thickness = 1.6;
  b.outline = rounded_rectangle(b.width, b.height, 3.0, b.width / 2, b.height / 2);
  // Two hundred 1 mm holes in a row along the bottom edge, clear of each other.
  for (std::size_t i = 0; i < 200; ++i)
    b.holes.push_back({5.0 + (static_cast<double>(i) + 0.5) * (b.width - 10.0) / 200.0, 2.5});

  // Twenty part shapes: rounded rectangles, circles, and rounded rectangles with an opening.
  for (int k = 0; k < 20; ++k) {
    PartShape p;
    p.id = "PN" + std::to_string(k) + "::PKG" + std::to_string(k);
    p.height = 0.8 + 0.1 * k;
    double lx = 2.0 + 0.2 * k, ly = 1.2 + 0.15 * k;
    if (k % 5 == 3) {
      double r = 1.0 + 0.1 * k;
      p.loops.push_back({{Segment::circle, 0, 0, r, 0}});
    } else {
      p.loops.push_back(rounded_rectangle(lx, ly, 0.3));
      if (k % 5 == 4) p.loops.push_back(rounded_rectangle(lx / 2, ly / 2, 0.1));
    }
    b.parts.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < components; ++i) {
    Placement pl;
    pl.ref = (i % 3 == 0 ? "R" : i % 3 == 1 ? "C" : "U") + std::to_string(i + 1);
    pl.part = (i * 7) % b.parts.size();
    pl.x = 5.0 + pitch * (static_cast<double>(i % columns) + 0.5);
    pl.y = 5.0 + pitch * (static_cast<double>(i / columns) + 0.5);
    pl.rotation = static_cast<double>((i * 45) % 360);
    pl.top = i % 4 != 0;
    b.placements.push_back(pl);
  }
  return b;
}

// A loop's points: the first segment's start, then every segment's end but the
// last, whose straight closing segment the reader adds itself.
json loop_json(const Loop& loop) {
  json points = json::array();
  if (loop.size() == 1 && loop[0].kind == Segment::circle) {
    points.push_back({{"x", loop[0].x0}, {"y", loop[0].y0}});
    points.push_back({{"x", loop[0].x1}, {"y", loop[0].y1}, {"angle", 360}});
    return points;
  }
  points.push_back({{"x", loop[0].x0}, {"y", loop[0].y0}, {"id", 0}});
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const Segment& s = loop[i];
    json p = {{"x", s.x1}, {"y", s.y1}, {"id", 0}};
    if (s.kind == Segment::arc) p.update({{"angle", s.sweep_deg}, {"arcCenterX", s.cx}, {"arcCenterY", s.cy}});
    points.push_back(p);
  }
  return points;
}

// The board model as the page sends it, extra members included.
std::string request_text(const Board& b, const std::string& output) {
  json parts = json::object();
  for (const PartShape& p : b.parts) {
    json loops = json::array();
    for (const Loop& l : p.loops) loops.push_back(loop_json(l));
    parts[p.id] = {{"partNumber", p.id.substr(0, p.id.find(':'))},
                   {"heightMm", p.height},
                   {"geometry", loops},
                   {"materialName", "Typical Plastic Package"}};
  }
  json instances = json::object();
  for (const Placement& pl : b.placements)
    instances[pl.ref] = {
        {"refDes", pl.ref},        {"partId", b.parts[pl.part].id},     {"x", pl.x},      {"y", pl.y},
        {"rotation", pl.rotation}, {"side", pl.top ? "TOP" : "BOTTOM"}, {"active", true}, {"visible", true}};
  json holes = json::array();
  for (auto [x, y] : b.holes) holes.push_back({{"x", x}, {"y", y}, {"dia", 1.0}});
  json project = {{"parts", parts},
                  {"instances", instances},
                  {"board",
                   {{"outlineLoops", json::array({loop_json(b.outline)})},
                    {"holes", holes},
                    {"thicknessMm", b.thickness},
                    {"stats", {{"width", b.width}, {"height", b.height}, {"thickness", b.thickness}}}}},
                  {"metadata", {{"sourceFormat", "odb"}, {"sourceFileName", "bench.tgz"}}}};
  return json{{"project", project}, {"outputPath", output}}.dump();
}

// ---- OpenCASCADE building the same solids.

TopoDS_Wire occt_wire(const Loop& loop, bool reversed) {
  BRepBuilderAPI_MakeWire mw;
  for (const Segment& s : loop) {
    if (s.kind == Segment::line) {
      mw.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(s.x0, s.y0, 0), gp_Pnt(s.x1, s.y1, 0)).Edge());
    } else if (s.kind == Segment::arc) {
      double a0 = std::atan2(s.y0 - s.cy, s.x0 - s.cx) + s.sweep_deg * kPi / 360.0;
      double r = std::hypot(s.x0 - s.cx, s.y0 - s.cy);
      gp_Pnt mid(s.cx + r * std::cos(a0), s.cy + r * std::sin(a0), 0);
      Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfCircle(gp_Pnt(s.x0, s.y0, 0), mid, gp_Pnt(s.x1, s.y1, 0)).Value();
      mw.Add(BRepBuilderAPI_MakeEdge(arc).Edge());
    } else {
      gp_Circ c(gp_Ax2(gp_Pnt(s.x0, s.y0, 0), gp_Dir(0, 0, 1)), std::hypot(s.x1 - s.x0, s.y1 - s.y0));
      mw.Add(BRepBuilderAPI_MakeEdge(c).Edge());
    }
  }
  TopoDS_Wire w = mw.Wire();
  if (reversed) w.Reverse();
  return w;
}

TopoDS_Shape occt_prism(const TopoDS_Wire& outer, const std::vector<TopoDS_Wire>& inner, double height) {
  BRepBuilderAPI_MakeFace mf(outer, true);
  for (const TopoDS_Wire& w : inner) mf.Add(w);
  return BRepPrimAPI_MakePrism(mf.Face(), gp_Vec(0, 0, height)).Shape();
}

struct Timing {
  double build_s = 0, write_s = 0, total_s = 0;
  long peak_kb = 0;
  std::uintmax_t bytes = 0;
};

Timing run_occt(const Board& b, const fs::path& out) {
  auto t0 = std::chrono::steady_clock::now();
  TopoDS_Compound all;
  BRep_Builder builder;
  builder.MakeCompound(all);
  std::vector<TopoDS_Wire> holes;
  for (auto [x, y] : b.holes) {
    gp_Circ c(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), 0.5);
    TopoDS_Wire w = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c).Edge()).Wire();
    w.Reverse();
    holes.push_back(w);
  }
  builder.Add(all, occt_prism(occt_wire(b.outline, false), holes, b.thickness));
  for (const Placement& pl : b.placements) {
    const PartShape& p = b.parts[pl.part];
    std::vector<TopoDS_Wire> inner;
    for (std::size_t i = 1; i < p.loops.size(); ++i) inner.push_back(occt_wire(p.loops[i], true));
    TopoDS_Shape body = occt_prism(occt_wire(p.loops[0], false), inner, p.height);
    gp_Trsf place, turn, flip;
    if (pl.top) {
      turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), pl.rotation * kPi / 180.0);
      place.SetTranslation(gp_Vec(pl.x, pl.y, b.thickness));
      place = place * turn;
    } else {
      flip.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), kPi);
      turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), -pl.rotation * kPi / 180.0);
      place.SetTranslation(gp_Vec(pl.x, pl.y, 0));
      place = place * turn * flip;
    }
    builder.Add(all, BRepBuilderAPI_Transform(body, place, true).Shape());
  }
  auto t1 = std::chrono::steady_clock::now();
  STEPControl_Writer writer;
  Interface_Static::SetCVal("write.step.unit", "MM");
  if (writer.Transfer(all, STEPControl_AsIs) != IFSelect_RetDone)
    throw std::runtime_error("OpenCASCADE transfer failed");
  if (writer.Write(out.c_str()) != IFSelect_RetDone) throw std::runtime_error("OpenCASCADE write failed");
  auto t2 = std::chrono::steady_clock::now();
  Timing t;
  t.build_s = std::chrono::duration<double>(t1 - t0).count();
  t.write_s = std::chrono::duration<double>(t2 - t1).count();
  t.total_s = std::chrono::duration<double>(t2 - t0).count();
  return t;
}

// The same export on one thread, without the command around it.
Timing run_ours_one_thread(const Board& b, const fs::path& out) {
  json args = json::parse(request_text(b, out.string()));
  auto t0 = std::chrono::steady_clock::now();
  auto payload = corvadel::step_export::read_project_payload(args["project"]);
  if (!payload) throw std::runtime_error(payload.error());
  // Streamed into the file batch by batch, as the command does.
  auto written = corvadel::write_file_atomic_with(out, [&](int fd) -> corvadel::Result<void> {
    return corvadel::step_export::stream_step_text(
        *payload, corvadel::step_export::step_time_stamp(), 1,
        [fd](std::string_view piece) { return corvadel::write_all(fd, piece).ok(); });
  });
  if (!written) throw std::runtime_error(written.error());
  auto t1 = std::chrono::steady_clock::now();
  Timing t;
  t.write_s = t.total_s = std::chrono::duration<double>(t1 - t0).count();
  return t;
}

Timing run_ours(const Board& b, const fs::path& out) {
  std::string text = request_text(b, out.string());
  corvadel::DbState db(out.parent_path() / "unused.db");
  const corvadel::Dispatcher dispatcher = corvadel::make_command_dispatcher();
  corvadel::CommandContext ctx{db};
  auto t0 = std::chrono::steady_clock::now();
  json args = json::parse(text);  // what the host does with the page's request
  auto t1 = std::chrono::steady_clock::now();
  auto reply = dispatcher.dispatch(ctx, "export_step_solid_from_project", args);
  auto t2 = std::chrono::steady_clock::now();
  if (!reply.ok) throw std::runtime_error("export failed: " + reply.error);
  Timing t;
  t.build_s = std::chrono::duration<double>(t1 - t0).count();  // request parse
  t.write_s = std::chrono::duration<double>(t2 - t1).count();  // the command itself
  t.total_s = std::chrono::duration<double>(t2 - t0).count();
  return t;
}

// Runs one measurement in a child process and reads back its figures.
Timing measure(const char* self, const std::string& who, std::size_t n, const fs::path& dir) {
  fs::path report = dir / ("report-" + who + "-" + std::to_string(n) + ".txt");
  // Every run writes a new file, as the peer's one run does: replacing the
  // previous run's file would add the freeing of it to one side only.
  fs::remove(dir / (who + "-" + std::to_string(n) + ".step"));
  pid_t pid = ::fork();
  if (pid == 0) {
    // OpenCASCADE reports its transfer on standard output; keep the table readable.
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 1);
    std::string count = std::to_string(n);
    ::execl(self, self, "--one", who.c_str(), count.c_str(), dir.c_str(), report.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(who + " run failed");
  Timing t;
  std::ifstream in(report);
  in >> t.build_s >> t.write_s >> t.total_s >> t.bytes;
  t.peak_kb = usage.ru_maxrss;
  return t;
}

std::vector<std::size_t> parse_sizes(const std::string& s) {
  std::vector<std::size_t> out;
  std::stringstream ss(s);
  for (std::string part; std::getline(ss, part, ',');) out.push_back(std::stoul(part));
  return out;
}

// Small boards take tens of milliseconds, where one disturbed run on a shared
// machine can double a figure: ours runs at least five times there, and the
// peer, whose run then takes seconds, as often as asked.
int runs_of(const std::string& who, std::size_t n, int runs) {
  if (who == "occt") return n <= 1000 ? runs : 1;
  return n <= 5000 ? std::max(runs, 5) : runs;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string(argv[1]) == "--one") {
      std::string who = argv[2];
      std::size_t n = std::stoul(argv[3]);
      fs::path dir = argv[4];
      Board b = make_board(n);
      fs::path out = dir / (who + "-" + std::to_string(n) + ".step");
      Timing t = who == "occt" ? run_occt(b, out) : who == "ours-1t" ? run_ours_one_thread(b, out) : run_ours(b, out);
      std::ofstream(argv[5]) << t.build_s << ' ' << t.write_s << ' ' << t.total_s << ' ' << fs::file_size(out) << '\n';
      return 0;
    }
    std::vector<std::size_t> sizes{1000, 5000, 20000};
    int runs = 3;
    std::size_t skip_occt_above = static_cast<std::size_t>(-1);
    for (int i = 1; i + 1 < argc; i += 2) {
      std::string a = argv[i];
      if (a == "--sizes")
        sizes = parse_sizes(argv[i + 1]);
      else if (a == "--runs")
        runs = std::stoi(argv[i + 1]);
      else if (a == "--skip-occt-above")
        skip_occt_above = std::stoul(argv[i + 1]);
    }
    fs::path dir = fs::temp_directory_path() / ("corvadel-step-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    json results = json::array();
    std::printf("%10s  %-7s %10s %10s %10s %12s %10s\n", "components", "who", "prep s", "export s", "total s",
                "file MB", "peak MB");
    for (std::size_t n : sizes) {
      std::map<std::string, double> totals;
      for (const std::string who : {"ours", "ours-1t", "occt"}) {
        if (who == "occt" && n > skip_occt_above) continue;
        std::vector<double> prep, exp, total;
        long peak = 0;
        std::uintmax_t bytes = 0;
        for (int r = 0; r < runs_of(who, n, runs); ++r) {
          Timing t = measure(argv[0], who, n, dir);
          prep.push_back(t.build_s);
          exp.push_back(t.write_s);
          total.push_back(t.total_s);
          peak = std::max(peak, t.peak_kb);
          bytes = t.bytes;
        }
        std::printf("%10zu  %-7s %10.3f %10.3f %10.3f %12.1f %10.1f\n", n, who.c_str(), median(prep), median(exp),
                    median(total), static_cast<double>(bytes) / 1e6, static_cast<double>(peak) / 1024.0);
        std::fflush(stdout);
        totals[who] = median(total);
        results.push_back({{"components", n},
                           {"who", who},
                           {"prepareSeconds", median(prep)},
                           {"exportSeconds", median(exp)},
                           {"totalSeconds", median(total)},
                           {"fileBytes", bytes},
                           {"peakRssKb", peak},
                           {"runs", prep.size()}});
      }
      if (totals.count("occt") != 0 && totals["ours"] > 0 && totals["ours-1t"] > 0)
        std::printf("%10zu  OpenCASCADE's time / ours: %.1fx (command), %.1fx (one thread)\n", n,
                    totals["occt"] / totals["ours"], totals["occt"] / totals["ours-1t"]);
    }
    fs::remove_all(dir);
    fs::path results_dir = fs::path(CORVADEL_SOURCE_DIR) / "bench" / "results";
    fs::create_directories(results_dir);
    std::ofstream(results_dir / "step.json") << results.dump(2) << '\n';
    std::printf(
        "(ours: prep = parsing the request text, export = the command; ours-1t: the export on one thread "
        "without the command; occt: prep = building the solids, export = its STEP writer)\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
