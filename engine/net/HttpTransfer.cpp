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

// The scheme of a URL in lower case: the text before "://".
std::string SchemeOf(std::string_view url) {
    const size_t end = url.find("://");
    std::string scheme(url.substr(0, end == std::string_view::npos ? 0 : end));
    for (char& c : scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme;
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
    if (options_.maxBodyBytes == 0)
        options_.maxBodyBytes = settings_.maxMemoryBodyBytes;
}

HttpTransfer::~HttpTransfer() = default;

HttpTransfer::SteadyTime HttpTransfer::Now() const {
    return settings_.limitClock ? settings_.limitClock() : std::chrono::steady_clock::now();
}

bool HttpTransfer::Start(SteadyTime now) {
    started_ = now;
    lastData_ = now;
    windowStart_ = now;
    const bool webOnly = options_.schemes == HttpSchemes::WebOnly;
    const std::string scheme = SchemeOf(url_);
    if (webOnly && scheme != "http" && scheme != "https") {
        Fail("only http and https locations are allowed here, not \"" +
             (scheme.empty() ? std::string("(none)") : scheme) + "\"");
        return false;
    }
    if (target_ == HttpTarget::File) {
        std::string error;
        file_ = StagingFile::Create(settings_.stagingDir, error);
        if (!file_) {
            Fail(error);
            return false;
        }
    }
    easy_.reset(curl_easy_init());
    if (!easy_) {
        Fail("cannot create a curl handle");
        return false;
    }
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, webOnly ? "http,https" : "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    // The total limit is checked on the limit clock, with the stall limit.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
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

bool HttpTransfer::BodyFits(uint64_t more) {
    if (target_ != HttpTarget::Memory || received_ + more <= options_.maxBodyBytes)
        return true;
    tooLarge_ = "the reply is larger than the limit of " + std::to_string(options_.maxBodyBytes) +
                " bytes for a reply read into memory";
    return false;
}

size_t HttpTransfer::Write(const char* data, size_t size) {
    lastData_ = Now();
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
            // An announced body over the limit is refused before it is read.
            if (!BodyFits(total_))
                return 0;
            if (target_ == HttpTarget::Memory)
                body_.reserve(std::min(total_, kMaxReserve));
        }
    }
    if (!BodyFits(size))
        return 0;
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
    t->lastData_ = t->Now();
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

std::optional<std::string> HttpTransfer::LimitReachedAt(SteadyTime now) {
    using std::chrono::milliseconds;
    long stallMs = options_.stallTimeoutMs;
    if (!anyData_)
        stallMs += options_.connectTimeoutMs;
    if (now - lastData_ > milliseconds(stallMs)) {
        return "stalled: nothing received for " + std::to_string(options_.stallTimeoutMs) +
               " ms (" + ReceivedText() + ")";
    }
    if (options_.totalTimeoutMs > 0 && now - started_ >= milliseconds(options_.totalTimeoutMs)) {
        return "took longer than its time limit of " + std::to_string(options_.totalTimeoutMs) +
               " ms (" + ReceivedText() + ")";
    }
    if (options_.lowSpeedBytesPerSecond > 0 && options_.lowSpeedTimeMs > 0 &&
        now - windowStart_ >= milliseconds(options_.lowSpeedTimeMs)) {
        const uint64_t got = received_ - windowBytes_;
        const uint64_t needed =
            options_.lowSpeedBytesPerSecond * static_cast<uint64_t>(options_.lowSpeedTimeMs) / 1000;
        if (got < needed) {
            return "too slow: " + std::to_string(got) + " bytes in the last " +
                   std::to_string(options_.lowSpeedTimeMs) + " ms, below " +
                   std::to_string(options_.lowSpeedBytesPerSecond) + " bytes a second (" +
                   ReceivedText() + ")";
        }
        windowStart_ = now;
        windowBytes_ = received_;
    }
    return std::nullopt;
}

std::string HttpTransfer::ReceivedText() const {
    return std::to_string(received_) + (total_ > 0 ? " of " + std::to_string(total_) : "") +
           " bytes received";
}

void HttpTransfer::Fail(const std::string& detail) {
    done_ = true;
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
        Fail(HttpStatusText());
        return;
    }
    if (writeFailed_) {
        Fail(file_ ? file_->error() : "cannot write the body");
        return;
    }
    if (!tooLarge_.empty()) {
        Fail(tooLarge_);
        return;
    }
    if (result != CURLE_OK) {
        std::string detail = errorBuffer_[0] != '\0' ? std::string(errorBuffer_.data())
                                                     : std::string(curl_easy_strerror(result));
        if (result == CURLE_OPERATION_TIMEDOUT) {
            // curl keeps only the connect limit; the others are ours.
            detail = "could not connect within " + std::to_string(options_.connectTimeoutMs) +
                     " ms (" + detail + ")";
        }
        Fail(detail);
        return;
    }
    if (file_ && !file_->Commit()) {
        Fail(file_->error());
        return;
    }
    if (total_ == 0)
        total_ = received_;
}

void HttpTransfer::CompleteAtLimit(const std::string& why) {
    Fail(why);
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
    if (error_.empty()) {
        s.body = std::move(body_);
        s.staged = std::move(file_);
    } else {
        s.body.clear();
    }
    s.changed = true;
}

}  // namespace engine
