#include "engine/net/HttpTransfer.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Bytes curl hands to the write callback at most at once. Larger reads mean
// fewer system calls on fast links; the memory is per transfer.
constexpr long kReceiveBufferSize = 256 * 1024;
// A memory body is reserved up front from Content-Length, but not beyond
// this: a wrong header must not reserve gigabytes.
constexpr uint64_t kMaxReserve = 64ull << 20;

const char* ReasonPhrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 410:
            return "Gone";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

HttpTransfer::HttpTransfer(std::string url, HttpTarget target, const HttpSettings& settings,
                           const HttpOptions& options, std::shared_ptr<HttpTransferState> state)
    : url_(std::move(url)),
      target_(target),
      settings_(settings),
      options_(options),
      state_(std::move(state)),
      errorBuffer_(CURL_ERROR_SIZE + 1, '\0') {
    if (options_.connectTimeoutMs <= 0)
        options_.connectTimeoutMs = settings_.connectTimeoutMs;
    if (options_.stallTimeoutMs <= 0)
        options_.stallTimeoutMs = settings_.stallTimeoutMs;
}

HttpTransfer::~HttpTransfer() = default;

bool HttpTransfer::Start(SteadyTime now) {
    started_ = now;
    lastData_ = now;
    if (target_ == HttpTarget::File) {
        std::string error;
        file_ = StagingFile::Create(settings_.stagingDir, error);
        if (!file_) {
            Fail(HttpFailure::LocalFile, error);
            return false;
        }
    }
    easy_.reset(curl_easy_init());
    if (!easy_) {
        Fail(HttpFailure::Transfer, "cannot create a curl handle");
        return false;
    }
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    if (options_.totalTimeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    return true;
}

size_t HttpTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->Write(data, size * count);
}

size_t HttpTransfer::Write(const char* data, size_t size) {
    lastData_ = std::chrono::steady_clock::now();
    anyData_ = true;
    if (firstWrite_) {
        firstWrite_ = false;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status_);
        if (status_ >= 400) {
            // The body of an error is not the document asked for: stop here.
            httpFailed_ = true;
            return 0;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0) {
            total_ = static_cast<uint64_t>(length);
            if (target_ == HttpTarget::Memory)
                body_.reserve(std::min(total_, kMaxReserve));
        }
    }
    if (target_ == HttpTarget::File) {
        if (!file_->Write(data, size)) {
            writeFailed_ = true;
            return 0;
        }
    } else {
        body_.insert(body_.end(), data, data + size);
    }
    received_ += size;
    return size;
}

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const size_t n = size * count;
    t->lastData_ = std::chrono::steady_clock::now();
    t->anyData_ = true;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found": a new response (after a redirect, or a
        // 100 Continue) starts; keep its reason phrase.
        t->reason_.clear();
        const size_t codeStart = line.find(' ');
        if (codeStart != std::string_view::npos) {
            const size_t reasonStart = line.find(' ', codeStart + 1);
            if (reasonStart != std::string_view::npos)
                t->reason_ = Trim(line.substr(reasonStart));
        }
    }
    return n;
}

int HttpTransfer::OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                             curl_off_t) {
    auto* t = static_cast<HttpTransfer*>(self);
    if (dlTotal > 0 && !t->httpFailed_)
        t->total_ = static_cast<uint64_t>(dlTotal);
    return 0;
}

bool HttpTransfer::StalledAt(SteadyTime now) const {
    long limitMs = options_.stallTimeoutMs;
    if (!anyData_)
        limitMs += options_.connectTimeoutMs;
    return now - lastData_ > std::chrono::milliseconds(limitMs);
}

void HttpTransfer::Fail(HttpFailure kind, const std::string& detail) {
    done_ = true;
    failure_ = kind;
    error_ = (target_ == HttpTarget::File ? "download of " : "GET ") + url_ + " failed: " + detail;
    file_.reset();
}

std::string HttpTransfer::HttpStatusText() const {
    std::string text = "HTTP " + std::to_string(status_);
    const std::string reason = reason_.empty() ? ReasonPhrase(status_) : reason_;
    if (!reason.empty())
        text += " " + reason;
    return text;
}

void HttpTransfer::Complete(CURLcode result) {
    done_ = true;
    if (easy_) {
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status != 0)
            status_ = status;
    }
    if (httpFailed_ || (result == CURLE_OK && status_ >= 400)) {
        Fail(HttpFailure::Status, HttpStatusText());
        return;
    }
    if (writeFailed_) {
        Fail(HttpFailure::LocalFile, file_ ? file_->error() : "cannot write the body");
        return;
    }
    if (result != CURLE_OK) {
        std::string detail = errorBuffer_[0] != '\0' ? std::string(errorBuffer_.data())
                                                     : std::string(curl_easy_strerror(result));
        if (result == CURLE_OPERATION_TIMEDOUT) {
            // Which limit ran out: before the connection, the connect limit
            // unless the total one is shorter; after it, the total one.
            curl_off_t connectTime = 0;
            curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connectTime);
            const bool connected = anyData_ || connectTime > 0;
            const bool totalLimit =
                options_.totalTimeoutMs > 0 &&
                (connected || options_.totalTimeoutMs <= options_.connectTimeoutMs);
            if (totalLimit) {
                detail = "took longer than its time limit of " +
                         std::to_string(options_.totalTimeoutMs) + " ms (" + detail + ")";
            } else {
                detail = "could not connect within " + std::to_string(options_.connectTimeoutMs) +
                         " ms (" + detail + ")";
            }
        }
        Fail(HttpFailure::Transfer, detail);
        return;
    }
    if (file_ && !file_->Commit()) {
        Fail(HttpFailure::LocalFile, file_->error());
        return;
    }
    if (total_ == 0)
        total_ = received_;
}

void HttpTransfer::CompleteStalled() {
    Fail(HttpFailure::Transfer,
         "stalled: nothing received for " + std::to_string(options_.stallTimeoutMs) + " ms (" +
             std::to_string(received_) + (total_ > 0 ? " of " + std::to_string(total_) : "") +
             " bytes received)");
}

bool HttpTransfer::PublishProgress() {
    HttpTransferState& s = *state_;
    if (s.received == received_ && s.total == total_ && s.status == status_)
        return false;
    s.received = received_;
    s.total = total_;
    s.status = status_;
    s.changed = true;
    return true;
}

void HttpTransfer::PublishDone() {
    HttpTransferState& s = *state_;
    PublishProgress();
    s.done = true;
    s.error = error_;
    s.failure = failure_;
    if (error_.empty()) {
        s.body = std::move(body_);
        s.staged = std::move(file_);
    } else {
        s.body.clear();
    }
    s.changed = true;
}

}  // namespace engine
