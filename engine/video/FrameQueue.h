#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace engine::video {

// Decoded frames between one decoder thread (the producer) and the main
// thread (the consumer), bounded: Push waits while the queue is full. The
// decoder marks the serial whose stream it has drained, so the consumer can
// tell "nothing yet" from "nothing more".
template <class T>
class FrameQueue {
  public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

    // Waits for room; false once aborted (the frame is dropped).
    bool Push(T frame) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || frames_.size() < capacity_; });
        if (aborted_)
            return false;
        frames_.push_back(std::move(frame));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // Consumer side. The pointers stay valid until the frame is popped.
    T* Front() { return At(0); }
    T* At(size_t index) {
        std::lock_guard lock(mutex_);
        return index < frames_.size() ? &frames_[index] : nullptr;
    }
    void Pop() {
        {
            std::lock_guard lock(mutex_);
            if (!frames_.empty())
                frames_.pop_front();
        }
        changed_.notify_all();
    }
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

    // Producer side: everything of `serial` has been pushed.
    void MarkEnd(int serial) {
        {
            std::lock_guard lock(mutex_);
            endSerial_ = serial;
        }
        changed_.notify_all();
    }
    bool Ended(int serial) const {
        std::lock_guard lock(mutex_);
        return endSerial_ == serial;
    }

    // Waits up to `limit` until at least `count` frames are queued, the
    // stream of `serial` has ended, or the queue is aborted. True when
    // `count` frames are there.
    bool WaitFor(size_t count, int serial, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] {
            return aborted_ || frames_.size() >= count || endSerial_ == serial;
        });
        return frames_.size() >= count;
    }

    void Abort() {
        {
            std::lock_guard lock(mutex_);
            aborted_ = true;
        }
        changed_.notify_all();
    }
    void Clear() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(frames_);
        }
        changed_.notify_all();
    }

  private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> frames_;
    int endSerial_ = -1;
    bool aborted_ = false;
};

}  // namespace engine::video
