#include "app/dump_target.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "io/scratch_dir.h"
#include "io/unique_fd.h"

namespace mvex {
namespace {

// A pseudo-terminal pair; `name` is the path of its terminal side.
struct Pty {
  UniqueFd master;
  UniqueFd slave;
  std::string name;
  Pty() {
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return;
    master.reset(m);
    slave.reset(s);
    name = ::ttyname(s);
  }
};

TEST(DumpFileRefusalTest, RefusesOnlyTheLineUnderAnyNameAndTheUsersTerminal) {
  Pty line;
  Pty keys;
  Pty printer;
  ASSERT_FALSE(line.name.empty());
  ScratchDir dir;
  const std::string alias = dir.file("board");
  ASSERT_EQ(0, ::symlink(line.name.c_str(), alias.c_str()));
  std::ofstream(dir.file("plain.hex")) << "x";
  const struct {
    std::string name;
    bool refused;
  } kCases[] = {
      {line.name, true},
      {alias, true},
      {"/proc/self/fd/" + std::to_string(line.slave.get()), true},
      {"/dev/tty", true},
      {keys.name, true},
      {printer.name, false},
      {"/dev/null", false},
      {dir.file("plain.hex"), false},
      {dir.file("new.hex"), false},
      {dir.path(), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.refused, loopsOrGarbles(c.name, line.slave.get(), keys.slave.get()));
  }
  // A network line or a lost one has no device to compare; the terminal is still refused.
  EXPECT_FALSE(loopsOrGarbles(line.name, -1, keys.slave.get()));
  EXPECT_TRUE(loopsOrGarbles(keys.name, -1, keys.slave.get()));
}

}  // namespace
}  // namespace mvex
