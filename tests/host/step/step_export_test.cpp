// The STEP file as export_step_solid_from_project writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "step_export/exporter.h"
#include "step_export/payload.h"
#include "step_export/step_text.h"
#include "step_fixtures.h"
#include "test_support.h"

namespace corvadel::testing::step {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' with getline, so a trailing newline adds no empty last element: "a\nb\n" gives
// {"a", "b"}, and lines.back() is the last real line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Puts 'T' in place of the second FILE_NAME argument, the time stamp, so two exports of one
// payload compare byte for byte.
std::string without_time_stamp(const std::string& text) {
  return std::regex_replace(text, std::regex("FILE_NAME\\('', '[^']*'"), "FILE_NAME('', 'T'");
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Chooses 1 to 4 bytes by the code point's range. For example, 0x100 falls below 0x800 and becomes
// 0xC4 0x80.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The text inside a STEP string: '' and \\ single, \X2\..\X0\ and \X4\..\X0\ as UTF-8.
std::string unescape_step_string(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    // A doubled quote or a doubled backslash yields one copy of its first character.
    if (s.compare(i, 2, "''") == 0 || s.compare(i, 2, "\\\\") == 0) {
      out.push_back(s[i]);
      i += 2;
    } else if (s.compare(i, 4, "\\X2\\") == 0 || s.compare(i, 4, "\\X4\\") == 0) {
      const std::size_t digits = s[i + 2] == '2' ? 4 : 8;
      i += 4;
      while (s.compare(i, 4, "\\X0\\") != 0) {
        append_utf8(out, static_cast<std::uint32_t>(std::stoul(s.substr(i, digits), nullptr, 16)));
        i += digits;
      }
      // Steps over the closing \X0\.
      i += 4;
    } else {
      // Any other byte, raw UTF-8 included, passes through unchanged.
      out.push_back(s[i++]);
    }
  }
  return out;
}

TEST(StepExport, ABoardOfTwoComponents) {
  TempHome home;
  fs::path out = home.home() / "demo.step";
  // A successful export answers {"ok": null}.
  ASSERT_EQ(export_through_command(home.home(), fixture("two_components").project, out), json({{"ok", nullptr}}));
  const std::string text = read_text(out);
  ASSERT_FALSE(text.empty());
  // The file ends in a newline and uses LF only, with no carriage returns.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "ISO-10303-21;");
  EXPECT_EQ(lines[1], "HEADER;");
  EXPECT_EQ(lines[2], "FILE_DESCRIPTION(('Corvadel board and component solids'), '2;1');");
  // The time stamp may carry fractional seconds of 3, 6 or 9 digits, or none.
  EXPECT_TRUE(std::regex_match(lines[3],
                               std::regex(R"(FILE_NAME\('', '\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?', )"
                                          R"(\(''\), \('Corvadel'\), 'Corvadel STEP writer 1', 'Corvadel', ''\);)")))
      << lines[3];
  EXPECT_EQ(lines[4], "FILE_SCHEMA(('ISO-10303-042'));");
  EXPECT_EQ(lines[5], "ENDSEC;");
  EXPECT_EQ(lines[6], "DATA;");
  EXPECT_EQ(lines[lines.size() - 2], "ENDSEC;");
  EXPECT_EQ(lines.back(), "END-ISO-10303-21;");
  // Every line between DATA; and ENDSEC; starts with '#', so each entity stands on its own line.
  // rfind('#', 0) == 0 is a starts-with test.
  for (std::size_t i = 7; i + 2 < lines.size(); ++i) ASSERT_EQ(lines[i].rfind('#', 0), 0u) << lines[i];

  // The shape representation lists the solids #16 to #18: the board first, then the components.
  EXPECT_TRUE(has(text, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #17, #18) , #11);\n"));
  EXPECT_TRUE(has(text, "\n#16 = MANIFOLD_SOLID_BREP('demo_PCB', #"));
  EXPECT_TRUE(has(text, "\n#17 = MANIFOLD_SOLID_BREP('R1', #"));
  EXPECT_TRUE(has(text, "\n#18 = MANIFOLD_SOLID_BREP('U2', #"));
  EXPECT_TRUE(has(text, "#3 = PRODUCT('demo', 'demo', '', (#2));"));
  EXPECT_TRUE(has(text, "#8 = SHAPE_DEFINITION_REPRESENTATION(#7, #10);"));

  // The style block closes the data section, numbered on from the largest entity.
  std::size_t green = text.find(" = COLOUR_RGB('PCB_GREEN', 0.100000, 0.480000, 0.240000);\n");
  ASSERT_NE(green, std::string::npos);
  // line_start is where the green colour's line begins. Its entity number lies between the '#' and
  // the " = " at green.
  std::size_t line_start = text.rfind('\n', green) + 1;
  // n is one less than the green colour's number, so id(1) is the colour itself. For "#250 =
  // COLOUR_RGB(...", n is 249.
  const std::uint64_t n = std::stoull(text.substr(line_start + 1, green - line_start - 1)) - 1;
  // The block runs from the green line up to the closing "ENDSEC;\nEND-ISO-10303-21;\n".
  std::string block =
      text.substr(line_start, text.size() - line_start - std::string("ENDSEC;\nEND-ISO-10303-21;\n").size());
  auto id = [&](std::uint64_t k) { return "#" + std::to_string(n + k); };
  // The board's chain takes eight entities, ending in the STYLED_ITEM on #16. The grey chain is
  // built once (ids 9 to 15) and shared by the STYLED_ITEMs of #17 and #18, so each further
  // component adds only one entity.
  EXPECT_EQ(block, id(1) + " = COLOUR_RGB('PCB_GREEN', 0.100000, 0.480000, 0.240000);\n" + id(2) +
                       " = FILL_AREA_STYLE_COLOUR('', " + id(1) + ");\n" + id(3) + " = FILL_AREA_STYLE('', (" + id(2) +
                       "));\n" + id(4) + " = SURFACE_STYLE_FILL_AREA(" + id(3) + ");\n" + id(5) +
                       " = SURFACE_SIDE_STYLE('', (" + id(4) + "));\n" + id(6) + " = SURFACE_STYLE_USAGE(.BOTH., " +
                       id(5) + ");\n" + id(7) + " = PRESENTATION_STYLE_ASSIGNMENT((" + id(6) + "));\n" + id(8) +
                       " = STYLED_ITEM('', (" + id(7) + "), #16);\n" + id(9) +
                       " = COLOUR_RGB('COMPONENT_GRAY', 0.760000, 0.760000, 0.760000);\n" + id(10) +
                       " = FILL_AREA_STYLE_COLOUR('', " + id(9) + ");\n" + id(11) + " = FILL_AREA_STYLE('', (" +
                       id(10) + "));\n" + id(12) + " = SURFACE_STYLE_FILL_AREA(" + id(11) + ");\n" + id(13) +
                       " = SURFACE_SIDE_STYLE('', (" + id(12) + "));\n" + id(14) + " = SURFACE_STYLE_USAGE(.BOTH., " +
                       id(13) + ");\n" + id(15) + " = PRESENTATION_STYLE_ASSIGNMENT((" + id(14) + "));\n" + id(16) +
                       " = STYLED_ITEM('', (" + id(15) + "), #17);\n" + id(17) + " = STYLED_ITEM('', (" + id(15) +
                       "), #18);\n");
  // N is the largest entity number of the writer's text.
  std::regex entity("\n#(\\d+) = ");
  std::uint64_t largest = 0;
  // Only the text before the style block is scanned. Because the regex needs a leading newline,
  // the first entity after "DATA;" still matches.
  std::string before = text.substr(0, line_start);
  for (auto it = std::sregex_iterator(before.begin(), before.end(), entity); it != std::sregex_iterator(); ++it)
    largest = std::max<std::uint64_t>(largest, std::stoull((*it)[1]));
  // Equality shows the style numbers carry straight on from the writer's largest number, with no
  // gap and no overlap.
  EXPECT_EQ(largest, n);
}

TEST(StepExport, NamesAndColoursOfOtherBoards) {
  TempHome home;
  const Fixture& plate = fixture("plate_with_hole");
  const Fixture& named = fixture("fallback_boxes_and_names");
  json unnamed = plate.project;
  // Without metadata there is no source file name, and the board is called 'project_PCB'.
  unnamed.erase("metadata");
  std::vector<json> requests;
  for (const auto& [project, file] :
       {std::pair{plate.project, "plate.step"}, {named.project, "named.step"}, {unnamed, "unnamed.step"}})
    requests.push_back({{"cmd", "export_step_solid_from_project"},
                        {"args", {{"project", project}, {"outputPath", (home.home() / file).string()}}}});
  // All three exports run in one invocation, and each must answer ok.
  for (const json& answer : run_invoke(home.home(), requests)) ASSERT_EQ(answer, json({{"ok", nullptr}}));

  // A board alone: one green block, no grey one.
  std::string board_only = read_text(home.home() / "plate.step");
  // The board's name comes from the source file "plate.emn": the extension is dropped and "_PCB"
  // appended.
  EXPECT_TRUE(has(board_only, "#16 = MANIFOLD_SOLID_BREP('plate_PCB', #"));
  EXPECT_TRUE(has(board_only, "PCB_GREEN"));
  EXPECT_FALSE(has(board_only, "COMPONENT_GRAY"));
  EXPECT_TRUE(has(read_text(home.home() / "unnamed.step"), "#16 = MANIFOLD_SOLID_BREP('project_PCB', #"));

  // Keys trimmed, apostrophes replaced, blank keys named MODEL, order ignoring case, missing parts left out.
  std::string text = read_text(home.home() / "named.step");
  // Seven solids: the board plus six of the fixture's seven instances. X9 names a part that does
  // not exist.
  EXPECT_TRUE(has(text, "(#16, #17, #18, #19, #20, #21, #22) , #11);"));
  // The order follows the raw keys. "   " and " R1 " begin with a space, so they sort before A1
  // even though they are written trimmed, as MODEL and R1.
  const char* expected[] = {"c_PCB", "MODEL", "R1", "A1", "a10", "b2", "it_s"};
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(has(text, "\n#" + std::to_string(16 + i) + " = MANIFOLD_SOLID_BREP('" + expected[i] + "', #"))
        << expected[i];
  EXPECT_FALSE(has(text, "X9"));
}

TEST(StepExport, SamePayloadSameBytes) {
  TempHome home;
  const json project = fixture("components").project;
  std::vector<json> requests;
  for (const char* file : {"a.step", "b.step"})
    requests.push_back({{"cmd", "export_step_solid_from_project"},
                        {"args", {{"project", project}, {"outputPath", (home.home() / file).string()}}}});
  for (const json& answer : run_invoke(home.home(), requests)) ASSERT_EQ(answer, json({{"ok", nullptr}}));
  const std::string a = read_text(home.home() / "a.step");
  EXPECT_EQ(without_time_stamp(a), without_time_stamp(read_text(home.home() / "b.step")));
  // Shows a time stamp really was replaced, so the comparison above is not of untouched text.
  EXPECT_NE(without_time_stamp(a), a);

  // However many threads share the work.
  auto payload = step_export::read_project_payload(project);
  ASSERT_TRUE(payload);
  auto one = step_export::make_step_text(*payload, "T", 1);
  ASSERT_TRUE(one);
  // Any worker count must give exactly the single-threaded bytes.
  for (unsigned workers : {2u, 3u, 8u}) EXPECT_EQ(*step_export::make_step_text(*payload, "T", workers), *one);

  // largeArc is never consulted.
  json flagged = fixture("arc_sweeps").project;
  // Only the points carrying "angle" are arcs, and the flag is set on those alone.
  for (json& point : flagged["board"]["outlineLoops"][0])
    if (point.contains("angle")) point["largeArc"] = true;
  auto plain = step_export::make_step_text(*step_export::read_project_payload(fixture("arc_sweeps").project), "T", 1);
  EXPECT_EQ(*step_export::make_step_text(*step_export::read_project_payload(flagged), "T", 1), *plain);
}

// Names and colours are written as the solids are, in one pass; the text is
// the one the writer made before, when it put them into the finished text
// afterwards: taking them out again and letting apply_step_names and
// apply_step_colours put them back gives the same bytes.
TEST(StepExport, NamesAndColoursAsTheTextEditorsWouldPutThem) {
  // Three groups (prefix, name and the ", #" after it) let the name alone be cut out.
  const std::regex top("(#\\d+ = MANIFOLD_SOLID_BREP\\(')([^']*)(', #)");
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    auto payload = step_export::read_project_payload(f.project);
    if (!payload) continue;  // the fixtures of refused payloads
    auto text = step_export::make_step_text(*payload, "T", 2);
    // Payloads the writer refuses have nothing to compare.
    if (!text) continue;
    std::vector<std::string> names;
    std::string bare;
    auto last = text->cbegin();
    // Each match appends the text up to the name's start and then skips the name. bare ends up
    // holding every solid with an empty name '' and the rest unchanged.
    for (auto it = std::sregex_iterator(text->begin(), text->end(), top); it != std::sregex_iterator(); ++it) {
      bare.append(last, (*it)[2].first);
      names.push_back((*it)[2].str());
      last = (*it)[2].second;
    }
    bare.append(last, text->cend());
    ASSERT_EQ(names.size(), f.solids);
    const std::size_t colours = bare.find("COLOUR_RGB('PCB_GREEN'");
    ASSERT_NE(colours, std::string::npos);
    // rfind("\n#") from the colour finds the start of its line, and +1 keeps the newline before
    // it.
    const std::size_t block = bare.rfind("\n#", colours) + 1;
    // Erases from that line up to the final ENDSEC;, removing the whole style block.
    bare.erase(block, bare.rfind("ENDSEC;") - block);
    EXPECT_FALSE(has(bare, "COLOUR_RGB"));
    // Names stand escaped in the text; the editor escapes them itself.
    for (std::string& n : names) n = unescape_step_string(n);
    // Names go back in solid order and colours are added to the renamed text. The result must
    // match the writer's one-pass output exactly.
    step_export::apply_step_names(bare, names);
    step_export::apply_step_colours(bare);
    EXPECT_EQ(bare, *text);
  }
}

TEST(StepExport, ManyComponentsAcrossBatches) {
  // More solids than one batch of the exporter holds, numbered without a gap.
  json instances = json::object();
  // 2100 instances on a 50-wide grid: x runs 1 to 50, y runs 1 to 42, and the rotation is i
  // degrees.
  for (int i = 0; i < 2100; ++i)
    instances["C" + std::to_string(i)] = instance("P", 1 + (i % 50), 1 + (i / 50), i, "TOP");
  json project =
      payload({{"P", box_part(0.5, 0.5, 0.5)}}, instances, board(json::array({rect(0, 0, 60, 50, false, 0)})));
  auto text = step_export::make_step_text(*step_export::read_project_payload(project), "T", 4);
  ASSERT_TRUE(text);
  auto ids = step_export::parse_representation_model_ids(*text);
  ASSERT_TRUE(ids);
  // 2101 is the 2100 components plus the board.
  ASSERT_EQ(ids->size(), 2101u);
  // seen is indexed by entity number, and a number found twice fails at once.
  std::vector<char> seen;
  std::regex entity("\n#(\\d+) = ");
  for (auto it = std::sregex_iterator(text->begin(), text->end(), entity); it != std::sregex_iterator(); ++it) {
    std::size_t k = std::stoull((*it)[1]);
    if (seen.size() <= k) seen.resize(k + 1, 0);
    ASSERT_FALSE(seen[k]) << "#" << k << " twice";
    seen[k] = 1;
  }
  // Index 0 is unused. Every number from 1 to the largest must appear exactly once, so the count
  // of ones equals size - 1.
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), static_cast<long>(seen.size() - 1));
  EXPECT_EQ(*step_export::make_step_text(*step_export::read_project_payload(project), "T", 1), *text);
}

