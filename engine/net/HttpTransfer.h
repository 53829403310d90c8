#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/CurlHandles.h"
#include "engine/net/HttpOptions.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/HttpTransferState.h"
#include "engine/net/StagingFile.h"

namespace engine {

// Where a transfer puts the body.
enum class HttpTarget { Memory, File };

// The worker thread's side of one GET: the curl handle, the body or the
// staging file it streams into, and the counters the main thread is shown.
// Lives on the worker thread only.
class HttpTransfer {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    HttpTransfer(std::string url, HttpTarget target, const HttpSettings& settings,
                 const HttpOptions& options, std::shared_ptr<HttpTransferState> state);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Makes the curl handle (and the staging file of a download). False when
    // the transfer cannot start; it is then complete with an error.
    bool Start(SteadyTime now);
    CURL* easy() const { return easy_.get(); }
    HttpTransferState& state() const { return *state_; }

    // The time on the clock that the limits are measured on.
    SteadyTime Now() const;
    // Why the transfer must end at `now`, if a limit ran out: nothing
    // arrived for longer than the stall limit (before the first byte the
    // connect limit is granted on top), the total time limit passed, or it
    // received too little over the low-speed time.
    std::optional<std::string> LimitReachedAt(SteadyTime now);

    // Ends the transfer with curl's result code.
    void Complete(CURLcode result);
    // Ends the transfer because a limit ran out.
    void CompleteAtLimit(const std::string& why);

    // --- under the worker's lock ---
    // Copies the counters into the shared state; true when they changed.
    bool PublishProgress();
    // Hands the outcome (body or staged file) to the shared state.
    void PublishDone();

  private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
    size_t Write(const char* data, size_t size);
    void Fail(const std::string& detail);
    std::string HttpStatusText() const;
    std::string ReceivedText() const;
    // False, and the transfer marked failed, when a memory body would pass
    // its limit with `more` bytes.
    bool BodyFits(uint64_t more);

    std::string url_;
    HttpTarget target_;
    HttpSettings settings_;
    HttpOptions options_;
    std::shared_ptr<HttpTransferState> state_;
    CurlEasy easy_;
    std::vector<char> errorBuffer_;
    std::unique_ptr<StagingFile> file_;
    std::vector<uint8_t> body_;

    uint64_t received_ = 0;
    uint64_t total_ = 0;
    long status_ = 0;
    std::string reason_;  // the reason phrase of the last status line
    bool firstWrite_ = true;
    bool httpFailed_ = false;   // a status >= 400 stopped the body
    bool writeFailed_ = false;  // the staging file could not be written
    std::string tooLarge_;      // why a memory body was refused
    SteadyTime started_{};
    SteadyTime lastData_{};
    bool anyData_ = false;
    // The low-speed limit looks at the bytes of one window at a time.
    SteadyTime windowStart_{};
    uint64_t windowBytes_ = 0;

    bool done_ = false;
    std::string error_;
};

}  // namespace engine
