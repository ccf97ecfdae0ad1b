/*
 * Tests that FileOffers turns an offered path into a name, a size and a 32-character token, and
 * that the token can be swapped once, through take, for an open descriptor holding the file's
 * bytes. Paths that are missing, that name something other than a regular file, or that hold a NUL
 * are refused with fixed error texts.
 */
#include "shell/file_offers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"
#include "dispatch/args.h"
#include "test_support.h"

namespace corvadel::shell {
namespace {

using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Stops when read returns 0 or -1, so a read error ends the text as end of file would; the caller
// still owns and closes the descriptor.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(FileOffers, ARegularFileIsReadOnceUnderItsToken) {
  TempDir dir;
  // The length is given so that the embedded NUL and the bytes after it stay in the string; built
  // from the literal alone, it would end at the NUL.
  const std::string bytes("job\0\x1f\x8b archive", 15);
  write_text(dir.path() / "sample design.tgz", bytes);
  // The link is offered too: its reported name is the link's own, while the size and bytes come
  // from the file it points to.
  fs::create_symlink(dir.path() / "sample design.tgz", dir.path() / "link.tgz");
  FileOffers offers;
  for (const char* name : {"sample design.tgz", "link.tgz"}) {
    auto offered = offers.offer((dir.path() / name).string());
    ASSERT_TRUE(offered.ok()) << offered.error();
    EXPECT_EQ(offered->name, name);
    EXPECT_EQ(offered->size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(offered->token.size(), 32u);
    int fd = offers.take(offered->token);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_all(fd), bytes);
    ::close(fd);
    // A second take of a token already used returns -1, so each offer can be read only once.
    EXPECT_EQ(offers.take(offered->token), -1) << "a token reads once";
  }
  // A token of the right length that was never issued is refused the same way.
  EXPECT_EQ(offers.take("0123456789abcdef0123456789abcdef"), -1);
}

TEST(FileOffers, WhatIsNoRegularFileIsRefusedWithoutBlocking) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder.tgz");
  // The pipe has no writer, and opening such a pipe for reading would wait for one, so this test
  // only finishes if offer never waits on it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.tgz").c_str(), 0600), 0);
  write_text(dir.path() / "a", "x");
  const std::string missing = (dir.path() / "gone.tgz").string();
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {missing, os_error_text(ENOENT)},
      {(dir.path() / "folder.tgz").string(), kNotRegularSource},
      {(dir.path() / "pipe.tgz").string(), kNotRegularSource},
      {"/dev/null", kNotRegularSource},
      // Cut at the NUL the path would name the existing file "a".
      {(dir.path() / "a").string() + std::string("\0.tgz", 5), kPathNulError},
  };
  FileOffers offers;
  for (const auto& c : cases) {
    // Each case must fail with exactly its text: ENOENT's own text for the missing path, and the
    // shared constants for the rest.
    auto offered = offers.offer(c.path);
    ASSERT_FALSE(offered.ok()) << c.path;
    EXPECT_EQ(offered.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace corvadel::shell
