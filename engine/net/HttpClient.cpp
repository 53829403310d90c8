/*
 * Starts fetches on a worker thread and brings their results back to the main thread. Submit ties
 * a request to a shared transfer state and hands the transfer to the worker, which reports into
 * that state. PollNow copies changed states into the requests under the exchange's lock, then
 * moves finished files into place with the lock released. live_ holds weak references to the
 * requests not yet done: PollNow walks and prunes it, and the destructor uses it to end what is
 * left.
 */
#include "engine/net/HttpClient.h"

#include <algorithm>
#include <cctype>

#include "engine/net/HttpTransfer.h"
#include "engine/net/HttpTransferState.h"
#include "engine/net/HttpWorker.h"
#include "engine/net/StagingFile.h"

namespace engine {

namespace {

bool OverHttp(const std::string& url) {
    auto starts = [&url](std::string_view scheme) {
        return url.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return starts("http://") || starts("https://");
}

}  // namespace

Result<std::unique_ptr<HttpClient>> HttpClient::Create(HttpSettings settings) {
    // Before the worker runs, so nothing it writes is taken for a leftover.
    PartialStore(settings.partialDir).RemoveStale(settings.partialMaxAge);
    // Stays empty when no engine is running; such callers learn of progress through PollNow or
    // WaitUntilDone.
    std::function<void(WakeUrgency)> wake;
    if (Engine* engine = Engine::TryCurrent())
        wake = [signal = engine->wakeSignal()](WakeUrgency urgency) { signal->Raise(urgency); };
    auto exchange = std::make_shared<HttpExchange>();
    Result<std::shared_ptr<HttpWorker>> worker =
        HttpWorker::Start(settings.stagingDir, exchange, std::move(wake));
    if (!worker)
        return worker.error();
    return std::make_unique<HttpClient>(Token(), std::move(settings), std::move(exchange),
                                        std::move(worker).value());
}

// partials_ is built from settings_, as the parameter has been moved from by then; settings_ must
// therefore stay declared before it.
HttpClient::HttpClient(Token, HttpSettings settings, std::shared_ptr<HttpExchange> exchange,
                       std::shared_ptr<HttpWorker> worker)
    : settings_(std::move(settings)),
      partials_(settings_.partialDir),
      exchange_(std::move(exchange)),
      worker_(std::move(worker)) {}

HttpClient::~HttpClient() {
    // Must come first: the loop below touches the transfer states without taking the exchange's
    // lock.
    worker_->Stop();
    for (auto& weak : live_) {
        auto r = weak.lock();
        if (!r)
            continue;
        // Drops a file that finished downloading but was never moved to its target.
        r->state_->staged.reset();
        // Callers may still hold these requests; marking them done with an error keeps them from
        // looking as if they were running forever.
        if (!r->done_) {
            r->done_ = true;
            r->error_ = Error{ErrorKind::Refused, "request for " + r->url_ +
                                                      " was cancelled: the HTTP client shut down"};
            r->failure_ = HttpFailure::Released;
        }
    }
}

std::shared_ptr<HttpRequest> HttpClient::Get(const std::string& url, const HttpOptions& options) {
    return Submit(url, std::string(), options);
}

std::shared_ptr<HttpRequest> HttpClient::Download(const std::string& url,
                                                  const std::string& targetPath,
                                                  const HttpOptions& options) {
    return Submit(url, targetPath, options);
}

std::shared_ptr<HttpRequest> HttpClient::Submit(const std::string& url, std::string targetPath,
                                                const HttpOptions& options) {
    auto state = std::make_shared<HttpTransferState>();
    // An empty target path is what makes a request a fetch into memory; Get relies on it.
    const HttpTarget target = targetPath.empty() ? HttpTarget::Memory : HttpTarget::File;
    std::string partialKey;
    if (target == HttpTarget::File && options.partial == PartialDownload::KeepToResume &&
        partials_.enabled() && OverHttp(url)) {
        partialKey = PartialStore::KeyFor(targetPath, url);
        // Two running downloads of one pair would share the same partial data, so the later one
        // gets an empty key and keeps nothing.
        if (PartialKeysInUse().count(partialKey))
            partialKey.clear();
    }
    auto request =
        std::make_shared<HttpRequest>(HttpRequest::Token(), url, targetPath, state, worker_);
    // The request takes its copies of the key and the path before both are moved into the transfer
    // below.
    request->partialKey_ = partialKey;
    worker_->Submit(std::make_unique<HttpTransfer>(url, target, settings_, options, state,
                                                   std::move(targetPath), std::move(partialKey)));
    // Held weakly, so the client does not keep alive a request that its callers have dropped.
    live_.push_back(request);
    return request;
}

// Skips requests that are done or dropped, so their keys no longer shield kept data from
// DiscardPartialDownloads or stop a new download from using it.
std::set<std::string> HttpClient::PartialKeysInUse() const {
    std::set<std::string> keys;
    for (const auto& weak : live_) {
        auto r = weak.lock();
        if (r && !r->done_ && !r->partialKey_.empty())
            keys.insert(r->partialKey_);
    }
    return keys;
}

void HttpClient::DiscardPartialDownloads(const std::string& folder) {
    partials_.RemoveUnder(folder, PartialKeysInUse());
}

void HttpClient::BeginFrame() {
    PollNow();
}

void HttpClient::PollNow() {
    // A finished file waiting for its rename. These are gathered under the lock and handled after
    // it, so that file system calls do not hold up the worker; the shared pointer keeps the
    // request alive until then.
    struct Placement {
        std::shared_ptr<HttpRequest> request;
        std::unique_ptr<StagingFile> file;
        std::string validator;
    };
    std::vector<Placement> placements;
    // Reports newer than this one are what WaitForActivity waits for.
    seenGeneration_ = exchange_->Generation();
    {
        // The generation was read before this lock is taken. A report that lands in between is
        // copied now and merely ends the next wait early; in the reverse order, that wait could
        // sleep through a report.
        auto lock = exchange_->Lock();
        for (auto& weak : live_) {
            auto r = weak.lock();
            if (!r || r->released_)
                continue;
            HttpTransferState& s = *r->state_;
            if (!s.changed)
                continue;
            s.changed = false;
            r->received_ = s.received;
            r->total_ = s.total;
            r->status_ = s.status;
            // Still running: only the progress and the status are new.
            if (!s.done)
                continue;
            if (s.failure != HttpFailure::None)
                r->error_ = Error{ErrorKindOf(s.failure), std::move(s.error)};
            r->failure_ = s.failure;
            r->entityTag_ = std::move(s.entityTag);
            r->bytes_ = std::move(s.body);
            r->keptExisting_ = s.keptExisting;
            // done_ is held back for a staged file until its move has been tried, so a request
            // that is done without an error has its file at the target.
            if (s.staged) {
                placements.push_back({r, std::move(s.staged), std::move(s.validator)});
            } else {
                r->done_ = true;
            }
        }
    }
    // The rename is quick (the worker already flushed the file), and doing
    // it here puts the file in place in the same frame that reports it done.
    for (auto& p : placements) {
        if (!p.file->MoveTo(p.request->targetPath_)) {
            p.request->error_ =
                Error{ErrorKind::Io, "download of " + p.request->url_ + " failed: " +
                                         p.file->ErrorText("it cannot be moved into place")};
            p.request->failure_ = HttpFailure::LocalFile;
        } else if (!p.request->partialKey_.empty()) {
            // The bytes are in place: their validator has nothing left to
            // name; the note of what was placed lets a later download of
            // the same pair ask whether it changed.
            partials_.RemoveValidator(p.request->partialKey_);
            // When the new note cannot be written, the old one goes too, since it would describe a
            // file that has just been replaced.
            if (!partials_.WritePlaced(p.request->targetPath_, p.request->url_, p.validator))
                partials_.RemovePlaced(p.request->partialKey_);
        }
        // Set after a failed move as well, with error_ telling the two apart.
        p.request->done_ = true;
    }
    std::erase_if(live_, [](const std::weak_ptr<HttpRequest>& weak) {
        auto r = weak.lock();
        return !r || r->done_;
    });
}

bool HttpClient::WaitUntilDone(const HttpRequest& request, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Read before polling, so that a report arriving after the poll makes the wait below
        // return at once. The poll also comes before the deadline check, so a limit of 0 still
        // polls once.
        const uint64_t seen = exchange_->Generation();
        PollNow();
        if (request.isDone())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // The cast rounds down, so with 0.4 ms left it gives 0 and the loop would spin; the added
        // millisecond makes it a real wait, which may end slightly past the deadline.
        exchange_->WaitForReport(
            seen, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1));
    }
}

// Counts from the last PollNow, so it returns at once if a report has come since.
void HttpClient::WaitForActivity(std::chrono::milliseconds limit) {
    exchange_->WaitForReport(seenGeneration_, limit);
}

}  // namespace engine
