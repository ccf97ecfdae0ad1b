#include "core/file_io.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "test_support.h"

namespace corvadel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::TempHome;
using testing::write_text;
namespace fs = std::filesystem;

// A small tmpfs of its own, where the machine lets the tests mount one.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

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

// The read sizes its buffer from the file: every length around the guesses,
// and a file that says it is empty but is not, must come back exact.
TEST(ReadFile, ReturnsEveryByteWhateverTheSizeSays) {
  TempDir dir;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                        std::size_t{300001}}) {
    std::string text(n, 'x');
    for (std::size_t i = 0; i < n; i += 97) text[i] = static_cast<char>(i % 251);
    auto path = dir.path() / ("f" + std::to_string(n));
    write_text(path, text);
    auto read = read_file(path);
    ASSERT_TRUE(read.ok()) << n;
    EXPECT_EQ(*read, text) << n;
  }
  // Kernel files report a size of 0 and still hold text.
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status.ok());
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

// A file with a second hard link is rewritten in place, so both names see
// the new content; a full disk must fail before the first byte changes.
TEST(WriteFileAtomic, InPlaceOnAFullDiskKeepsTheOldContent) {
  TempHome home;
  SmallDisk disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "this machine does not let the tests mount a small tmpfs";
  const fs::path file = disk.path() / "board.cvproj";
  const fs::path link = disk.path() / "linked.cvproj";
  const std::string old_content(400000, 'o');
  write_text(file, old_content);
  fs::create_hard_link(file, link);
  // Leaves about 140 kB free: a new content only fits in what the old one
  // takes and that.
  write_text(disk.path() / "filler", std::string(500000, 'f'));

  struct Case {
    std::size_t size;
    bool fits;
  } cases[] = {{600000, false}, {1200000, false}, {450000, true}, {100, true}};
  std::string expected = old_content;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string next(c.size, static_cast<char>('a' + c.size % 26));
    auto written = write_file_atomic(link, next);
    if (c.fits) {
      ASSERT_TRUE(written.ok()) << written.error();
      expected = next;
    } else {
      EXPECT_EQ(written.error(), "No space left on device (os error 28)");
    }
    EXPECT_TRUE(read_text(file) == expected) << "the file holds neither the old nor the new content";
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    // Nothing is left beside the target or beside the settings.
    EXPECT_EQ(names_in(disk.path()).size(), 3u);
    EXPECT_EQ(names_in(home.settings_dir() / "unfinished-writes"), std::vector<std::string>{});
  }
}

// What a rewrite in place killed midway leaves is put back by the next start:
// the old content, when the file still holds what the write left (the new
// content's start, the old content's rest); a file written whole, or changed
// since by another program, is kept as it is.
TEST(WriteFileAtomic, TheNextStartFinishesWhatAKilledInPlaceWriteLeft) {
  TempHome home;
  TempDir dir;
  const fs::path kept = home.settings_dir() / "unfinished-writes";
  fs::create_directories(kept);
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string old_content = "old text here";
  const std::string new_content = "brand new content!";
  const std::string new_sha = "c2a7f21540c8703be71ff99496d5386b971356639e29d760aa2df7d9aa62ef86";
  struct Case {
    const char* name;
    std::string in_file;   // what the kill (and maybe another writer) left in the target
    std::string after;     // what the next start leaves there
    bool with_new = true;  // a note of an earlier build keeps no copy of the new content
  } cases[] = {
      {"untouched.cvproj", old_content, old_content},
      {"cut.cvproj", "brandext here", old_content},
      {"past-the-old-end.cvproj", "brand new conte", old_content},
      {"whole.cvproj", new_content, new_content},
      {"edited-after.cvproj", "edited elsewhere", "edited elsewhere"},
      {"appended-after.cvproj", old_content + "!", old_content + "!"},
      {"changed-inside.cvproj", "brandext herX", "brandext herX"},
      {"new-and-more.cvproj", new_content + " and more", new_content + " and more"},
      {"earlier-note.cvproj", "brandext here", "brandext here", false},
      // A restore killed in its turn: the old content's start in front of what the write left.
      {"restore-cut.cvproj", "oldndext here", old_content},
      {"restore-past-the-old-end.cvproj", "old textw conte", old_content},
      {"restore-before-its-cut.cvproj", "old text herete", old_content},
      {"restore-cut-then-edited.cvproj", "old textXXXXX", "old textXXXXX"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string stem = "in-place-" + std::to_string(dead) + "-" + std::to_string(10000000 + n++);
    write_text(dir.path() / c.name, c.in_file);
    write_text(kept / (stem + ".old"), old_content);
    if (c.with_new) write_text(kept / (stem + ".new"), new_content);
    nlohmann::json note = {{"target", (dir.path() / c.name).string()}, {"newSize", new_content.size()}};
    note["newSha256"] = new_sha;
    write_text(kept / (stem + ".json"), note.dump());
  }
  // A live writer's note and contents, and contents without a note of a dead
  // one (killed before it touched its target).
  const std::string live = "in-place-" + std::to_string(::getppid()) + "-0badf00d";
  write_text(kept / (live + ".json"), "{}");
  write_text(kept / (live + ".old"), "old");
  write_text(kept / (live + ".new"), "new");
  write_text(kept / ("in-place-" + std::to_string(dead) + "-0badf00d.old"), "old");
  write_text(kept / ("in-place-" + std::to_string(dead) + "-0badf00d.new"), "new");

  const auto lines = restore_unfinished_writes();
  for (const auto& c : cases) EXPECT_EQ(read_text(dir.path() / c.name), c.after) << c.name;
  auto left = names_in(kept);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{live + ".json", live + ".new", live + ".old"}));
  // One line for each file kept as another writer left it.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].find("Kept " + (dir.path() / "").string()), 0u) << lines[0];
}

