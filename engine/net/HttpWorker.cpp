#include "engine/net/HttpWorker.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/net/HttpTransfer.h"
#include "engine/net/HttpTransferState.h"
#include "engine/net/StagingFile.h"

namespace engine {

namespace {

// How long the worker sleeps in curl at most while transfers run: the stall
// checks and the progress reports happen at least this often.
constexpr int kActivePollMs = 50;
constexpr int kIdlePollMs = 1000;

}  // namespace

Result<void> EnsureCurlGlobalInit() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        return Error{ErrorKind::Unsupported,
                     std::string("curl_global_init failed: ") + curl_easy_strerror(result)};
    }
    return Ok();
}

Result<std::shared_ptr<HttpWorker>> HttpWorker::Start(std::string stagingDir,
                                                      std::shared_ptr<HttpExchange> exchange,
                                                      std::function<void(WakeUrgency)> onReport) {
    if (Result<void> init = EnsureCurlGlobalInit(); !init)
        return init.error();
    CurlMulti multi(curl_multi_init());
    if (!multi)
        return Error{ErrorKind::Unsupported, "curl_multi_init failed: cannot run HTTP transfers"};
    return std::make_shared<HttpWorker>(Token(), std::move(multi), std::move(stagingDir),
                                        std::move(exchange), std::move(onReport));
}

HttpWorker::HttpWorker(Token, CurlMulti multi, std::string stagingDir,
                       std::shared_ptr<HttpExchange> exchange,
                       std::function<void(WakeUrgency)> onReport)
    : stagingDir_(std::move(stagingDir)),
      exchange_(std::move(exchange)),
      onReport_(std::move(onReport)),
      multi_(std::move(multi)) {
    StagingFile::RemoveLeftovers(stagingDir_);
    thread_ = std::thread([this] { Run(); });
}

HttpWorker::~HttpWorker() {
    Stop();
}

void HttpWorker::Wake() {
    // curl lets another thread call this on a multi handle in use. A wakeup sent while the worker
    // is not polling makes its next poll return at once, so it is not lost.
    const CURLMcode rc = curl_multi_wakeup(multi_.get());
    if (rc != CURLM_OK)
        Log::Current().Error(std::string("curl_multi_wakeup failed: ") + curl_multi_strerror(rc));
}

void HttpWorker::Submit(std::unique_ptr<HttpTransfer> transfer) {
    {
        auto lock = exchange_->Lock();
        // A stopped worker takes nothing more: the request would never end.
        ENGINE_ASSERT(!exchange_->stopping, "a transfer was handed to a stopped HTTP worker");
        exchange_->incoming.push_back(std::move(transfer));
    }
    Wake();
}

void HttpWorker::Cancel(HttpTransferState& state) {
    {
        auto lock = exchange_->Lock();
        if (state.cancelled)
            return;
        state.cancelled = true;
    }
    Wake();
}

void HttpWorker::Discard(HttpTransferState& state) {
    auto lock = exchange_->Lock();
    state.staged.reset();
    state.body.clear();
    state.body.shrink_to_fit();
}

void HttpWorker::Stop() {
    {
        auto lock = exchange_->Lock();
        exchange_->stopping = true;
    }
    if (thread_.joinable()) {
        Wake();
        thread_.join();
    }
}

void HttpWorker::Run() {
    while (TakeHandedOver()) {
        // Cancelled transfers go before new ones start, so that a new
        // download into the same partial file finds it written and closed.
        DropCancelled();
        StartAdded();
        Perform();
        CollectCompleted();
        EndAtLimits();
        Report();
        curl_multi_poll(multi_.get(), nullptr, 0, active_.empty() ? kIdlePollMs : kActivePollMs,
                        nullptr);
    }
    Shutdown();
}

bool HttpWorker::TakeHandedOver() {
    auto lock = exchange_->Lock();
    if (exchange_->stopping)
        return false;
    for (auto& t : exchange_->incoming) {
        // Released before it ever ran.
        if (!t->state().cancelled)
            added_.push_back(std::move(t));
    }
    exchange_->incoming.clear();
    for (auto& t : active_) {
        if (t->state().cancelled)
            cancelled_.push_back(t.get());
    }
    return true;
}

