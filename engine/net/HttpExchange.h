#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class HttpTransfer;

// What the main thread and the HTTP worker thread share, and the one lock
// that guards it. The HttpClient owns it and hands it to its worker.
//
// Under Lock(): the fields below, and the HttpTransferState of every
// transfer (the worker reports into it, the main thread reads it and asks
// for cancellations). Nothing else passes between the two threads.
class HttpExchange {
  public:
    HttpExchange();
    // Drops the transfers that were never started.
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

    // --- guarded by Lock() ---
    // Transfers handed to the worker that it has not started yet.
    std::vector<std::unique_ptr<HttpTransfer>> incoming;
    // The worker is to end: it cancels everything and returns.
    bool stopping = false;

    // Counts a report of the worker and wakes those who wait for one. Call
    // with the lock held.
    void CountReport() {
        ++generation_;
        reported_.notify_all();
    }
    // The reports so far; read it, look at the states, then wait for a
    // report newer than what was read. Takes the lock.
    uint64_t Generation() {
        std::lock_guard lock(mutex_);
        return generation_;
    }
    // Waits up to `limit` for a report after `seen`, or for the stop.
    void WaitForReport(uint64_t seen, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, limit, [&] { return generation_ != seen || stopping; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable reported_;
    uint64_t generation_ = 0;  // guarded by mutex_
};

}  // namespace engine
