#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/Routine.h"
#include "engine/net/HttpTransferState.h"

namespace engine {

class HttpClient;
class HttpWorker;

// The kind of error a failed request reports, from what ended it.
ErrorKind ErrorKindOf(HttpFailure failure);
struct HttpTransferState;

// The main thread's view of one GET. It changes only in HttpClient's
// BeginFrame (or PollNow), so it reads the same for the whole frame.
class HttpRequest {
  public:
    // Only the client makes requests.
    class Token {
        friend class HttpClient;
        Token() = default;
    };
    HttpRequest(Token, std::string url, std::string targetPath,
                std::shared_ptr<HttpTransferState> state, std::weak_ptr<HttpWorker> worker);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& url() const { return url_; }
    bool isDone() const { return done_; }
    // 0 to 1; 0 while the length is unknown, 1 once done without error.
    float progress() const;
    // None on success and while running; otherwise what failed, with the URL.
    const std::optional<Error>& error() const { return error_; }
    // What kind of failure that was; None on success and while running.
    HttpFailure failure() const { return failure_; }
    // The HTTP status of the last response, 0 if none (file URLs, no connection).
    long status() const { return status_; }
    // The ETag of the last response, once done; empty without one. A GET
    // sent with it as HttpOptions::ifNoneMatch gets a 304 while the server
    // has the same version.
    const std::string& entityTag() const { return entityTag_; }
    // The body of a GET into memory, once done.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
    // Hands the body over without a copy; bytes() is empty afterwards.
    std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }
    // The body's bytes on hand: those kept from an earlier attempt that this
    // one goes on from, and those received.
    uint64_t bytesReceived() const { return received_; }
    // The download found its target already current: the server confirmed
    // the version that was placed there, and nothing was fetched.
    bool keptExisting() const { return keptExisting_; }
    // The file a download is placed in; empty for a GET into memory.
    const std::string& targetPath() const { return targetPath_; }

    // Stops a transfer that still runs and frees the body. A download that
    // had not finished leaves no file behind, except the bytes a resumable
    // one keeps in the partial folder. The request then counts as
    // done, with an error if it had not finished. Safe to call again.
    void Release();
    bool released() const { return released_; }

  private:
    friend class HttpClient;

    std::string url_;
    std::string targetPath_;
    // The partial download this request keeps its bytes in; empty for none.
    std::string partialKey_;
    std::shared_ptr<HttpTransferState> state_;
    std::weak_ptr<HttpWorker> worker_;

    bool done_ = false;
    bool released_ = false;
    bool keptExisting_ = false;
    std::optional<Error> error_;
    HttpFailure failure_ = HttpFailure::None;
    long status_ = 0;
    std::string entityTag_;
    std::vector<uint8_t> bytes_;
    uint64_t received_ = 0;
    uint64_t total_ = 0;
};

// Routines `co_await request;` and resume in the first frame whose
// BeginFrame saw it done. The worker's report wakes that frame, so the wait
// lets the frame loop sleep meanwhile.
inline Wait ToWait(const std::shared_ptr<HttpRequest>& request) {
    Wait w = WaitUntilDone(request);
    w.handedBack = true;
    return w;
}

}  // namespace engine
