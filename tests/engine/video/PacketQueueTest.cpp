/*
 * Pins down the contract of the packet queue between the demuxer and the decoders: order,
 * accounting of bytes and duration, serials, and waiting across threads. Packets carry the serial
 * in force when they were pushed, and a flush empties the queue and moves to a newer serial. An
 * abort ends a wait and makes the queue refuse packets.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/video/PacketQueue.h"

namespace engine::video {
namespace {

using std::chrono::milliseconds;

// Allocates a payload of the given size. The duration is in units of the queue's time base.
PacketPtr Packet(int size, int64_t duration) {
    PacketPtr p = MakePacket();
    EXPECT_EQ(av_new_packet(p.get(), size), 0);
    p->duration = duration;
    return p;
}

TEST(PacketQueue, KeepsOrderSizeAndDuration) {
    PacketQueue q;
    q.SetTimeBase({1, 1000});
    q.Push(Packet(100, 40));
    q.Push(Packet(200, 60));
    q.PushEnd();
    // The end marker counts as an entry: two packets and the marker make three.
    EXPECT_EQ(q.Count(), 3u);
    EXPECT_GE(q.Bytes(), 300u);
    // 40 + 60 units of 1/1000 s are 0.1 s.
    EXPECT_DOUBLE_EQ(q.Duration(), 0.1);

    QueuedPacket out;
    ASSERT_EQ(q.Pop(out, milliseconds(0)), PopResult::Packet);
    EXPECT_EQ(out.packet->size, 100);
    ASSERT_EQ(q.Pop(out, milliseconds(0)), PopResult::Packet);
    EXPECT_EQ(out.packet->size, 200);
    // The end marker also arrives as PopResult::Packet, so a reader has to ask IsEnd before using
    // the packet.
    ASSERT_EQ(q.Pop(out, milliseconds(0)), PopResult::Packet);
    EXPECT_TRUE(out.IsEnd());
    EXPECT_EQ(q.Pop(out, milliseconds(1)), PopResult::Empty);
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_DOUBLE_EQ(q.Duration(), 0.0);
}

TEST(PacketQueue, FlushDropsOldPacketsAndStartsTheNewSerial) {
    PacketQueue q;
    q.Push(Packet(10, 1));
    q.Push(Packet(10, 1));
    q.Flush(3);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.serial(), 3);
    q.Push(Packet(10, 1));
    QueuedPacket out;
    ASSERT_EQ(q.Pop(out, milliseconds(0)), PopResult::Packet);
    EXPECT_EQ(out.serial, 3);
}

TEST(PacketQueue, AbortWakesAWaitingPopAndRefusesPackets) {
    PacketQueue q;
    PopResult got = PopResult::Packet;
    std::thread waiter([&] {
        QueuedPacket out;
        got = q.Pop(out, milliseconds(10000));
    });
    // The abort may come before or during the wait, and the result must be the same. The join
    // makes it legal to read got afterwards.
    q.Abort();
    waiter.join();
    EXPECT_EQ(got, PopResult::Aborted);
    q.Push(Packet(10, 1));
    EXPECT_EQ(q.Count(), 0u);
}

TEST(PacketQueue, PopWaitsForAPacketFromAnotherThread) {
    PacketQueue q;
    std::thread producer([&] { q.Push(Packet(5, 1)); });
    QueuedPacket out;
    EXPECT_EQ(q.Pop(out, milliseconds(10000)), PopResult::Packet);
    producer.join();
}

#ifndef NDEBUG
// Decoders drop packets by serial alone, so a flush that goes back to an
// older serial (or stays) would let stale packets through: it is a bug.
TEST(PacketQueueDeathTest, AFlushToASerialThatIsNotNewerAborts) {
    PacketQueue q;
    q.Flush(2);
    // The statement runs in a child process, so this queue stays at serial 2 for the next check.
    EXPECT_DEATH(q.Flush(2), "PacketQueue.cpp:[0-9]+: assertion failed: a flush to a serial");
    EXPECT_DEATH(q.Flush(1), "a flush to a serial that is not newer");
}
#endif

}  // namespace
}  // namespace engine::video
