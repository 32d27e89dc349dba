/*
 * Checks the exact configuration text ser2net is given and, when a ser2net binary can be found,
 * runs it between a pseudo-terminal standing in for the board and a TCP client, passing one byte
 * each way. The live test is skipped, not failed, when ser2net is missing.
 */
#include "bench/ser2net_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/programs.h"
#include "bench/pty_pair.h"
#include "io/unique_fd.h"

namespace mvex::bench {
namespace {

TEST(Ser2netServerTest, ConfigServesTheDeviceAsTelnetWithoutCharacterDelay) {
  EXPECT_EQ(
      "connection: &board\n"
      "  accepter: telnet(rfc2217),tcp,127.0.0.1,4001\n"
      "  connector: serialdev,/dev/pts/7,9600n81,local\n"
      "  options:\n"
      "    chardelay: false\n",
      ser2netConfig("/dev/pts/7", 4001));
}

// Reads from `fd` until `wanted` is among the bytes read, for at most 5 s.
bool readUntil(int fd, char wanted, std::string& got) {
  // Every poll waits only for the time left before one shared deadline, so the whole read is
  // bounded by 5 s however many partial reads arrive; end of file returns false early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    if (n == 0) return false;
  }
  return true;
}

// The real ser2net between a pseudo-terminal and a TCP client: bytes pass both ways.
TEST(Ser2netServerTest, RelaysBetweenTheDeviceAndALocalClient) {
  std::string ser2net = findOnPath("ser2net");
  // Falls back to /usr/sbin, which may not be on PATH.
  if (ser2net.empty() && access("/usr/sbin/ser2net", X_OK) == 0) ser2net = "/usr/sbin/ser2net";
  if (ser2net.empty()) GTEST_SKIP() << "ser2net is not installed (scripts/bench installs it)";
  char dir[] = "/tmp/ser2net_test.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  PtyPair board;
  ASSERT_EQ(0, openPtyPair(24, 80, board));
  Ser2netServer server;
  ASSERT_EQ(0, server.start(ser2net, board.slavePath, dir));
  const std::string name = server.portSpec();
  // rfind at position 0 checks the prefix; the port number is what follows the last colon.
  ASSERT_EQ(0u, name.rfind("rfc2217://127.0.0.1:", 0)) << name;
  const int port = std::stoi(name.substr(name.rfind(':') + 1));

  const UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(0, connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(1, write(client.get(), "k", 1));
  std::string onLine;
  // A byte the client sends must reach the pseudo-terminal master, where the board would read it.
  EXPECT_TRUE(readUntil(board.master.get(), 'k', onLine)) << onLine;
  ASSERT_EQ(1, write(board.master.get(), "s", 1));
  std::string atClient;  // telnet option negotiation comes first
  // On failure only the byte count is printed, since the telnet negotiation bytes are not text.
  EXPECT_TRUE(readUntil(client.get(), 's', atClient)) << atClient.size() << " bytes";
  EXPECT_TRUE(server.running());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mvex::bench
