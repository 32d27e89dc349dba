/*
 * Tests DeviceWatch with real inotify in a scratch folder. The cases are a device file appearing,
 * a chain of folders removed and made again, a link to a pseudo-terminal, a link whose target is
 * not there yet, a permission change, and the retry budget. Each test changes the file system and
 * waits on the watch's descriptor through nextEvents. It then checks what handleEvents answered
 * and which folders the watch moved to.
 */
#include "serial/device_watch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/scratch_dir.h"
#include "serial/test_pty.h"

namespace mvex {
namespace {

namespace fs = std::filesystem;

// Waits (at most 5 s) until the watch has something to read, then lets it handle that.
// Every change the tests make is one call that has queued its events when it returns, so
// the wait only guards against a watch that saw nothing.
bool nextEvents(DeviceWatch& watch) {
  pollfd entry{watch.fd(), POLLIN, 0};
  // With one entry, poll returns 1 only when it is ready; 0 (timeout) and -1 (failure) both count
  // as no event.
  if (::poll(&entry, 1, 5000) != 1) {
    ADD_FAILURE() << "no event arrived";
    return false;
  }
  return watch.handleEvents();
}

// A zero timeout looks without waiting, so loops can drain events until none are queued.
bool readable(const DeviceWatch& watch) {
  pollfd entry{watch.fd(), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

void touch(const std::string& path) { std::ofstream(path) << ""; }

class DeviceWatchTest : public testing::Test {
 protected:
  // An empty path means the scratch folder could not be made, and every test needs it.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  ScratchDir dir_;
};

TEST_F(DeviceWatchTest, SeesTheDeviceAppearInItsFolder) {
  const std::string device = dir_.file("ttyUSB0");
  DeviceWatch watch(device);
  ASSERT_GE(watch.fd(), 0);
  EXPECT_EQ(std::nullopt, watch.fallbackInterval());
  EXPECT_EQ(std::vector<std::string>{dir_.path()}, watch.watchedFolders());
  EXPECT_FALSE(readable(watch));
  // With nothing queued the read ends at once with EAGAIN, so nothing counts as changed.
  EXPECT_FALSE(watch.handleEvents());  // nothing happened

  touch(dir_.file("other"));
  // The sibling file wakes the watch on the same folder, but the device path still does not exist,
  // so the answer is false.
  EXPECT_FALSE(nextEvents(watch));  // something changed, but not the device
  touch(device);
  EXPECT_TRUE(nextEvents(watch));
  fs::remove(device);
  // The removal is an event too, but deviceExists now fails.
  EXPECT_FALSE(nextEvents(watch));
}

TEST_F(DeviceWatchTest, FollowsAFolderChainThatGoesAndComesBack) {
  const std::string top = dir_.file("serial");
  const std::string device = top + "/by-id/board";
  DeviceWatch watch(device);
  // Neither serial nor by-id exists, so foldersToWatch climbs to the nearest existing folder.
  EXPECT_EQ(std::vector<std::string>{dir_.path()}, watch.watchedFolders());

  fs::create_directory(top);
  EXPECT_FALSE(nextEvents(watch));
  // Re-arming moves the watch down a level, and the old folder leaves the list because arm drops
  // watches no longer needed.
  EXPECT_EQ(std::vector<std::string>{top}, watch.watchedFolders());
  fs::create_directory(top + "/by-id");
  EXPECT_FALSE(nextEvents(watch));
  EXPECT_EQ(std::vector<std::string>{top + "/by-id"}, watch.watchedFolders());
  touch(device);
  EXPECT_TRUE(nextEvents(watch));

  // remove_all raises several events that may arrive in more than one read; draining them all lets
  // the watch climb back to the scratch folder.
  fs::remove_all(top);
  while (readable(watch)) EXPECT_FALSE(watch.handleEvents());
  EXPECT_EQ(std::vector<std::string>{dir_.path()}, watch.watchedFolders());

  // The events for the two new folders and for the device may come in one batch or several, so the
  // test handles batches until one call reports the device, waiting again only if none did.
  fs::create_directories(top + "/by-id");
  bool back = nextEvents(watch);
  touch(device);
  while (!back && readable(watch)) back = watch.handleEvents();
  if (!back) back = nextEvents(watch);
  EXPECT_TRUE(back);
  EXPECT_EQ(std::vector<std::string>{top + "/by-id"}, watch.watchedFolders());
}

TEST_F(DeviceWatchTest, FollowsALinkToAPseudoTerminalAsItComesAndGoes) {
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  const std::string link = dir_.file("board");
  DeviceWatch watch(link);
  EXPECT_EQ(std::vector<std::string>{dir_.path()}, watch.watchedFolders());

  // Once the link exists, foldersToWatch follows it, so the pseudo-terminal's own folder is
  // watched beside the link's.
  fs::create_symlink(pty.slavePath, link);
  EXPECT_TRUE(nextEvents(watch));
  const std::vector<std::string> both{dir_.path(), fs::path(pty.slavePath).parent_path()};
  EXPECT_EQ(both, watch.watchedFolders());

  fs::remove(link);
  EXPECT_FALSE(nextEvents(watch));
  // Without the link, isLink fails and only the link's folder stays watched.
  EXPECT_EQ(std::vector<std::string>{dir_.path()}, watch.watchedFolders());
}

TEST_F(DeviceWatchTest, WaitsForTheTargetOfALinkThatPointsNowhereYet) {
  const std::string link = dir_.file("board");
  const std::string target = dir_.file("real/ttyACM0");
  // The target's folder does not exist, so following the link climbs back to the scratch folder,
  // which is already listed; one folder is watched.
  fs::create_symlink(target, link);
  DeviceWatch watch(link);
  EXPECT_FALSE(watch.deviceExists());
  EXPECT_EQ(std::vector<std::string>{dir_.path()}, watch.watchedFolders());

  fs::create_directory(dir_.file("real"));
  // With real present, following the link stops there, giving both folders; the device itself
  // still does not exist.
  EXPECT_FALSE(nextEvents(watch));
  const std::vector<std::string> both{dir_.path(), dir_.file("real")};
  EXPECT_EQ(both, watch.watchedFolders());
  touch(target);
  EXPECT_TRUE(nextEvents(watch));
  EXPECT_TRUE(watch.deviceExists());
}

TEST_F(DeviceWatchTest, APermissionChangeOfTheDeviceCountsAsAChange) {
  const std::string device = dir_.file("ttyS9");
  touch(device);
  DeviceWatch watch(device);
  // The mode change raises IN_ATTRIB in the watched folder while the file exists, so it counts as
  // a change.
  fs::permissions(device, fs::perms::owner_read);
  EXPECT_TRUE(nextEvents(watch));
}

TEST_F(DeviceWatchTest, AllowsAFewQuickRetriesAfterEachInvitation) {
  const std::string device = dir_.file("ttyUSB1");
  DeviceWatch watch(device);
  // triesLeft_ starts at zero, so there are no retries until handleEvents has returned true.
  EXPECT_EQ(std::nullopt, watch.retryIn());  // nothing invited a try yet
  touch(device);
  ASSERT_TRUE(nextEvents(watch));
  for (int i = 0; i < DeviceWatch::kRetries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DeviceWatch::kRetryDelay, watch.retryIn());
  }
  // After kRetries delays the budget is spent; the next permission change is another event and
  // refills it.
  EXPECT_EQ(std::nullopt, watch.retryIn());
  fs::permissions(device, fs::perms::owner_all);
  ASSERT_TRUE(nextEvents(watch));
  EXPECT_EQ(DeviceWatch::kRetryDelay, watch.retryIn());
}

}  // namespace
}  // namespace mvex
