/*
 * Tests the dispatcher's picker commands end to end with a fake zenity and no portal. It checks
 * each command's title, filter and proposed name, how a given default name gains its extension,
 * and when a remembered folder becomes the starting point. It also checks that a NUL in any path
 * argument is refused before a dialog opens. A chosen path comes back as a JSON string and a
 * cancel as null, both with ok set.
 */
#include <gtest/gtest.h>

#include "db/db_state.h"
#include "dialogs/dialog_fakes.h"
#include "dispatch/dispatcher.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The project, workbook and image dialogs through the dispatcher, with a fake
// zenity and no portal.
class Pickers : public ::testing::Test {
 protected:
  // Each call builds its own DbState and context over a path that does not exist. The picker
  // commands are expected to succeed regardless.
  CommandReply pick(const std::string& command, const json& args) {
    DbState db("/nonexistent/corvadel.db");
    CommandContext ctx{db};
    return dispatcher_.dispatch(ctx, command, args);
  }
  // zenity's --filename value, or "<none>".
  std::string filename() const {
    for (const auto& a : zenity_.args()) {
      // 11 is the length of "--filename="; the first such argument wins.
      if (a.rfind("--filename=", 0) == 0) return a.substr(11);
    }
    return "<none>";
  }
  // Declared before dispatcher_, so it is constructed first and destroyed last.
  FakeZenity zenity_;
  Dispatcher dispatcher_ = make_command_dispatcher();
};

TEST_F(Pickers, TitlesFiltersAndChosenPaths) {
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> zenity;
  } cases[] = {
      {"fs_pick_cvproj_file",
       json::object(),
       {"--file-selection", "--title=Open Corvadel Project",
        "--file-filter=Corvadel Project | *.[cC][vV][pP][rR][oO][jJ]"}},
      {"fs_pick_cvproj_save_path",
       {{"defaultFileName", "board.cvproj"}},
       {"--file-selection", "--title=Save Corvadel Project", "--save", "--confirm-overwrite", "--filename=board.cvproj",
        "--file-filter=Corvadel Project | *.[cC][vV][pP][rR][oO][jJ]"}},
      {"fs_pick_excel_save_path",
       {{"defaultFileName", "Part Library.xlsx"}},
       {"--file-selection", "--title=Save Excel Template", "--save", "--confirm-overwrite",
        "--filename=Part Library.xlsx", "--file-filter=Excel Workbook | *.[xX][lL][sS][xX]"}},
      {"fs_pick_png_save_path",
       {{"defaultFileName", "pcb-preview.png"}, {"initialDir", nullptr}},
       {"--file-selection", "--title=Save Preview Image", "--save", "--confirm-overwrite", "--filename=pcb-preview.png",
        "--file-filter=PNG Image | *.[pP][nN][gG]"}},
  };
  // Each command runs twice. First with a chosen path, whose non-ASCII bytes must come back
  // unchanged. Then cancelled, which must still be ok, with a null value and a recorded run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    zenity_.answer("/home/u/Gehäuse/chosen\n", 0);
    auto chosen = pick(c.command, c.args);
    ASSERT_TRUE(chosen.ok) << chosen.error;
    EXPECT_EQ(chosen.value, "/home/u/Gehäuse/chosen");
    EXPECT_EQ(zenity_.args(), c.zenity);

    zenity_.answer("", 1);
    auto cancelled = pick(c.command, c.args);
    ASSERT_TRUE(cancelled.ok) << cancelled.error;
    EXPECT_EQ(cancelled.value, nullptr);
    EXPECT_TRUE(zenity_.ran());
  }
}

TEST_F(Pickers, ProposedNames) {
  struct Case {
    const char* command;
    std::string given;
    std::string proposed;
  } cases[] = {
      {"fs_pick_cvproj_save_path", "", "project.cvproj"},
      {"fs_pick_cvproj_save_path", " \t", "project.cvproj"},
      {"fs_pick_cvproj_save_path", "x", "x.cvproj"},
      {"fs_pick_cvproj_save_path", "x.CVPROJ", "x.CVPROJ"},
      {"fs_pick_cvproj_save_path", ".cvproj", ".cvproj"},
      {"fs_pick_cvproj_save_path", "x.cvproj.bak", "x.cvproj.bak.cvproj"},
      {"fs_pick_excel_save_path", "Part Library.xlsx", "Part Library.xlsx"},
      {"fs_pick_excel_save_path", "Report.XLSX", "Report.XLSX"},
      {"fs_pick_excel_save_path", "Report", "Report.xlsx"},
      {"fs_pick_excel_save_path", "Report ", "Report .xlsx"},
      {"fs_pick_excel_save_path", "", "Library Template.xlsx"},
      {"fs_pick_excel_save_path", "   ", "Library Template.xlsx"},
      {"fs_pick_png_save_path", "board", "board.png"},
      {"fs_pick_png_save_path", "Board.PnG", "Board.PnG"},
      {"fs_pick_png_save_path", "", "pcb-preview.png"},
      {"fs_pick_png_save_path", "\n ", "pcb-preview.png"},
      {"fs_pick_png_save_path", " shot ", " shot .png"},
  };
  // Each pick cancels; only the --filename value is compared.
  for (const auto& c : cases) {
    zenity_.answer("", 1);
    ASSERT_TRUE(pick(c.command, {{"defaultFileName", c.given}}).ok);
    EXPECT_EQ(filename(), c.proposed) << c.command << " \"" << c.given << "\"";
  }
}

