#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/WakeSignal.h"
#include "engine/net/CurlHandles.h"
#include "engine/net/HttpExchange.h"

namespace engine {

class HttpTransfer;
struct HttpTransferState;

// The one thread that runs every transfer of an HttpClient on a curl multi
// handle. The main thread hands it transfers and cancellations through the
// client's HttpExchange; it reports back into each transfer's
// HttpTransferState there.
class HttpWorker {
  public:
    // Sets up libcurl and starts the thread; an Unsupported error when
    // libcurl cannot run transfers. `stagingDir` is cleared of leftover
    // staging files before the first transfer runs. `onReport` runs on the
    // worker thread after each report (the frame loop's wake: it may sleep
    // while nothing is due), urgent when a transfer ended.
    static Result<std::shared_ptr<HttpWorker>> Start(
        std::string stagingDir, std::shared_ptr<HttpExchange> exchange,
        std::function<void(WakeUrgency)> onReport = {});

    // Only Start makes workers, with the multi handle it made.
    class Token {
        friend class HttpWorker;
        Token() = default;
    };
    HttpWorker(Token, CurlMulti multi, std::string stagingDir,
               std::shared_ptr<HttpExchange> exchange, std::function<void(WakeUrgency)> onReport);
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    void Submit(std::unique_ptr<HttpTransfer> transfer);
    // Stops the transfer of `state` and throws its data away.
    void Cancel(HttpTransferState& state);
    // Drops what a finished transfer left in `state` for the main thread:
    // its body and its staged file, which is deleted.
    void Discard(HttpTransferState& state);
    // Cancels everything and joins the thread. Safe to call twice.
    void Stop();

  private:
    using Transfers = std::vector<std::unique_ptr<HttpTransfer>>;

    void Run();
    void Wake();
    // The steps of one turn of Run, in order. False when the worker is to
    // stop.
    bool TakeHandedOver();
    void DropCancelled();
    void StartAdded();
    void Perform();
    void CollectCompleted();
    void EndAtLimits();
    void Report();
    void Shutdown();
    // Takes `t` off the multi handle and out of active_; nothing (and the
    // fault logged) when it is not a running transfer.
    std::unique_ptr<HttpTransfer> Detach(HttpTransfer* t);

    std::string stagingDir_;
    std::shared_ptr<HttpExchange> exchange_;
    std::function<void(WakeUrgency)> onReport_;
    CurlMulti multi_;

    // --- worker thread only ---
    Transfers active_;    // on the multi handle
    Transfers added_;     // taken from the exchange, to be started
    Transfers finished_;  // ended, to be reported
    std::vector<HttpTransfer*> cancelled_;

    std::thread thread_;
};

}  // namespace engine
