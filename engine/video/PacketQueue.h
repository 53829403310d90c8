#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/video/FFmpegHandles.h"

namespace engine::video {

// A compressed packet on its way from the demuxer to a decoder. An empty
// `packet` marks the end of the stream: the decoder drains on it.
struct QueuedPacket {
    PacketPtr packet;
    int serial = 0;
    bool IsEnd() const { return !packet; }
};

enum class PopResult { Packet, Empty, Aborted };

// Packets of one stream between the demux thread and a decoder thread.
// Every seek starts a new serial: Flush drops what is queued and moves the
// queue to the new serial, so a decoder can tell old packets from new ones.
// The demuxer keeps the queue bounded by reading Bytes, Count and Duration
// before it reads more; Push itself never blocks, so one full stream cannot
// starve another.
class PacketQueue {
  public:
    // Queues `packet` (or the end marker when null) under the current serial.
    void Push(PacketPtr packet);
    void PushEnd() { Push(nullptr); }
    // Waits up to `limit` for a packet.
    PopResult Pop(QueuedPacket& out, std::chrono::milliseconds limit);

    // Drops everything queued and starts `serial`.
    void Flush(int serial);
    // Wakes every waiter; Pop returns Aborted from now on.
    void Abort();
    bool Aborted() const;

    int serial() const;
    size_t Count() const;
    size_t Bytes() const;
    // Seconds of media queued, from the packets' durations.
    double Duration() const;

    // Time base of the packets, for Duration.
    void SetTimeBase(AVRational tb);

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedPacket> packets_;
    size_t bytes_ = 0;
    int64_t duration_ = 0;
    int serial_ = 0;
    bool aborted_ = false;
    AVRational timeBase_{1, 1000};
};

}  // namespace engine::video