void HttpWorker::DropCancelled() {
    // Dropping a transfer closes its connection and deletes its staging
    // file (a resumable one keeps its bytes).
    for (HttpTransfer* t : cancelled_)
        Detach(t);
    cancelled_.clear();
}

void HttpWorker::StartAdded() {
    for (auto& t : added_) {
        if (!t->Start(t->Now())) {
            finished_.push_back(std::move(t));
            continue;
        }
        if (curl_multi_add_handle(multi_.get(), t->easy()) != CURLM_OK) {
            t->Complete(CURLE_FAILED_INIT);
            finished_.push_back(std::move(t));
            continue;
        }
        active_.push_back(std::move(t));
    }
    added_.clear();
}

void HttpWorker::Perform() {
    int running = 0;
    const CURLMcode rc = curl_multi_perform(multi_.get(), &running);
    if (rc != CURLM_OK)
        Log::Current().Error(std::string("curl_multi_perform failed: ") + curl_multi_strerror(rc));
}

void HttpWorker::CollectCompleted() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        HttpTransfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        const CURLcode result = msg->data.result;
        auto owned = Detach(t);
        if (!owned)
            continue;
        owned->Complete(result);
        // An answer that did not go on from the kept bytes: once more, from
        // the first byte.
        if (owned->TakeRestart()) {
            if (curl_multi_add_handle(multi_.get(), owned->easy()) == CURLM_OK) {
                active_.push_back(std::move(owned));
                continue;
            }
            // Ready to go again, it has not ended: it fails as a first
            // start that curl refused does.
            owned->Complete(CURLE_FAILED_INIT);
        }
        finished_.push_back(std::move(owned));
    }
}

void HttpWorker::EndAtLimits() {
    for (size_t i = 0; i < active_.size();) {
        if (auto why = active_[i]->LimitReachedAt(active_[i]->Now())) {
            auto owned = Detach(active_[i].get());
            owned->CompleteAtLimit(*why);
            finished_.push_back(std::move(owned));
        } else {
            ++i;
        }
    }
}

void HttpWorker::Report() {
    bool reported = false;
    bool ended = false;
    {
        // What the main thread gave up on goes at the next turn.
        auto lock = exchange_->Lock();
        bool any = !finished_.empty();
        for (auto& t : active_) {
            if (!t->state().cancelled)
                any = t->PublishProgress() || any;
        }
        for (auto& t : finished_) {
            if (!t->state().cancelled) {
                t->PublishDone();
                ended = true;
            }
        }
        if (any)
            exchange_->CountReport();
        reported = any;
    }
    // PublishDone handed on the file of each transfer that ended well.
    finished_.clear();
    // The main thread may sleep while nothing is due: the report wakes it.
    if (reported && onReport_)
        onReport_(ended ? WakeUrgency::Urgent : WakeUrgency::Normal);
}

void HttpWorker::Shutdown() {
    for (auto& t : active_)
        curl_multi_remove_handle(multi_.get(), t->easy());
    active_.clear();
    added_.clear();
    auto lock = exchange_->Lock();
    exchange_->incoming.clear();
    exchange_->CountReport();
}

std::unique_ptr<HttpTransfer> HttpWorker::Detach(HttpTransfer* t) {
    auto it = std::find_if(active_.begin(), active_.end(),
                           [t](const std::unique_ptr<HttpTransfer>& a) { return a.get() == t; });
    if (it == active_.end()) {
        Log::Current().Error(
            "HTTP worker: a transfer that curl reported is not among the running "
            "ones; it is left alone");
        return nullptr;
    }
    curl_multi_remove_handle(multi_.get(), t->easy());
    std::unique_ptr<HttpTransfer> owned = std::move(*it);
    active_.erase(it);
    return owned;
}

}  // namespace engine
