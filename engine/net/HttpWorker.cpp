#include "engine/net/HttpWorker.h"

#include <algorithm>
#include <stdexcept>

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

void EnsureCurlGlobalInit() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("curl_global_init failed: ") +
                                 curl_easy_strerror(result));
    }
}

HttpWorker::HttpWorker(std::string stagingDir, std::function<void()> onReport)
    : stagingDir_(std::move(stagingDir)), onReport_(std::move(onReport)) {
    StagingFile::RemoveLeftovers(stagingDir_);
    EnsureCurlGlobalInit();
    multi_.reset(curl_multi_init());
    if (!multi_)
        throw std::runtime_error("curl_multi_init failed: cannot run HTTP transfers");
    thread_ = std::thread([this] { Run(); });
}

HttpWorker::~HttpWorker() {
    Stop();
}

void HttpWorker::Wake() {
    const CURLMcode rc = curl_multi_wakeup(multi_.get());
    if (rc != CURLM_OK)
        Log::Current().Error(std::string("curl_multi_wakeup failed: ") + curl_multi_strerror(rc));
}

void HttpWorker::Submit(std::unique_ptr<HttpTransfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    Wake();
}

void HttpWorker::Cancel(HttpTransferState& state) {
    {
        std::lock_guard lock(mutex_);
        if (state.cancelled)
            return;
        state.cancelled = true;
    }
    Wake();
}

void HttpWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        Wake();
        thread_.join();
    }
}

uint64_t HttpWorker::Generation() {
    std::lock_guard lock(mutex_);
    return generation_;
}

void HttpWorker::WaitForReport(uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    reported_.wait_for(lock, limit, [&] { return generation_ != seen || stopping_; });
}

void HttpWorker::Run() {
    CURLM* multi = multi_.get();
    std::vector<std::unique_ptr<HttpTransfer>> active;
    std::vector<std::unique_ptr<HttpTransfer>> added;
    std::vector<std::unique_ptr<HttpTransfer>> finished;

    auto detach = [&](HttpTransfer* t) {
        curl_multi_remove_handle(multi, t->easy());
        auto it =
            std::find_if(active.begin(), active.end(),
                         [t](const std::unique_ptr<HttpTransfer>& a) { return a.get() == t; });
        std::unique_ptr<HttpTransfer> owned = std::move(*it);
        active.erase(it);
        return owned;
    };

    std::vector<HttpTransfer*> cancelled;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
            for (auto& t : incoming_) {
                // Released before it ever ran.
                if (!t->state().cancelled)
                    added.push_back(std::move(t));
            }
            incoming_.clear();
            for (auto& t : active) {
                if (t->state().cancelled)
                    cancelled.push_back(t.get());
            }
        }
        // Dropping a transfer closes its connection and deletes its staging
        // file (a resumable one keeps its bytes). Cancelled transfers go
        // before new ones start, so that a new download into the same
        // partial file finds it written and closed.
        for (HttpTransfer* t : cancelled)
            detach(t);
        cancelled.clear();

        for (auto& t : added) {
            if (!t->Start(t->Now())) {
                finished.push_back(std::move(t));
                continue;
            }
            const CURLMcode rc = curl_multi_add_handle(multi, t->easy());
            if (rc != CURLM_OK) {
                t->Complete(CURLE_FAILED_INIT);
                finished.push_back(std::move(t));
                continue;
            }
            active.push_back(std::move(t));
        }
        added.clear();

        int running = 0;
        const CURLMcode rc = curl_multi_perform(multi, &running);
        if (rc != CURLM_OK) {
            Log::Current().Error(std::string("curl_multi_perform failed: ") +
                                 curl_multi_strerror(rc));
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            HttpTransfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode result = msg->data.result;
            auto owned = detach(t);
            owned->Complete(result);
            // An answer that did not go on from the kept bytes: once more,
            // from the first byte.
            if (owned->TakeRestart() && curl_multi_add_handle(multi, owned->easy()) == CURLM_OK) {
                active.push_back(std::move(owned));
                continue;
            }
            finished.push_back(std::move(owned));
        }
        for (size_t i = 0; i < active.size();) {
            if (auto why = active[i]->LimitReachedAt(active[i]->Now())) {
                auto owned = detach(active[i].get());
                owned->CompleteAtLimit(*why);
                finished.push_back(std::move(owned));
            } else {
                ++i;
            }
        }

        // Report; what the main thread gave up on goes at the next turn.
        bool reported = false;
        {
            std::lock_guard lock(mutex_);
            bool any = !finished.empty();
            for (auto& t : active) {
                if (!t->state().cancelled)
                    any = t->PublishProgress() || any;
            }
            for (auto& t : finished) {
                if (!t->state().cancelled)
                    t->PublishDone();
            }
            if (any) {
                ++generation_;
                reported_.notify_all();
            }
            reported = any;
        }
        // The main thread may sleep while nothing is due: the report wakes it.
        if (reported && onReport_)
            onReport_();
        // PublishDone handed on the file of each transfer that ended well.
        finished.clear();

        curl_multi_poll(multi, nullptr, 0, active.empty() ? kIdlePollMs : kActivePollMs, nullptr);
    }

    for (auto& t : active)
        curl_multi_remove_handle(multi, t->easy());
    active.clear();
    std::lock_guard lock(mutex_);
    incoming_.clear();
    ++generation_;
    reported_.notify_all();
}

}  // namespace engine
