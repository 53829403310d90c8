#include "engine/video/PacketQueue.h"

#include "engine/core/Assert.h"

namespace engine::video {

void PacketQueue::Push(PacketPtr packet) {
    {
        std::lock_guard lock(mutex_);
        if (aborted_)
            return;
        if (packet) {
            // Pop must subtract this same sum, or the total drifts. End markers add nothing here,
            // yet Count includes them.
            bytes_ += static_cast<size_t>(packet->size) + sizeof(AVPacket);
            duration_ += packet->duration;
        }
        packets_.push_back(QueuedPacket{std::move(packet), serial_});
    }
    changed_.notify_all();
}

PopResult PacketQueue::Pop(QueuedPacket& out, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return aborted_ || !packets_.empty(); });
    if (aborted_)
        return PopResult::Aborted;
    if (packets_.empty())
        return PopResult::Empty;
    out = std::move(packets_.front());
    packets_.pop_front();
    // A flush drops every packet of the serial before, so what is left is
    // of the current one, in the order it was read.
    ENGINE_ASSERT(out.serial == serial_, "a packet of an older serial outlived its flush");
    if (out.packet) {
        ENGINE_ASSERT(bytes_ >= static_cast<size_t>(out.packet->size) + sizeof(AVPacket),
                      "the queue counts fewer bytes than it holds");
        bytes_ -= static_cast<size_t>(out.packet->size) + sizeof(AVPacket);
        duration_ -= out.packet->duration;
    }
    return PopResult::Packet;
}

void PacketQueue::Flush(int serial) {
    std::deque<QueuedPacket> dropped;
    {
        std::lock_guard lock(mutex_);
        // Decoders tell old packets from new ones by the serial alone, so a
        // seek's serial must be newer than every one before it.
        ENGINE_ASSERT(serial > serial_, "a flush to a serial that is not newer");
        dropped.swap(packets_);
        bytes_ = 0;
        duration_ = 0;
        serial_ = serial;
    }
    changed_.notify_all();
}

void PacketQueue::Abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    changed_.notify_all();
}

bool PacketQueue::Aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

int PacketQueue::serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

size_t PacketQueue::Count() const {
    std::lock_guard lock(mutex_);
    return packets_.size();
}

size_t PacketQueue::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

double PacketQueue::Duration() const {
    std::lock_guard lock(mutex_);
    // With a time base of 1/1000, 2500 queued units give 2.5 seconds.
    return static_cast<double>(duration_) * av_q2d(timeBase_);
}

void PacketQueue::SetTimeBase(AVRational tb) {
    std::lock_guard lock(mutex_);
    timeBase_ = tb;
}

}  // namespace engine::video
