// Names and colours written into STEP text.
#include "step_export/step_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "step_export/board_solid.h"
#include "step_export/modeller/write/step_writer.h"

namespace corvadel::step_export {
namespace {

// Surrounding white space is trimmed, including multi-byte UTF-8 white space, while inner spaces
// stay ("U 7"). Every apostrophe becomes an underscore, and a name that trims to nothing falls
// back to MODEL.
TEST(StepNames, Sanitize) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" R1 ", "R1"},
      {"it's", "it_s"},
      {"   ", "MODEL"},
      {"", "MODEL"},
      {"a'b'c", "a_b_c"},
      {"\tU 7\n", "U 7"},
      {"\xc2\xa0X\xe3\x80\x80", "X"},
      {"'", "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_step_name(c.in), c.out) << c.in;
}

// The stem drops only the last extension and any folders, so "pcb.tar.gz" keeps "pcb.tar". "_PCB"
// is appended before sanitizing, so an empty stem from ".emn" gives "_PCB" rather than MODEL.
TEST(StepNames, BoardNameFromTheSourceFile) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"board_v2.emn", "board_v2_PCB"}, {"pcb.tar.gz", "pcb.tar_PCB"}, {"noext", "noext_PCB"}, {".emn", "_PCB"},
      {"O'Neil.emn", "O_Neil_PCB"},     {"a/b/c.emn", "c_PCB"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_step_name(source_file_stem(c.file) + "_PCB"), c.name) << c.file;
}

// The name must be '' and each item must be "#" plus digits, with a "+" sign allowed. Items
// without "#", with trailing letters, or too large for 64 bits are dropped one by one, without
// failing the list. A list not closed by ") ," gives nullopt, as do a non-empty name and empty
// text.
TEST(StepNames, RepresentationModelIds) {
  using Ids = std::vector<std::uint64_t>;
  struct Case {
    const char* text;
    std::optional<Ids> ids;
  } cases[] = {
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #17,#18) , #11);", Ids{16, 17, 18}},
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', ( #16 ,\n #+5 ), #11);", Ids{16, 5}},
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#1, 7, #x, #12x, #18446744073709551616, #2), #11);", Ids{1, 2}},
      // The spaced ending counts first even where the other comes sooner.
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#1), #11, #2) , #11);", Ids{11, 2}},
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', () , #11);", Ids{}},
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#1, #2);", std::nullopt},
      {"#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('x', (#1) , #11);", std::nullopt},
      {"", std::nullopt},
  };
  // In the fourth case the list runs to the spaced ") ,", so its items are "#1)", "#11" and "#2".
  // "#1)" has a trailing character and is dropped, which leaves {11, 2}.
  for (const Case& c : cases) EXPECT_EQ(parse_representation_model_ids(c.text), c.ids) << c.text;
}

// Names go to the listed ids in order: #16 gets the first name and #17 the second. #18 has no name
// left and gets MODEL_ plus its 1-based position, here MODEL_3. #19 has no line and is skipped.
// Only the first line defining an id changes, so the repeated #16 stays empty, and #116 is not
// taken for #16. Apostrophes are doubled in STEP style, not replaced.
TEST(StepNames, WrittenIntoTheTopEntities) {
  std::string text =
      "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #17, #18, #19) , #11);\n"
      "#16 = MANIFOLD_SOLID_BREP('', #1);\n"
      "#17 = BREP_WITH_VOIDS('', #2, (#3));\n"
      "#18 = SHELL_BASED_SURFACE_MODEL('', (#4));\n"
      "#116 = MANIFOLD_SOLID_BREP('', #5);\n"
      "#16 = MANIFOLD_SOLID_BREP('', #1);\n";
  apply_step_names(text, {"board's", "R1"});
  EXPECT_EQ(text,
            "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #17, #18, #19) , #11);\n"
            "#16 = MANIFOLD_SOLID_BREP('board''s', #1);\n"
            "#17 = BREP_WITH_VOIDS('R1', #2, (#3));\n"
            "#18 = SHELL_BASED_SURFACE_MODEL('MODEL_3', (#4));\n"
            "#116 = MANIFOLD_SOLID_BREP('', #5);\n"
            "#16 = MANIFOLD_SOLID_BREP('', #1);\n");

  // Without a representation line there is no id list, so a given name changes nothing.
  std::string unlisted = "#16 = MANIFOLD_SOLID_BREP('', #1);\n";
  apply_step_names(unlisted, {"X"});
  EXPECT_EQ(unlisted, "#16 = MANIFOLD_SOLID_BREP('', #1);\n");
}