TEST(StepExport, ARefusingSinkStopsTheExportAtOnce) {
  // Refused at the first, second or fourth piece of a text of several batches,
  // on one thread and on several: the export ends with the caller's message,
  // nothing more is handed over, and what went out begins the whole text.
  json instances = json::object();
  // 600 instances on a 30-wide grid, y running 1 to 20, within the 40 x 30 board.
  for (int i = 0; i < 600; ++i)
    instances["C" + std::to_string(i)] = instance("P", 1 + (i % 30), 1 + (i / 30), i, "TOP");
  auto boxes = step_export::read_project_payload(
      payload({{"P", box_part(0.5, 0.5, 0.5)}}, instances, board(json::array({rect(0, 0, 40, 30, false, 0)}))));
  ASSERT_TRUE(boxes);
  const std::string whole = *step_export::make_step_text(*boxes, "T", 1);
  for (unsigned workers : {1u, 4u}) {
    for (int allowed : {0, 1, 3}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, " << allowed << " pieces allowed");
      std::string out;
      int pieces = 0;
      auto made = step_export::stream_step_text(
          *boxes, "T", workers,
          [&](std::string_view piece) {
            // pieces counts calls, so the sink refuses call number allowed + 1. With allowed 0 it
            // refuses the very first piece.
            if (pieces++ == allowed) return false;
            out.append(piece);
            return true;
          },
          "halted");
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), "halted");
      // No call follows the refusal, even with four workers.
      EXPECT_EQ(pieces, allowed + 1);
      // What was accepted is a prefix of the single-threaded text.
      EXPECT_EQ(whole.compare(0, out.size(), out), 0);
    }
  }
}

