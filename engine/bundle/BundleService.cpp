/*
 * Brings bundles in through the HTTP client and runs bundle work on one worker thread. BeginFrame
 * drives both: it runs the functions that finished jobs handed back, then polls each tracked
 * request, which opens its bundle once the transfer is done. mutex_ guards the queue, the results
 * and the two flags; the request list and the settings are used without it and so belong to the
 * main thread.
 */
#include "engine/bundle/BundleService.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/PercentEncoding.h"
#include "engine/net/HttpClient.h"

namespace engine {

std::string BundleRequest::LabelOf(const std::string& url) {
    constexpr std::string_view kFile = "file://";
    if (!url.starts_with(kFile))
        return url;
    std::string path = PercentDecode(std::string_view(url).substr(kFile.size()));
    // "file:///" followed by an absolute path has one slash too many.
    const size_t first = path.find_first_not_of('/');
    return first == std::string::npos ? "/" : "/" + path.substr(first);
}

// Takes the error by value, so it outlives the transfer released here, from which it may have
// come.
void BundleRequest::Fail(Error error) {
    error_ = std::move(error);
    done_ = true;
    bundle_.reset();
    if (http_) {
        http_->Release();
        http_.reset();
    }
}

// After success the transfer is still held, and only that is let go. Before the end the request
// turns into a failed one, so whoever waits for it is not left waiting.
void BundleRequest::Release() {
    if (http_) {
        http_->Release();
        http_.reset();
    }
    if (!done_)
        Fail(Error{ErrorKind::Refused,
                   "the request for the bundle " + label_ + " was released before it ended"});
}

void BundleRequest::Poll(const BundleSettings& settings) {
    if (done_ || !http_)
        return;
    progress_ = http_->progress();
    if (!http_->isDone())
        return;
    if (const std::optional<Error>& failed = http_->error()) {
        Fail(failed->Within("cannot read the bundle " + label_));
        return;
    }
    // Runs on the thread that polls. Both outcomes set done_, so the bytes are taken only once.
    // Errors from Open already name the bundle and are passed on as they are, unlike the
    // transfer's above.
    Result<std::shared_ptr<AssetBundle>> opened =
        AssetBundle::Open(http_->TakeBytes(), label_, settings);
    if (!opened) {
        Fail(opened.error());
        return;
    }
    bundle_ = std::move(opened).value();
    progress_ = 1.0f;
    done_ = true;
}

std::shared_ptr<BundleRequest> FetchBundle(const std::string& url) {
    auto request = std::make_shared<BundleRequest>();
    request->url_ = url;
    request->label_ = BundleRequest::LabelOf(url);
    // This request is returned already done and is not tracked, as there is nothing to poll.
    if (url.empty()) {
        request->Fail(Error{ErrorKind::NotFound, "no bundle location to request"});
        return request;
    }
    // The bundle is read into memory: it may be as large as it may unpack to,
    // past the client's limit for replies read into memory.
    HttpOptions options;
    options.maxBodyBytes = bundles().settings().maxUnpackedBytes;
    request->http_ = http().Get(url, options);
    bundles().Track(request);
    return request;
}

// thread_ is declared last, so the mutex, conditions and queue exist before Work starts using
// them.
BundleService::BundleService(BundleSettings settings)
    : settings_(settings), thread_([this] { Work(); }) {}

// Jobs still queued are dropped; one that is running is waited for, but its result is never run.
// The flag is set under the mutex so that the worker cannot miss it between its check and its
// sleep.
BundleService::~BundleService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

// The work must not throw: Work catches nothing, and an exception leaving the thread ends the
// program.
void BundleService::Run(std::function<std::function<void()>()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

// Held weakly: a request that its caller lets go of is no longer polled and drops out in
// BeginFrame.
void BundleService::Track(const std::shared_ptr<BundleRequest>& request) {
    requests_.push_back(request);
}

void BundleService::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so Busy never finds a job that is neither queued nor
        // running. Clearing it and storing the result share a lock below for the same reason.
        working_ = true;
        lock.unlock();
        std::function<void()> result = work();
        lock.lock();
        working_ = false;
        if (result)
            results_.push_back(std::move(result));
        // Told even when there is no result, since WaitForActivity also ends once the worker is
        // idle.
        finished_.notify_all();
    }
}

void BundleService::BeginFrame() {
    std::vector<std::function<void()>> results;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that the results run unlocked: one that calls Run would otherwise
        // deadlock on the mutex. Results that arrive meanwhile wait for the next frame.
        results.swap(results_);
    }
    for (auto& r : results)
        r();
    // Requests go on after the HTTP client has copied in this frame's reports.
    auto live = requests_;
    // Goes over a copy, so a Track call made during a poll cannot upset the loop.
    for (auto& weak : live) {
        if (auto r = weak.lock())
            r->Poll(settings_);
    }
    std::erase_if(requests_, [](const std::weak_ptr<BundleRequest>& weak) {
        auto r = weak.lock();
        return !r || r->isDone();
    });
}

// Returns 0 to keep frames coming, as only BeginFrame moves requests on and hands results back.
double BundleService::SecondsUntilDue() const {
    if (!requests_.empty() || Busy())
        return 0;
    return kNothingDue;
}

bool BundleService::Busy() const {
    std::lock_guard lock(mutex_);
    return working_ || !queue_.empty() || !results_.empty();
}

// Returns at once if a result is already waiting or the worker is idle. It runs no results and
// does not wait for transfers.
void BundleService::WaitForActivity(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, limit,
                       [this] { return !results_.empty() || (!working_ && queue_.empty()); });
}

BundleService& bundles() {
    return Engine::Current().Require<BundleService>();
}

}  // namespace engine
