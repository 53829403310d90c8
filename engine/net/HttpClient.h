#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Result.h"
#include "engine/core/Service.h"
#include "engine/net/HttpExchange.h"
#include "engine/net/HttpOptions.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/PartialStore.h"

namespace engine {

class HttpWorker;

// HTTP, HTTPS and file URLs fetched on one worker thread (libcurl's multi
// interface). Requests are created and read on the main thread; what the
// worker did is copied into them once per frame, in BeginFrame.
class HttpClient : public Service {
  public:
    // Clears the stale partial downloads and starts the worker; an
    // Unsupported error when libcurl cannot run transfers.
    static Result<std::unique_ptr<HttpClient>> Create(HttpSettings settings);

    // Only Create makes clients, with the worker it started.
    class Token {
        friend class HttpClient;
        Token() = default;
    };
    HttpClient(Token, HttpSettings settings, std::shared_ptr<HttpExchange> exchange,
               std::shared_ptr<HttpWorker> worker);
    // Cancels every transfer, deletes their staging files, joins the worker.
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpSettings& settings() const { return settings_; }

    // GET into memory: bytes() and text() once done.
    std::shared_ptr<HttpRequest> Get(const std::string& url, const HttpOptions& options = {});
    // GET streamed into a new file in the staging folder, renamed onto
    // `targetPath` only when the whole body arrived; on failure the target
    // is left as it was. The target's folder must exist. With
    // PartialDownload::KeepToResume (over HTTP, with a partial folder set)
    // the bytes are kept in the partial folder instead, and a later download
    // of the same URL into the same target goes on from them; its progress
    // counts them. A second such download of a pair that is already running
    // keeps nothing. Such a download whose target is still the file it
    // placed before asks the server whether that version is current (If-
    // None-Match, or If-Modified-Since for a date); on 304 the file stays
    // and nothing is fetched (HttpRequest::keptExisting).
    std::shared_ptr<HttpRequest> Download(const std::string& url, const std::string& targetPath,
                                          const HttpOptions& options = {});

    // Removes the kept partial downloads whose target lies in `folder`,
    // except those of downloads that run.
    void DiscardPartialDownloads(const std::string& folder);

    // Copies the worker's reports into the requests.
    void BeginFrame() override;
    // The same as BeginFrame, for code without a frame loop.
    void PollNow();
    // Polls until the request is done or `limit` passes, waiting for the
    // worker's reports in between. For tests, tools and benchmarks.
    bool WaitUntilDone(const HttpRequest& request, std::chrono::milliseconds limit);
    // Whether any request is still running.
    bool HasTransfersInFlight() const { return !live_.empty(); }
    // Waits up to `limit` for the worker to report anything new. Tests on the
    // virtual clock use it between frames, so that loopback replies arrive
    // without the test sleeping for a fixed time.
    void WaitForActivity(std::chrono::milliseconds limit);

  private:
    std::shared_ptr<HttpRequest> Submit(const std::string& url, std::string targetPath,
                                        const HttpOptions& options);
    // The partial keys of the downloads that run.
    std::set<std::string> PartialKeysInUse() const;

    HttpSettings settings_;
    PartialStore partials_;
    // What this thread and the worker share; its lock guards the requests'
    // transfer states.
    std::shared_ptr<HttpExchange> exchange_;
    std::shared_ptr<HttpWorker> worker_;
    std::vector<std::weak_ptr<HttpRequest>> live_;
    uint64_t seenGeneration_ = 0;
};

// The running engine's HTTP client.
inline HttpClient& http() {
    return Engine::Current().Require<HttpClient>();
}

}  // namespace engine
