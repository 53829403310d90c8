#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace engine {

// A bounded single-producer, single-consumer queue without locks: one thread
// pushes, one other thread pops. Items are copied in and out, so T should be
// small and trivially copyable.
template <class T>
class SpscQueue {
  public:
    explicit SpscQueue(size_t capacity)
        : capacity_(capacity), items_(std::make_unique<T[]>(capacity)) {}

    // Producer: false when the queue is full.
    bool TryPush(const T& item) {
        const size_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= capacity_)
            return false;
        items_[w % capacity_] = item;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    // Consumer: false when the queue is empty.
    bool TryPop(T& out) {
        const size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire))
            return false;
        out = items_[r % capacity_];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

  private:
    const size_t capacity_;
    std::unique_ptr<T[]> items_;
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace engine
