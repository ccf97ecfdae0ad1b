#include "core/downloads.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "test_support.h"

namespace corvadel::testing {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, FileNameIsTheSuggestionsLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"board_cleaned.ecxml", "board_cleaned.ecxml"},
      {"../../.bashrc", ".bashrc"},
      {"a/b\\c.zip", "c.zip"},
      {"C:\\Users\\x\\report.json", "report.json"},
      {"", "download"},
      {"dir/", "download"},
      {".", "download"},
      {"x/..", "download"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(download_file_name(suggested), expected) << suggested;
}

TEST(Downloads, FreeNameCountsBeforeTheExtension) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* expected;
  } cases[] = {
      {"board_cleaned.ecxml", {}, "board_cleaned.ecxml"},
      {"board_cleaned.ecxml", {"board_cleaned.ecxml"}, "board_cleaned (1).ecxml"},
      {"board_cleaned.ecxml",
       {"board_cleaned.ecxml", "board_cleaned (1).ecxml", "board_cleaned (2).ecxml"},
       "board_cleaned (3).ecxml"},
      {"pcb.tar.gz", {"pcb.tar.gz"}, "pcb.tar (1).gz"},
      {"README", {"README"}, "README (1)"},
      {".hidden", {".hidden"}, ".hidden (1)"},
      {"name.", {"name."}, "name (1)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(free_file_name(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }), c.expected) << c.name;
  }
}

TEST(Downloads, PlacedUnderAFreeNameWithoutReplacing) {
  TempDir dir;
  write_text(dir.path() / "board_cleaned.ecxml", "kept");
  fs::create_directories(dir.path() / "board_cleaned (1).ecxml");  // a folder takes a name too
  write_text(dir.path() / ".part", "new");
  auto placed = place_download(dir.path() / ".part", dir.path(), "board_cleaned.ecxml");
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(*placed, dir.path() / "board_cleaned (2).ecxml");
  EXPECT_EQ(read_text(*placed), "new");
  EXPECT_EQ(read_text(dir.path() / "board_cleaned.ecxml"), "kept");
  EXPECT_FALSE(fs::exists(dir.path() / ".part"));

  auto gone = place_download(dir.path() / ".part", dir.path(), "x.ecxml");
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
}

TEST(Downloads, LongNamesLoseTheirStemsEndNotTheirExtensionOrCounter) {
  const std::string e_acute = "\xC3\xA9";  // two bytes
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string expected;
  } cases[] = {
      {std::string(251, 'a') + ".zip", {}, std::string(251, 'a') + ".zip"},  // 255 bytes fit
      {std::string(300, 'a') + ".zip", {}, std::string(251, 'a') + ".zip"},
      // Free as it is, but its first free name " (1)" would pass 255.
      {std::string(251, 'a') + ".zip", {std::string(251, 'a') + ".zip"}, std::string(247, 'a') + " (1).zip"},
      {std::string(300, 'a') + ".zip",
       {std::string(251, 'a') + ".zip", std::string(247, 'a') + " (1).zip"},
       std::string(247, 'a') + " (2).zip"},
      // Never half a character: 125 two-byte letters are 250 bytes, one more would pass 251.
      {[&] {
         std::string n;
         for (int i = 0; i < 200; ++i) n += e_acute;
         return n + ".zip";
       }(),
       {},
       [&] {
         std::string n;
         for (int i = 0; i < 125; ++i) n += e_acute;
         return n + ".zip";
       }()},
      // An extension too long to keep is cut like the rest of the name.
      {"a." + std::string(300, 'x'), {}, "a." + std::string(253, 'x')},
      {std::string(300, 'n'), {std::string(255, 'n')}, std::string(251, 'n') + " (1)"},
  };
  for (const auto& c : cases) {
    std::string got = free_file_name(
        c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }, 255);
    EXPECT_EQ(got, c.expected) << c.name.size() << " bytes";
    EXPECT_LE(got.size(), 255u);
  }
}

TEST(Downloads, ALongNameIsPlacedShortened) {
  TempDir dir;
  const std::string name = std::string(270, 'b') + "_cleaned.ecxml";
  for (int i = 0; i < 2; ++i) {
    write_text(dir.path() / ".part", "x");
    auto placed = place_download(dir.path() / ".part", dir.path(), name);
    ASSERT_TRUE(placed.ok()) << placed.error();
    std::string got = placed->filename().string();
    EXPECT_EQ(got.size(), 255u) << got;
    EXPECT_TRUE(got.ends_with(i == 0 ? "b.ecxml" : "b (1).ecxml")) << got;
  }
}

// A download is written under a hidden name and moved when complete; a
// program killed midway leaves that name behind, which a later start or
// download removes once its process is gone.
TEST(Downloads, PartsLeftByKilledProgramsAreRemoved) {
  TempDir dir;
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string mine = download_temp_name();
  ASSERT_EQ(mine.rfind(".corvadel-download-" + std::to_string(::getpid()) + "-", 0), 0u) << mine;
  ASSERT_EQ(mine.size(), std::string(".corvadel-download-").size() + std::to_string(::getpid()).size() + 9);
  const std::string gone = ".corvadel-download-" + std::to_string(dead) + "-0a1b2c3d";
  const std::vector<std::string> kept = {
      mine,
      ".corvadel-download-1-0a1b2c3d",                                 // a process that runs
      ".corvadel-download-" + std::to_string(dead) + "-0a1b2c3",       // not the pattern
      ".corvadel-download-" + std::to_string(dead) + "-0a1b2c3d.zip",  // nor this
      "board.ecxml",
  };
  for (const auto& n : kept) write_text(dir.path() / n, "x");
  write_text(dir.path() / gone, std::string(1 << 20, 'x'));
  remove_download_leftovers(dir.path());
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>(kept.begin(), kept.end()));
  remove_download_leftovers(dir.path() / "missing");  // a folder that is not there is nothing to tidy
}

// A download into a full disk fails with the engine's "Load request cancelled": it says the disk is full.
TEST(Downloads, AFailureOnAFullDiskSaysSo) {
  TempDir dir;
  EXPECT_EQ(download_failure_text(dir.path(), "Load request cancelled"), "Load request cancelled");
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=262144") != 0)
    GTEST_SKIP() << "this machine does not let the tests mount a small tmpfs";
  write_text(dir.path() / "filler", std::string(262144, 'f'));
  EXPECT_EQ(download_failure_text(dir.path(), "Load request cancelled"),
            "The disk is full: there is no room left in " + dir.path().string());
  ::umount2(dir.path().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace corvadel::testing
