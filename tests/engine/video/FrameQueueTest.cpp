/*
 * Runs the bounded frame queue with a producer thread against the test thread, to show that a full
 * queue blocks Push and that a Pop, the end of a serial or an abort wakes whoever waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/video/FrameQueue.h"

namespace engine::video {
namespace {

using std::chrono::milliseconds;

TEST(FrameQueue, PushWaitsWhileFullUntilTheConsumerPops) {
    FrameQueue<int> q(2);
    ASSERT_TRUE(q.Push(1));
    ASSERT_TRUE(q.Push(2));
    std::atomic<bool> third{false};
    std::thread producer([&] {
        q.Push(3);
        third = true;
    });
    // Still full: the producer waits. Popping lets it in.
    EXPECT_FALSE(q.WaitFor(3, 0, milliseconds(20)));
    EXPECT_FALSE(third);
    ASSERT_NE(q.Front(), nullptr);
    EXPECT_EQ(*q.Front(), 1);
    q.Pop();
    producer.join();
    EXPECT_TRUE(third);
    EXPECT_EQ(*q.At(0), 2);
    EXPECT_EQ(*q.At(1), 3);
    EXPECT_EQ(q.At(2), nullptr);
}

TEST(FrameQueue, EndOfASerialEndsAWaitWithoutFrames) {
    FrameQueue<int> q(3);
    // MarkEnd may land before or during the wait. The ten seconds only bound a failure.
    std::thread producer([&] { q.MarkEnd(4); });
    EXPECT_FALSE(q.WaitFor(1, 4, milliseconds(10000)));
    producer.join();
    EXPECT_TRUE(q.Ended(4));
    EXPECT_FALSE(q.Ended(5));
}

TEST(FrameQueue, AbortReleasesABlockedProducer) {
    FrameQueue<int> q(1);
    q.Push(1);
    bool pushed = true;
    std::thread producer([&] { pushed = q.Push(2); });
    // Abort may run before or after the producer enters Push; both orders must give false and
    // leave the first item queued.
    q.Abort();
    producer.join();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(q.Size(), 1u);
}

}  // namespace
}  // namespace engine::video