// The image dialog starts in the remembered folder only while it is there.
TEST_F(Pickers, PngStartFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "shots");
  std::string shots = (dir.path() / "shots").string();
  // A folder counts only if it exists. Surrounding whitespace is trimmed, and a trailing '/' is
  // not doubled. A missing folder, whitespace, an empty text or null leave only the proposed name.
  const std::pair<json, std::string> cases[] = {
      {shots, shots + "/pcb-preview.png"},
      {"  " + shots + "\t", shots + "/pcb-preview.png"},
      {shots + "/", shots + "/pcb-preview.png"},
      {(dir.path() / "gone").string(), "pcb-preview.png"},
      {"   ", "pcb-preview.png"},
      {"", "pcb-preview.png"},
      {nullptr, "pcb-preview.png"},
  };
  for (const auto& [initial_dir, expected] : cases) {
    zenity_.answer("", 1);
    ASSERT_TRUE(
        pick("fs_pick_png_save_path", {{"defaultFileName", "pcb-preview.png"}, {"initialDir", initial_dir}}).ok);
    EXPECT_EQ(filename(), expected) << initial_dir.dump();
  }
  // A missing initialDir is no folder either.
  zenity_.answer("", 1);
  // The name "a" gains .png, and no folder is put in front of it.
  ASSERT_TRUE(pick("fs_pick_png_save_path", {{"defaultFileName", "a"}}).ok);
  EXPECT_EQ(filename(), "a.png");
}

// The library dialog starts in the board's folder when the page names one.
TEST_F(Pickers, EmpStartFolder) {
  TempDir dir;
  std::string board_folder = dir.path().string();
  // Unlike the image dialog, this one passes the folder alone with a trailing '/'. It passes no
  // --filename when there is no usable folder.
  const std::pair<json, std::string> cases[] = {
      {board_folder, board_folder + "/"},
      {(dir.path() / "gone").string(), "<none>"},
      {nullptr, "<none>"},
  };
  for (const auto& [initial_dir, expected] : cases) {
    zenity_.answer(board_folder + "/library.emp\n", 0);
    CommandReply reply = pick("fs_pick_emp_file", {{"initialDir", initial_dir}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(filename(), expected) << initial_dir.dump();
  }
  zenity_.answer("", 1);
  // No initialDir key at all behaves like null.
  ASSERT_TRUE(pick("fs_pick_emp_file", json::object()).ok);
  EXPECT_EQ(filename(), "<none>");
}

// A NUL would let the system see another name or folder than the text gives.
TEST_F(Pickers, ANulIsRefusedBeforeAnyDialog) {
  // Built with an explicit length, since a literal would end at the NUL.
  const std::string nul = "x" + std::string(1, '\0') + ".png";
  // Both a proposed name and a starting folder are checked.
  const std::pair<const char*, json> cases[] = {
      {"fs_pick_cvproj_save_path", {{"defaultFileName", nul}}},
      {"fs_pick_excel_save_path", {{"defaultFileName", nul}}},
      {"fs_pick_png_save_path", {{"defaultFileName", nul}, {"initialDir", nullptr}}},
      {"fs_pick_png_save_path", {{"defaultFileName", "a.png"}, {"initialDir", "/tmp" + nul}}},
  };
  // zenity is primed to answer with a path. The error reply, together with no recorded run, shows
  // the refusal came before any dialog.
  for (const auto& [command, args] : cases) {
    zenity_.answer("/home/u/x.png\n", 0);
    auto reply = pick(command, args);
    EXPECT_FALSE(reply.ok) << command;
    EXPECT_EQ(reply.error, "Path contains a NUL character") << command;
    EXPECT_FALSE(zenity_.ran()) << command;
  }
}

}  // namespace
}  // namespace corvadel::testing