// Both the rewrite and the restore copy from the start and cut the file only
// after their last byte. Wherever each of them is killed, the next start puts
// the old content back and leaves nothing behind.
TEST(WriteFileAtomic, ARestoreKilledInItsTurnIsFinishedByTheNextStart) {
  TempHome home;
  TempDir dir;
  const fs::path kept = home.settings_dir() / "unfinished-writes";
  fs::create_directories(kept);
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string new_sha = "c2a7f21540c8703be71ff99496d5386b971356639e29d760aa2df7d9aa62ef86";
  const std::string old_content = "old text here";
  const std::string new_content = "brand new content!";
  // `over` written over `under` from the start, before the cut.
  auto overlay = [](std::string under, const std::string& over) {
    if (under.size() < over.size()) under.resize(over.size());
    return under.replace(0, over.size(), over);
  };
  std::vector<std::pair<fs::path, std::string>> targets;
  int n = 0;
  for (std::size_t k = 0; k < new_content.size(); ++k) {
    const std::string half = overlay(old_content, new_content.substr(0, k));
    for (std::size_t j = 0; j <= old_content.size(); ++j) {
      const std::string stem = "in-place-" + std::to_string(dead) + "-" + std::to_string(10000000 + n);
      const fs::path target = dir.path() / ("k" + std::to_string(k) + "-j" + std::to_string(j));
      const std::string left = overlay(half, old_content.substr(0, j));
      write_text(target, left);
      targets.emplace_back(target, left);
      write_text(kept / (stem + ".old"), old_content);
      write_text(kept / (stem + ".new"), new_content);
      nlohmann::json note = {{"target", target.string()}, {"newSize", new_content.size()}, {"newSha256", new_sha}};
      write_text(kept / (stem + ".json"), note.dump());
      ++n;
    }
  }
  EXPECT_EQ(restore_unfinished_writes(), std::vector<std::string>{});
  for (const auto& [target, left] : targets) EXPECT_EQ(read_text(target), old_content) << target << ": " << left;
  EXPECT_EQ(names_in(kept), std::vector<std::string>{});
}

// Where the old content cannot be kept, a rewrite in place is refused before
// the file changes: a kill could otherwise leave neither content.
TEST(WriteFileAtomic, AnInPlaceRewriteWithoutRoomToKeepTheOldContentIsRefused) {
  TempHome home;
  TempDir dir;
  const fs::path file = dir.path() / "board.cvproj";
  write_text(file, "old content");
  fs::create_hard_link(file, dir.path() / "linked.cvproj");
  // The settings folder is a file: nothing can be made in it, whoever runs the tests.
  write_text(home.settings_dir(), "not a folder");
  auto written = write_file_atomic(file, "new content");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("Cannot rewrite " + file.string() + " in place: its old content cannot be kept in " +
                                      (home.settings_dir() / "unfinished-writes").string(),
                                  0),
            0u)
      << written.error();
  EXPECT_EQ(read_text(file), "old content");
  EXPECT_EQ(fs::hard_link_count(file), 2u);
}

}  // namespace
}  // namespace corvadel
