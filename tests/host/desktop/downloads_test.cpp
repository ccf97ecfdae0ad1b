#include "core/downloads.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(free_file_name(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }), c.expected)
        << c.name;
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

}  // namespace
}  // namespace corvadel::testing