TEST(StepNames, CharactersOutsidePrintableAsciiAreEscaped) {
  struct Case {
    const char* name;
    const char* written;
  } cases[] = {
      {"back\\slash", "back\\\\slash"},
      {"R\xc3\xa4"
       "1",
       "R\\X2\\00E4\\X0\\1"},
      {"\xc3\xa4\xc3\xb6", "\\X2\\00E400F6\\X0\\"},
      {"line\nbreak", "line\\X2\\000A\\X0\\break"},
      {"\xf0\x9f\x98\x80!", "\\X4\\0001F600\\X0\\!"},
      {"\xff", "\\X2\\FFFD\\X0\\"},
  };
  for (const Case& c : cases) {
    std::string text =
        "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16) , #11);\n#16 = MANIFOLD_SOLID_BREP('', #1);\n";
    apply_step_names(text, {c.name});
    EXPECT_EQ(text.substr(text.find("#16 =")), std::string("#16 = MANIFOLD_SOLID_BREP('") + c.written + "', #1);\n")
        << c.name;
  }
}

// Seven chained entities are written from next onward, and the id of the last one, the
// PRESENTATION_STYLE_ASSIGNMENT, is returned: 41 + 6 = 47, which leaves next at 48.
// append_styled_item then uses one more id to tie style #47 to item #16. Reals are written with
// six decimals.
TEST(StepColours, StyleEntityLines) {
  std::string block;
  std::uint64_t next = 41;
  EXPECT_EQ(append_surface_style_assignment(block, next, "PCB_GREEN", 0.1, 0.48, 0.24), 47u);
  EXPECT_EQ(next, 48u);
  append_styled_item(block, next, 47, 16);
  EXPECT_EQ(next, 49u);
  EXPECT_EQ(block,
            "#41 = COLOUR_RGB('PCB_GREEN', 0.100000, 0.480000, 0.240000);\n"
            "#42 = FILL_AREA_STYLE_COLOUR('', #41);\n"
            "#43 = FILL_AREA_STYLE('', (#42));\n"
            "#44 = SURFACE_STYLE_FILL_AREA(#43);\n"
            "#45 = SURFACE_SIDE_STYLE('', (#44));\n"
            "#46 = SURFACE_STYLE_USAGE(.BOTH., #45);\n"
            "#47 = PRESENTATION_STYLE_ASSIGNMENT((#46));\n"
            "#48 = STYLED_ITEM('', (#47), #16);\n");
}

// The style blocks are inserted just before these two closing lines.
constexpr const char* kTail = "ENDSEC;\nEND-ISO-10303-21;\n";

