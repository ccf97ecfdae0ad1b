/*
 * Tests the save and open pickers in two setups. In the first, a fake zenity runs while the bus
 * address leads nowhere. In the second, a private bus carries a fake file chooser portal. The
 * zenity tests feed prepared output and exit statuses, then compare the returned path and the
 * recorded arguments. The portal tests compare the path decoded from the URI and the recorded
 * request, and check that zenity was not run once a portal answered.
 */
#include "dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "dialogs/dialog_fakes.h"

namespace corvadel::testing {
namespace {

using dialogs::OpenFileOptions;
using dialogs::SaveFileOptions;

// Expected wherever a byte is not valid UTF-8: the \xe9 and \xff bytes in zenity output, and a %E9
// escape in a portal URI.
const std::string kReplacement = "\xef\xbf\xbd";

// A STEP save request. folder defaults to none, so most cases send no starting folder.
SaveFileOptions step_save(std::optional<std::string> folder = std::nullopt) {
  return SaveFileOptions{"Save STEP Solid", {{"STEP Model", {"step", "stp"}}}, "board.step", std::move(folder)};
}

TEST(FileDialogZenity, ReturnsWhatTheUserChose) {
  FakeZenity zenity;
  struct Case {
    const char* what;
    std::string printed;
    int status;
    std::optional<std::string> path;
  };
  // A printed path is kept exactly, blanks included, minus one final newline. Exit statuses 1 and
  // 255, empty output and the literal "(null)" all give no path.
  const Case cases[] = {
      {"chosen path", "/home/u/board.step\n", 0, "/home/u/board.step"},
      {"blanks, no final line break", "/home/u/my board .step", 0, "/home/u/my board .step"},
      {"cancel", "", 1, std::nullopt},
      {"bytes that are not UTF-8", "/tmp/caf\xe9/\xff.step\n", 0,
       "/tmp/caf" + kReplacement + "/" + kReplacement + ".step"},
      // An older zenity prints this for a name it cannot convert; it must not
      // become a relative file name.
      {"no path printed", "(null)\n", 0, std::nullopt},
      {"no display", "", 255, std::nullopt},
  };
  // One FakeZenity serves every case. answer() clears the previous record, so ran() proves this
  // case itself ran zenity.
  for (const auto& c : cases) {
    zenity.answer(c.printed, c.status);
    EXPECT_EQ(dialogs::pick_save_path(step_save()), c.path) << c.what;
    EXPECT_TRUE(zenity.ran()) << c.what;
  }
  zenity.answer("/data/b.emn\n", 0);
  EXPECT_EQ(dialogs::pick_open_file({"Select Board File (EMN)", {{"EMN Board File", {"emn"}}}, std::nullopt}),
            "/data/b.emn");
}

// The arguments later pickers rely on: open or save, filters, a proposed
// name and a starting folder.
TEST(FileDialogZenity, PassesTheDialogsOptions) {
  FakeZenity zenity;
  // A relative starting folder is expected to be resolved against this working directory.
  std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* what;
    std::function<void()> pick;
    std::vector<std::string> args;
  };
  // Each extension becomes a case-blind glob with one bracket pair per letter, e.g. "png" gives
  // *.[pP][nN][gG]. A folder on its own ends in '/' in --filename; with a proposed name, the name
  // is joined to it.
  const Case cases[] = {
      {"open with one filter",
       [] {
         (void)dialogs::pick_open_file({"Open Corvadel Project", {{"Corvadel Project", {"cvproj"}}}, {}});
       },
       {"--file-selection", "--title=Open Corvadel Project",
        "--file-filter=Corvadel Project | *.[cC][vV][pP][rR][oO][jJ]"}},
      {"open in a folder",
       [] {
         (void)dialogs::pick_open_file({"Pick", {}, "/tmp/boards"});
       },
       {"--file-selection", "--title=Pick", "--filename=/tmp/boards/"}},
      {"save with a name in a folder",
       [] {
         (void)dialogs::pick_save_path(
             {"Save Preview Image", {{"PNG Image", {"png"}}}, "pcb-preview.png", "/tmp/shots/"});
       },
       {"--file-selection", "--title=Save Preview Image", "--save", "--confirm-overwrite",
        "--filename=/tmp/shots/pcb-preview.png", "--file-filter=PNG Image | *.[pP][nN][gG]"}},
      {"save in a relative folder",
       [] {
         (void)dialogs::pick_save_path({"S", {}, "a.xlsx", "out"});
       },
       {"--file-selection", "--title=S", "--save", "--confirm-overwrite", "--filename=" + cwd + "/out/a.xlsx"}},
      {"two filters, two extensions",
       [] {
         (void)dialogs::pick_open_file({"T", {{"STEP Model", {"step", "stp"}}, {"All 3D", {"obj", "stl"}}}, {}});
       },
       {"--file-selection", "--title=T", "--file-filter=STEP Model | *.[sS][tT][eE][pP] *.[sS][tT][pP]",
        "--file-filter=All 3D | *.[oO][bB][jJ] *.[sS][tT][lL]"}},
  };
  // Every case cancels, since only the arguments are compared.
  for (const auto& c : cases) {
    zenity.answer("", 1);
    c.pick();
    EXPECT_EQ(zenity.args(), c.args) << c.what;
  }
}

// PATH names a directory that is not created, so no zenity can be found. The bus address still
// leads nowhere, so the pick has nothing that can answer. The fake's destructor still restores the
// earlier PATH.
TEST(FileDialogZenity, NoDialogAtAllIsNoPath) {
  FakeZenity zenity;
  ::setenv("PATH", (zenity.dir() / "empty").c_str(), 1);
  EXPECT_EQ(dialogs::pick_save_path(step_save()), std::nullopt);
}

class FileDialogPortal : public ::testing::Test {
 protected:
  // Skips rather than fails without dbus-daemon. bus_ is emplaced only after the check, so a
  // skipped test never starts a daemon.
  void SetUp() override {
    if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_.emplace();
  }
  FakeZenity zenity_;  // declared first: the bus goes down before it restores the environment
  std::optional<PrivateBus> bus_;
};

TEST_F(FileDialogPortal, SaveFileAnswerIsDecodedFromItsUri) {
  // %20 decodes to a blank. %E9 is a single byte that is not UTF-8, so it becomes the replacement.
  FakePortal portal(0, {"file:///tmp/d%20x/caf%E9.step"});
  EXPECT_EQ(dialogs::pick_save_path(step_save("/tmp")), "/tmp/d x/caf" + kReplacement + ".step");
  EXPECT_FALSE(zenity_.ran());

  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].parent_window, "");
  EXPECT_EQ(calls[0].title, "Save STEP Solid");
  auto& o = calls[0].options;
  EXPECT_EQ(o["current_name"], "'board.step'");
  EXPECT_EQ(o["current_folder"], "b'/tmp'");  // NUL-terminated bytes
  EXPECT_EQ(o["filters"], "[('STEP Model', [(0, '*.[sS][tT][eE][pP]'), (0, '*.[sS][tT][pP]')])]");
  // Only the token's start, including its opening quote, is compared.
  EXPECT_EQ(o["handle_token"].rfind("'corvadel_", 0), 0u) << o["handle_token"];
}

