#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/release_fetch.h"
#include "settings/data_test_support.h"

namespace corvadel::testing {
namespace {

// A port on the loopback that takes connections into its backlog and never
// answers: a server that hangs.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr stays 0, so bind lets the kernel pick one and getsockname reads the chosen
    // port back into addr; if any step fails the test is only marked failed, and port_ may end up
    // 0.
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "no loopback socket";
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(UpdateFetch, RefusesEveryAddressButHttps) {
  Library lib;
  for (const char* url : {"http://127.0.0.1:1/latest.json", "HTTP://downloads.example/latest.json",
                          "ftp://downloads.example/latest.json", "file:///etc/passwd", "https://", "latest.json", ""}) {
    EXPECT_EQ(lib.error("update_fetch_manifest", {{"url", url}}),
              std::string("The update server's address must begin with https://: ") + url)
        << url;
  }
}

// The one-second limit is what ends the wait, because the connection is accepted into the backlog
// but never answered.
TEST(UpdateFetch, GivesUpOnAServerThatDoesNotAnswer) {
  SilentServer server;
  auto answer = fetch_release_manifest("https://127.0.0.1:" + std::to_string(server.port()) + "/latest.json",
                                       std::chrono::seconds(1));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kUpdateServerUnreachable);
}

TEST(UpdateFetch, SaysTheServerCannotBeReachedWhenNothingListens) {
  int port;
  {
    SilentServer closed;
    port = closed.port();
  }
  auto answer =
      fetch_release_manifest("https://127.0.0.1:" + std::to_string(port) + "/latest.json", std::chrono::seconds(5));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kUpdateServerUnreachable);
}

}  // namespace
}  // namespace corvadel::testing
