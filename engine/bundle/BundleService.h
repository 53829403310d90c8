#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"
#include "engine/core/Service.h"

namespace engine {

class BundleService;
class HttpRequest;

// A bundle asked for by URL (a file URL, or http and https) through the
// engine's HTTP client. It is done once the transfer has ended and the
// bundle has been opened and checked, or either failed.
class BundleRequest {
  public:
    const std::string& url() const { return url_; }
    // The bundle's file (a file URL's path) or its URL, for messages.
    const std::string& label() const { return label_; }
    bool isDone() const { return done_; }
    // 0 to 1 while the bytes arrive.
    float progress() const { return progress_; }
    // None on success and while running; otherwise what failed, naming the bundle.
    const std::optional<Error>& error() const { return error_; }
    // The bundle, once done without error; null otherwise.
    const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
    // Stops a transfer that still runs and frees what it received. The
    // bundle itself stays for whoever holds it.
    void Release();

    // What a URL's bundle is called in messages: the path of a file URL.
    static std::string LabelOf(const std::string& url);

  private:
    friend class BundleService;
    friend std::shared_ptr<BundleRequest> FetchBundle(const std::string& url);

    void Poll(const BundleSettings& settings);
    void Fail(Error error);

    std::string url_;
    std::string label_;
    std::shared_ptr<HttpRequest> http_;
    bool done_ = false;
    float progress_ = 0;
    std::optional<Error> error_;
    std::shared_ptr<AssetBundle> bundle_;
};

inline Wait ToWait(const std::shared_ptr<BundleRequest>& request) {
    return WaitUntilDone(request);
}

// Starts a request for the bundle at `url`. An empty URL fails at once.
std::shared_ptr<BundleRequest> FetchBundle(const std::string& url);

// Asset bundles: their settings, the worker thread that decodes their
// assets, and the bundle requests under way. Work handed back from the
// worker and the requests' state change in BeginFrame, which runs after
// the HTTP client's.
class BundleService : public Service {
  public:
    explicit BundleService(BundleSettings settings = {});
    ~BundleService() override;
    BundleService(const BundleService&) = delete;
    BundleService& operator=(const BundleService&) = delete;

    BundleSettings& settings() { return settings_; }

    // Runs `work` on the worker thread; the function it returns runs on
    // the main thread in a later BeginFrame.
    void Run(std::function<std::function<void()>()> work);
    void Track(const std::shared_ptr<BundleRequest>& request);

    void BeginFrame() override;
    // Due while bundle work is under way: it is polled.
    double SecondsUntilDue() const override;
    // Whether work is queued, running or waiting to be handed back.
    bool Busy() const;
    // Waits up to `limit` until the worker has finished something that is
    // not yet handed back. Tests on the virtual clock use it between frames.
    void WaitForActivity(std::chrono::milliseconds limit);

  private:
    void Work();

    BundleSettings settings_;
    std::vector<std::weak_ptr<BundleRequest>> requests_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::function<std::function<void()>()>> queue_;
    std::vector<std::function<void()>> results_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The running engine's bundle service.
BundleService& bundles();

}  // namespace engine