TEST(StepExport, WhereTheFileGoes) {
  TempHome home;
  const json project = fixture("plate_with_hole").project;
  fs::path nested = home.home() / "new" / "deeper" / "board.step";
  fs::path existing = home.home() / "existing.step";
  write_text(existing, "old text");
  fs::path blocker = home.home() / "blocker";
  // A plain file stands where a folder would have to be created.
  write_text(blocker, "a file where a folder should be");
  fs::path folder = home.home() / "a-folder.step";
  // An existing folder carries the output file's name.
  fs::create_directories(folder);
  const fs::path relative = "relative-out.step";

  std::vector<json> requests;
  // Four exports in one run, answered in request order.
  for (const fs::path& out : {nested, existing, blocker / "board.step", folder})
    requests.push_back(
        {{"cmd", "export_step_solid_from_project"}, {"args", {{"project", project}, {"outputPath", out.string()}}}});
  std::vector<json> answers = run_invoke(home.home(), requests);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], json({{"ok", nullptr}}));
  EXPECT_TRUE(read_text(nested).starts_with("ISO-10303-21;\n"));
  // Folders created for the output give their owner read, write and execute.
  EXPECT_EQ(fs::status(nested.parent_path()).permissions() & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(answers[1], json({{"ok", nullptr}}));
  EXPECT_TRUE(read_text(existing).starts_with("ISO-10303-21;\n"));
  // The messages carry the operating system's error text and number.
  EXPECT_EQ(answers[2], json({{"error", "Failed to create output directory: Not a directory (os error 20)"}}));
  EXPECT_EQ(answers[3], json({{"error", "Failed to write STEP file: Is a directory (os error 21)"}}));
  EXPECT_TRUE(fs::is_empty(folder));  // no temporary file is left behind

  // A path without a folder part is written where the host runs.
  TempDir cwd;
  fs::path here = fs::current_path();
  // The working directory is process-wide, so it is set back right after the export, before the
  // checks.
  fs::current_path(cwd.path());
  json answer = export_through_command(home.home(), project, relative);
  fs::current_path(here);
  EXPECT_EQ(answer, json({{"ok", nullptr}}));
  EXPECT_TRUE(fs::exists(cwd.path() / relative));
}