// New ids follow the highest id defined on the left of "=", and the indented "#+40" counts, so
// numbering starts at 41. The first model id gets the green board style. The remaining ids share
// one grey style assignment (#55), each with its own STYLED_ITEM.
TEST(StepColours, BoardAndComponentsBlocks) {
  std::string head =
      "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n"
      "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #17, #18) , #11);\n"
      "  #+40 = X();\n"
      "#16 = MANIFOLD_SOLID_BREP('', #1);\n";
  std::string text = head + kTail;
  apply_step_colours(text);
  EXPECT_EQ(text, head +
                      "#41 = COLOUR_RGB('PCB_GREEN', 0.100000, 0.480000, 0.240000);\n"
                      "#42 = FILL_AREA_STYLE_COLOUR('', #41);\n"
                      "#43 = FILL_AREA_STYLE('', (#42));\n"
                      "#44 = SURFACE_STYLE_FILL_AREA(#43);\n"
                      "#45 = SURFACE_SIDE_STYLE('', (#44));\n"
                      "#46 = SURFACE_STYLE_USAGE(.BOTH., #45);\n"
                      "#47 = PRESENTATION_STYLE_ASSIGNMENT((#46));\n"
                      "#48 = STYLED_ITEM('', (#47), #16);\n"
                      "#49 = COLOUR_RGB('COMPONENT_GRAY', 0.760000, 0.760000, 0.760000);\n"
                      "#50 = FILL_AREA_STYLE_COLOUR('', #49);\n"
                      "#51 = FILL_AREA_STYLE('', (#50));\n"
                      "#52 = SURFACE_STYLE_FILL_AREA(#51);\n"
                      "#53 = SURFACE_SIDE_STYLE('', (#52));\n"
                      "#54 = SURFACE_STYLE_USAGE(.BOTH., #53);\n"
                      "#55 = PRESENTATION_STYLE_ASSIGNMENT((#54));\n"
                      "#56 = STYLED_ITEM('', (#55), #17);\n"
                      "#57 = STYLED_ITEM('', (#55), #18);\n" +
                      kTail);

  // Here the highest defined id is 10, because #11 is only referenced, so the green block starts
  // at #11. A single model id writes no grey block: 1 line, plus 8 green lines, plus the 2 tail
  // lines.
  std::string board_only = "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16) , #11);\n" + std::string(kTail);
  apply_step_colours(board_only);
  EXPECT_EQ(std::count(board_only.begin(), board_only.end(), '\n'), 1 + 8 + 2);
  EXPECT_NE(board_only.find("#11 = COLOUR_RGB('PCB_GREEN'"), std::string::npos);
  EXPECT_EQ(board_only.find("COMPONENT_GRAY"), std::string::npos);
}

// Each case must come back unchanged, including a single malformed entity line that blocks the
// whole text.
TEST(StepColours, TextsThatGetNoColours) {
  const std::string rep = "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16) , #11);\n";
  const std::string texts[] = {
      "#16 = MANIFOLD_SOLID_BREP('', #1);\n" + std::string(kTail),                       // no representation line
      rep + "#20 MANIFOLD_SOLID_BREP;\n" + kTail,                                        // an entity line without "="
      rep + "ENDSEC;\n",                                                                 // no end marker
      rep + "END-ISO-10303-21;\n",                                                       // no ENDSEC before it
      "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', () , #11);\n" + std::string(kTail),  // no model id
  };
  for (const std::string& t : texts) {
    std::string edited = t;
    apply_step_colours(edited);
    EXPECT_EQ(edited, t);
  }
}

// Only the text before "#1 =" is compared, which isolates the header section. The product name is
// quoted with its apostrophe doubled, not replaced by an underscore.
TEST(StepWriterText, HeaderAndProduct) {
  StepHeader header{"", "2030-01-31 09:05:07", {""}, {"Corvadel"}, "Corvadel", "", "ISO-10303-042"};
  StepWriter writer(header, "O'Neil", 0);
  std::string text = writer.finish();
  EXPECT_EQ(text.substr(0, text.find("#1 =")),
            "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Corvadel board and component solids'), '2;1');\n"
            "FILE_NAME('', '2030-01-31 09:05:07', (''), ('Corvadel'), 'Corvadel STEP writer 1', 'Corvadel', '');\n"
            "FILE_SCHEMA(('ISO-10303-042'));\nENDSEC;\nDATA;\n");
  EXPECT_NE(text.find("#3 = PRODUCT('O''Neil', 'O''Neil', '', (#2));\n"), std::string::npos);
}

// Reals always carry a decimal point, even when whole ("0.", "100."), and large or small values
// use an upper-case exponent with a sign and two digits.
TEST(StepWriterText, RealsCarryAPointAndAnUpperCaseExponent) {
  auto plate = build_board_solid(
      {{{{0, 0, 0, {}, {}, {}, {}}, {0.0000015, 0, 0, {}, {}, {}, {}}, {0.0000015, -2.5e21, 0, {}, {}, {}, {}}}},
       {},
       100});
  ASSERT_TRUE(plate);
  StepWriter writer(StepHeader{}, "p", 1);
  writer.add(*plate, "");
  std::string text = writer.finish();
  EXPECT_NE(text.find("CARTESIAN_POINT('', (1.5E-06, -2.5E+21, 100.));"), std::string::npos);
  EXPECT_NE(text.find("CARTESIAN_POINT('', (0., 0., 0.));"), std::string::npos);
}

}  // namespace
}  // namespace corvadel::step_export
