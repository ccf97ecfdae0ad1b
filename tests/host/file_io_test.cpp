#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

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

TEST(WriteFileAtomic, ALongFileNameLeavesRoomForTheTemporaryFile) {
  TempDir dir;
  auto file = dir.path() / (std::string(233, 'm') + ".cvproj");  // 240 bytes, under the 255 a name may have
  ASSERT_TRUE(write_file_atomic(file, "old").ok());
  auto r = write_file_atomic(file, "new");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// What a killed writer leaves is removed by the next write into the folder; a
// live writer's file and files of other patterns stay.
TEST(WriteFileAtomic, TheNextWriteRemovesLeftoversOfDeadWriters) {
  TempDir dir;
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = ".corvadel-" + std::to_string(child) + "-0badf00d.tmp";
  const std::string live = ".corvadel-" + std::to_string(::getppid()) + "-0badf00d.tmp";
  const std::string others[] = {".corvadel-notes.tmp", ".corvadel-" + std::to_string(child) + "-xyz.tmp",
                                "a.json.tmp-" + std::to_string(child) + "-0badf00d"};
  write_text(dir.path() / dead, "partial");
  write_text(dir.path() / live, "partial");
  for (const auto& o : others) write_text(dir.path() / o, "mine");
  ASSERT_TRUE(write_file_atomic(dir.path() / "a.json", "new").ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / dead));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / live));
  for (const auto& o : others) EXPECT_TRUE(std::filesystem::exists(dir.path() / o)) << o;
}

TEST(WriteFileAtomic, PipesAreNeitherOpenedNorReplaced) {
  TempDir dir;
  auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(write_file_atomic(fifo, "x").error(), kNotRegularTarget);
  EXPECT_EQ(append_file(fifo, "x").error(), kNotRegularTarget);
  EXPECT_EQ(read_file(fifo).error(), kNotRegularSource);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
}  // namespace corvadel
