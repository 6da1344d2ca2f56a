/*
 * Runs three instances under one key. A later start's command line reaches the first instance's
 * listener. A text too long to copy still wakes the listener, with an empty text. Once all three
 * are torn down, a new start is a first instance again.
 */
#include "NetRefresh/updater/instance_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/testing/temp_host.h"

namespace netrefresh {
namespace {

// What the first instance's listener received.
struct Received {
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    texts.push_back(text);
    cv.notify_all();
  }
  // Waits at most 5 s for `count` texts, because the listener runs on its own thread.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return texts.size() >= count; });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> texts;
};

TEST(InstanceChannelTest, LaterStartsHandOverTheirCommandLine) {
  platform::testing::TempHost host;
  Received received;
  InstanceChannel first;
  ASSERT_TRUE(first.SetUp(kNetRefreshChannelKey, "NetRefreshVX.exe", [&](const std::string& t) { received.Add(t); }));

  InstanceChannel second;
  EXPECT_FALSE(second.SetUp(kNetRefreshChannelKey, "NetRefreshVX.exe #AUTOMATIC", nullptr));
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.texts[0], "NetRefreshVX.exe #AUTOMATIC");

  // 300 characters are not copied, but the running instance still wakes.
  InstanceChannel third;
  EXPECT_FALSE(third.SetUp(kNetRefreshChannelKey, std::string(300, 'x'), nullptr));
  ASSERT_TRUE(received.WaitFor(2));
  // Empty because the third SetUp cleared the memory and its 300-character write was refused.
  EXPECT_EQ(received.texts[1], "");
  std::string longest(255, 'y');
  EXPECT_TRUE(first.WriteText(longest));
  EXPECT_EQ(first.ReadText(), longest);
  // 256 characters leave no room for the ending zero, so the 255-character text stays.
  EXPECT_FALSE(first.WriteText(std::string(256, 'z')));
  EXPECT_EQ(first.ReadText(), longest);

  // Once the first instance has gone, the next start is a first one again.
  first.TearDown();
  second.TearDown();
  third.TearDown();
  InstanceChannel next;
  EXPECT_TRUE(next.SetUp(kNetRefreshChannelKey, "", nullptr));
}

}  // namespace
}  // namespace netrefresh
