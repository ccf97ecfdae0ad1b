#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/file_io.h"
#include "test_support.h"

namespace corvadel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto file = dir.path() / "a.json";
  write_text(file, "old content that is longer");
  ASSERT_TRUE(write_file_atomic(file, "new").ok());
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomic, WritesThroughASymbolicLinkAndKeepsPermissions) {
  TempDir dir;
  auto real = dir.path() / "real.cvproj";
  auto link = dir.path() / "link.cvproj";
  write_text(real, "old");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, link);

  ASSERT_TRUE(write_file_atomic(link, "new").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_text(real), "new");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFileAtomic, ReportsAMissingFolder) {
  TempDir dir;
  auto r = write_file_atomic(dir.path() / "no" / "such" / "file", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvadel
