#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/CurlHandles.h"

namespace engine {

class HttpTransfer;
struct HttpTransferState;

// The one thread that runs every transfer of an HttpClient on a curl multi
// handle. The main thread hands it transfers and cancellations; it reports
// back through each transfer's HttpTransferState, under Lock().
class HttpWorker {
  public:
    // Starts the thread. `stagingDir` is cleared of leftover staging files
    // before the first transfer runs.
    explicit HttpWorker(std::string stagingDir, std::function<void()> onReport = {});
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    void Submit(std::unique_ptr<HttpTransfer> transfer);
    // Stops the transfer of `state` and throws its data away.
    void Cancel(HttpTransferState& state);
    // Cancels everything and joins the thread. Safe to call twice.
    void Stop();

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
    // Counts the worker's reports; read it, look at the states, then wait
    // for a report newer than what was read.
    uint64_t Generation();
    void WaitForReport(uint64_t seen, std::chrono::milliseconds limit);

  private:
    void Run();
    void Wake();

    std::string stagingDir_;
    std::function<void()> onReport_;  // called on the worker thread after each report
    CurlMulti multi_;
    std::mutex mutex_;
    std::condition_variable reported_;
    uint64_t generation_ = 0;
    std::vector<std::unique_ptr<HttpTransfer>> incoming_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace engine