TEST(StepExport, AFailingBoardWritesNothing) {
  TempHome home;
  fs::path out = home.home() / "kept.step";
  write_text(out, "earlier export");
  // The third case's arc ends at (2,2) and also starts there, so its chord is zero. The fourth is
  // an open two-point wire.
  struct Case {
    json board_value;
    const char* error;
  } cases[] = {
      {board(json::array()), "Board outline is empty"},
      {board(json::array({json::array({pt(1, 1)})})), "Failed to derive valid board outline wires"},
      {board(json::array({rect(0, 0, 9, 9, false, 0), json::array({pt(2, 2, 1), pt(2, 2, 1, 90), pt(4, 4, 1)})})),
       "Arc chord length is too small"},
      {board(json::array({json::array({pt(0, 0), pt(5, 0)})})),
       "Failed to build board face from outline: cannot attach a plane to a wire that is not on one plane."},
  };
  std::vector<json> requests;
  // The cases have no parts or instances; only the board differs.
  for (const Case& c : cases)
    requests.push_back(
        {{"cmd", "export_step_solid_from_project"},
         {"args",
          {{"project", payload(json::object(), json::object(), c.board_value)}, {"outputPath", out.string()}}}});
  std::vector<json> answers = run_invoke(home.home(), requests);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], json({{"error", cases[i].error}}));
  // None of the failures touched the existing file.
  EXPECT_EQ(read_text(out), "earlier export");
}

}  // namespace
}  // namespace corvadel::testing::step
