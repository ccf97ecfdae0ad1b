/*
 * Tests fs_write_binary_file through the Library fixture: data is a JSON array of byte values, and
 * the file is created along with any missing folders or replaced entirely, an empty array leaving
 * an empty file. Bad paths, byte values outside 0 to 255, and targets that are folders, that sit
 * below a file or that sit in a folder others cannot write give fixed error texts and leave
 * existing files alone.
 */
#include <gtest/gtest.h>

#include "data_test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Each char is read as unsigned, so high bytes become values of 128 to 255 rather than negative
// numbers.
json bytes_of(const std::string& text) {
  json data = json::array();
  for (unsigned char c : text) data.push_back(c);
  return data;
}

class BinaryFile : public ::testing::Test {
 protected:
  fs::path dir() const { return lib_.home().home(); }
  Library lib_;
};

TEST_F(BinaryFile, WritesIntoNewFoldersAndOverAFile) {
  // The s suffix keeps the embedded NUL and the byte after it in the string.
  const std::string png = "\x89PNG\r\n\x1a\n\x00\xff"s;
  fs::path nested = dir() / "new/dir/pcb-preview.png";
  EXPECT_EQ(lib_.ok("fs_write_binary_file", {{"path", nested}, {"data", bytes_of(png)}}), nullptr);
  EXPECT_EQ(read_text(nested), png);

  fs::path workbook = dir() / "parts.xlsx";
  write_text(workbook, "an older and longer workbook");
  // A shorter content replaces the longer one completely, leaving no tail of the old workbook.
  EXPECT_EQ(lib_.ok("fs_write_binary_file", {{"path", workbook}, {"data", bytes_of("PK")}}), nullptr);
  EXPECT_EQ(read_text(workbook), "PK");
  EXPECT_EQ(lib_.ok("fs_write_binary_file", {{"path", workbook}, {"data", json::array()}}), nullptr);
  EXPECT_EQ(read_text(workbook), "");
  // The temporary file is gone: only the file itself is left beside the others.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "new/dir"), fs::directory_iterator()), 1);
}

TEST_F(BinaryFile, RefusedPathsAndBytes) {
  fs::path kept = dir() / "kept.png";
  write_text(kept, "kept");
  // A path holding a NUL is refused before anything is written; the check on kept at the end shows
  // it was not touched.
  EXPECT_EQ(lib_.error("fs_write_binary_file", {{"path", kept.string() + "\0.bak"s}, {"data", bytes_of("x")}}),
            "Path contains a NUL character");
  // 256 does not fit in a byte, so the whole data argument is refused.
  EXPECT_EQ(lib_.error("fs_write_binary_file", {{"path", kept}, {"data", {1, 256}}}),
            "invalid args `data` for command `fs_write_binary_file`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(lib_.error("fs_write_binary_file", {{"path", dir()}, {"data", bytes_of("x")}}),
            "Is a directory (os error 21)");
  write_text(dir() / "file", "");
  // The parent is a plain file, so the write fails with ENOTDIR rather than making folders.
  EXPECT_EQ(lib_.error("fs_write_binary_file", {{"path", dir() / "file/x.png"}, {"data", bytes_of("x")}}),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_text(kept), "kept");
}

TEST_F(BinaryFile, AReadOnlyFolderFailsAndStaysEmpty) {
  fs::path locked = dir() / "locked";
  fs::create_directories(locked);
  // The folder is opened to others and the commands run as an unprivileged user, since the
  // permission bits are not enforced for a privileged one.
  open_for_others(dir());
  fs::permissions(locked, fs::perms(0555));
  auto answers = run_invoke_unprivileged(
      dir(),
      {{{"cmd", "fs_write_binary_file"}, {"args", {{"path", locked / "x.png"}, {"data", bytes_of("png")}}}},
       {{"cmd", "fs_write_binary_file"}, {"args", {{"path", locked / "sub/x.png"}, {"data", bytes_of("png")}}}}});
  ASSERT_EQ(answers.size(), 2u);
  // Both writes fail with EACCES, even the one that first needs a new subfolder.
  EXPECT_EQ(answers[0], json({{"error", "Permission denied (os error 13)"}}));
  EXPECT_EQ(answers[1], json({{"error", "Permission denied (os error 13)"}}));
  // Neither failure leaves any file or folder behind in the locked folder.
  EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
}  // namespace corvadel::testing
