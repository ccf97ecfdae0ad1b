/*
 * Drives the file-dialog commands through the command dispatcher against a FakeZenity. Before each
 * call the fake is given the output and exit status zenity should return, and afterwards it gives
 * back the arguments zenity was started with. It checks the file name proposed by the STEP save
 * dialog and its exact flags. It also checks that names arrive without shell interpretation, the
 * same command through corvadel invoke, and the EMN and EMP pickers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/db_state.h"
#include "dialogs/dialog_fakes.h"
#include "dispatch/dispatcher.h"

namespace corvadel::testing {
namespace {

// Runs the command as the dispatcher does and returns zenity's --filename.
class StepSavePath : public ::testing::Test {
 protected:
  CommandReply pick(const std::string& default_file_name) {
    // The context needs a database state, and the path does not exist. These commands must run
    // without using it.
    DbState db("/nonexistent/corvadel.db");
    CommandContext ctx{db};
    return dispatcher_.dispatch(ctx, "fs_pick_step_save_path", {{"defaultFileName", default_file_name}});
  }
  std::string proposed() const {
    for (const auto& a : zenity_.args()) {
      // Strips the 11 characters of "--filename=".
      if (a.rfind("--filename=", 0) == 0) return a.substr(11);
    }
    return "<no --filename>";
  }
  FakeZenity zenity_;
  Dispatcher dispatcher_ = make_command_dispatcher();
};

TEST_F(StepSavePath, ProposedFileName) {
  // A name keeps its own .step or .stp in any letter case. Otherwise .step is appended, judged by
  // the last extension alone. A blank name becomes pcb-model.step.
  const std::pair<std::string, std::string> cases[] = {
      {"board", "board.step"},
      {"board.STEP", "board.STEP"},
      {"board.stp", "board.stp"},
      {"Gehäuse.Stp", "Gehäuse.Stp"},
      {"", "pcb-model.step"},
      {"   ", "pcb-model.step"},
      {"\t\u3000", "pcb-model.step"},  // Unicode white space is blank too
      {" board ", " board .step"},     // a non-blank name keeps its blanks
      {"pcb.tar.gz", "pcb.tar.gz.step"},
      {"board.step.bak", "board.step.bak.step"},
      {"model.steps", "model.steps.step"},
  };
  for (const auto& [given, expected] : cases) {
    // Exit status 1 with no output is a cancel, and the reply is ok with a null value.
    zenity_.answer("", 1);
    auto reply = pick(given);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, nullptr) << given;
    EXPECT_EQ(proposed(), expected) << "defaultFileName \"" << given << "\"";
  }
}

TEST_F(StepSavePath, ShowsTheStepDialogAndAnswersThePath) {
  // zenity ends its answer with a newline, and the reply comes back without it.
  zenity_.answer("/home/u/out/board.step\n", 0);
  auto reply = pick("board.step");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, "/home/u/out/board.step");
  // The whole argument list in order. The filter spells each letter as a bracket pair, so either
  // case matches.
  EXPECT_EQ(zenity_.args(), (std::vector<std::string>{"--file-selection", "--title=Save STEP Solid", "--save",
                                                      "--confirm-overwrite", "--filename=board.step",
                                                      "--file-filter=STEP Model | *.[sS][tT][eE][pP] *.[sS][tT][pP]"}));
}

// No shell stands between the program and zenity: quotes, substitutions and
// separators arrive as the user's text, and a leading "-" is no option.
TEST_F(StepSavePath, NameReachesZenityUnchanged) {
  TempDir dir;
  std::string touch = "touch '" + (dir.path() / "ran").string() + "'";
  const std::string names[] = {
      "a'b\"c $(" + touch + ") `" + touch + "`; " + touch + " | x & y > z < w *?[ab] \\n #~ $HOME.step",
      "--version",
  };
  for (const auto& name : names) {
    zenity_.answer("", 1);
    ASSERT_TRUE(pick(name).ok);
    // "--version" gets .step too and travels inside --filename=, so zenity never sees it as its
    // own option.
    std::string expected = name.ends_with(".step") ? name : name + ".step";
    EXPECT_EQ(proposed(), expected);
  }
  // None of the substitutions or separators in the first name was run by a shell.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

// The window-less tool runs the same dialog and answers null on cancel.
TEST_F(StepSavePath, ThroughCorvadelInvoke) {
  TempDir home;
  zenity_.answer("/home/u/x.step\n", 0);
  EXPECT_EQ(invoke_one(home.path(), {{"cmd", "fs_pick_step_save_path"}, {"args", {{"defaultFileName", "x"}}}}),
            nlohmann::json({{"ok", "/home/u/x.step"}}));
  zenity_.answer("", 1);
  EXPECT_EQ(invoke_one(home.path(), {{"cmd", "fs_pick_step_save_path"}, {"args", {{"defaultFileName", "x"}}}}),
            nlohmann::json({{"ok", nullptr}}));
  // A missing defaultFileName is refused with the argument error text, and zenity gets no answer
  // queued for it.
  EXPECT_EQ(invoke_one(home.path(), {{"cmd", "fs_pick_step_save_path"}, {"args", nlohmann::json::object()}}),
            nlohmann::json({{"error",
                             "invalid args `defaultFileName` for command `fs_pick_step_save_path`: command "
                             "fs_pick_step_save_path missing required key defaultFileName"}}));
}

// The board and library pickers: their titles and filters, the chosen path
// (not-UTF-8 bytes replaced) and null on cancel.
TEST(IdfPickers, TitlesFiltersAndAnswers) {
  FakeZenity zenity;
  Dispatcher dispatcher = make_command_dispatcher();
  DbState db("/nonexistent/corvadel.db");
  CommandContext ctx{db};
  struct Case {
    const char* command;
    const char* title;
    const char* filter;
  } cases[] = {
      {"fs_pick_emn_file", "--title=Select Board File (EMN)", "--file-filter=EMN Board File | *.[eE][mM][nN]"},
      {"fs_pick_emp_file", "--title=Select Library File (EMP)", "--file-filter=EMP Library File | *.[eE][mM][pP]"},
  };
  for (const auto& c : cases) {
    // The lone byte 0xFC is not valid UTF-8. The chosen path comes back with U+FFFD in its place.
    zenity.answer("/home/u/boards/Platine \xFC.emn\n", 0);
    auto chosen = dispatcher.dispatch(ctx, c.command, nlohmann::json::object());
    ASSERT_TRUE(chosen.ok) << chosen.error;
    EXPECT_EQ(chosen.value, "/home/u/boards/Platine \uFFFD.emn") << c.command;
    // These pickers pass only the selection flag, title and filter: no save or overwrite flags.
    EXPECT_EQ(zenity.args(), (std::vector<std::string>{"--file-selection", c.title, c.filter})) << c.command;

    zenity.answer("", 1);
    auto cancelled = dispatcher.dispatch(ctx, c.command, nlohmann::json::object());
    ASSERT_TRUE(cancelled.ok) << cancelled.error;
    EXPECT_EQ(cancelled.value, nullptr) << c.command;
  }
}

}  // namespace
}  // namespace corvadel::testing