TEST_F(FileDialogPortal, OpenFileAnswer) {
  FakePortal portal(0, {"file:///data/b.emn"});
  EXPECT_EQ(dialogs::pick_open_file({"Select Board File (EMN)", {{"EMN Board File", {"emn"}}}, std::nullopt}),
            "/data/b.emn");
  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].options.count("current_name"), 0u);
  EXPECT_EQ(calls[0].options.count("current_folder"), 0u);
  EXPECT_FALSE(zenity_.ran());
}

// Cancelled or otherwise closed: no path, and no second dialog.
TEST_F(FileDialogPortal, CancelIsNoPath) {
  // Response codes 1 and 2 both end the pick with no path, and zenity must not be tried
  // afterwards.
  for (std::uint32_t response : {1u, 2u}) {
    FakePortal portal(response, {});
    EXPECT_EQ(dialogs::pick_save_path(step_save()), std::nullopt) << response;
    EXPECT_FALSE(zenity_.ran()) << response;
  }
}

TEST_F(FileDialogPortal, ForgedAnswerFromAnotherPeerIsIgnored) {
  FakePortal portal(1, {}, /*spoof=*/true);
  EXPECT_EQ(dialogs::pick_save_path(step_save()), std::nullopt);
}

// The private bus has no portal on it, so the pick falls back to the fake zenity.
TEST_F(FileDialogPortal, BusWithoutPortalFallsBackToZenity) {
  zenity_.answer("/tmp/z.step\n", 0);
  EXPECT_EQ(dialogs::pick_save_path(step_save()), "/tmp/z.step");
  EXPECT_TRUE(zenity_.ran());
}

}  // namespace
}  // namespace corvadel::testing
