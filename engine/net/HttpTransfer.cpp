/*
 * Runs one GET on a curl easy handle, into memory or into a staged file, and ends it as a success
 * or as one described failure. Start opens the file and sets up the request; curl then calls
 * OnHeader and Write, and the first body bytes pass through BeginBody, which judges the reply
 * before anything is stored. A callback that must stop the transfer records why and returns 0;
 * Complete turns these records into a failure, a fresh attempt or a success. A resumable file has
 * a validator record, advanced by Checkpoint. PublishProgress and PublishDone copy the outcome
 * into the shared state.
 */
#include "engine/net/HttpTransfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/storage/FreeSpace.h"

namespace engine {

namespace {

// Bytes curl hands to the write callback at most at once. Larger reads mean
// fewer system calls on fast links; the memory is per transfer.
constexpr long kReceiveBufferSize = 256 * 1024;
// A memory body is reserved up front from Content-Length, but not beyond
// this: a wrong header must not reserve gigabytes.
constexpr uint64_t kMaxReserve = 64ull << 20;
// How often the committed length of a kept partial follows its bytes: what
// an abrupt end (a kill, a power cut) can cost at most.
constexpr std::chrono::seconds kCheckpointEvery{1};

// Where a resume of `size` kept bytes goes on from: their committed part;
// 0 when they cannot be trusted (shorter than their record, or a record past
// the file's length). When every byte was kept the last one is asked for
// again, so that the server still confirms the version.
uint64_t ResumePoint(const PartialValidator& kept, uint64_t size) {
    if (kept.committed == 0 || size < kept.committed)
        return 0;
    if (kept.length > 0 && kept.committed > kept.length)
        return 0;
    // With a file length of 1000, a committed 1000 gives 999, so one byte is asked for; a
    // committed 400 in a file of 450 bytes gives 400, and OpenPartial cuts off the other 50.
    if (kept.length > 0 && kept.committed == kept.length)
        return kept.committed - 1;
    return kept.committed;
}

// Stands in when the status line brought no phrase, as in HTTP/2. An unlisted code gives an empty
// text, and HttpStatusText then shows the number alone.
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
    // Without "://" the scheme comes out empty, which Start refuses for a WebOnly request.
    const size_t end = url.find("://");
    std::string scheme(url.substr(0, end == std::string_view::npos ? 0 : end));
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char.
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return std::string(text);
}

// The value of header line `line` when it is the header `name` (any case).
std::optional<std::string> HeaderValue(std::string_view line, std::string_view name) {
    // The size test comes first so that the index stays inside the line. The colon must follow the
    // name directly, so a longer header name that merely begins with this one does not match.
    if (line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return std::nullopt;
        }
    }
    return Trim(line.substr(name.size() + 1));
}

}  // namespace

// Accepts only a complete range that agrees with itself: "bytes 400-999/1000" gives first 400,
// last 999 and length 1000. The last position is inclusive, so a length of 999 would be refused
// here. With "*" the length keeps its default.
std::optional<ContentRangeHeader> ParseContentRange(std::string_view text) {
    // "bytes FIRST-LAST/LENGTH", the length "*" when unknown.
    if (!text.starts_with("bytes "))
        return std::nullopt;
    text.remove_prefix(6);
    const size_t dash = text.find('-');
    const size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    // from_chars stops at the first character that is no digit without calling it an error, so the
    // end pointer is checked too: "12x" is refused, as are an empty text and a number beyond 64
    // bits.
    auto number = [](std::string_view digits, uint64_t& out) {
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return !digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size();
    };
    ContentRangeHeader r;
    if (!number(text.substr(0, dash), r.first) ||
        !number(text.substr(dash + 1, slash - dash - 1), r.last) || r.last < r.first) {
        return std::nullopt;
    }
    const std::string_view length = text.substr(slash + 1);
    if (length != "*" && (!number(length, r.length) || r.length <= r.last))
        return std::nullopt;
    return r;
}

// store_ is built from the member partialKey_, since the parameter has been moved from by then;
// partialKey_ and settings_ must therefore be declared before it in the class.
HttpTransfer::HttpTransfer(std::string url, HttpTarget target, const HttpSettings& settings,
                           const HttpOptions& options, std::shared_ptr<HttpTransferState> state,
                           std::string targetPath, std::string partialKey)
    : url_(std::move(url)),
      target_(target),
      settings_(settings),
      options_(options),
      state_(std::move(state)),
      errorBuffer_(CURL_ERROR_SIZE + 1, '\0'),
      targetPath_(std::move(targetPath)),
      partialKey_(std::move(partialKey)),
      store_(partialKey_.empty() ? std::string() : settings_.partialDir) {
    // From here on options_ holds the limits in force, so later code need not look them up in
    // settings_. A file download keeps a maxBodyBytes of 0, which BodyFits reads as no limit.
    if (options_.connectTimeoutMs <= 0)
        options_.connectTimeoutMs = settings_.connectTimeoutMs;
    if (options_.stallTimeoutMs <= 0)
        options_.stallTimeoutMs = settings_.stallTimeoutMs;
    if (options_.maxBodyBytes == 0 && target_ == HttpTarget::Memory)
        options_.maxBodyBytes = settings_.maxMemoryBodyBytes;
}

HttpTransfer::~HttpTransfer() {
    // A transfer dropped while it runs (cancelled, the client shut down)
    // keeps what it wrote.
    if (recording_ && file_ && file_->end() == StagingEnd::Keep)
        Checkpoint();
}

// The times passed to Start and LimitReachedAt must come from this same clock, since they are
// compared with the ones taken here.
HttpTransfer::SteadyTime HttpTransfer::Now() const {
    return settings_.limitClock ? settings_.limitClock() : std::chrono::steady_clock::now();
}

// Does the checks that need no network first, then opens the file, and creates the handle last.
// False means that Fail has already set done_ and the error; easy_ may then be null and must not
// be run.
bool HttpTransfer::Start(SteadyTime now) {
    // A transfer runs once: started, then completed, then reported done.
    ENGINE_ASSERT(!easy_ && !done_, "a transfer was started twice");
    started_ = now;
    lastData_ = now;
    windowStart_ = now;
    const bool webOnly = options_.schemes == HttpSchemes::WebOnly;
    const std::string scheme = SchemeOf(url_);
    // Checking here, and not only in curl's protocol list below, gives a Refused failure that
    // names the scheme, before any file is opened. A URL without a scheme, for which curl would
    // guess one, is refused as well.
    if (webOnly && scheme != "http" && scheme != "https") {
        Fail(HttpFailure::Refused, "only http and https locations are allowed here, not \"" +
                                       (scheme.empty() ? std::string("(none)") : scheme) + "\"");
        return false;
    }
    // Checked up front because KeepExisting dereferences the parsed digest, and StartDigests would
    // take an unreadable one for none given.
    if (!options_.sha256.empty() && !Sha256FromHex(options_.sha256)) {
        Fail(HttpFailure::Refused,
             "the expected SHA-256 \"" + options_.sha256 + "\" is not 64 hex digits");
        return false;
    }
    if (target_ == HttpTarget::File && !partialKey_.empty()) {
        if (!OpenPartial())
            return false;
    } else if (target_ == HttpTarget::File) {
        Result<std::unique_ptr<StagingFile>> created = StagingFile::Create(settings_.stagingDir);
        if (!created) {
            Fail(HttpFailure::LocalFile, created.error().Text());
            return false;
        }
        file_ = std::move(created).value();
    }
    easy_.reset(curl_easy_init());
    if (!easy_) {
        Fail(HttpFailure::Transfer, "cannot create a curl handle");
        return false;
    }
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    // Lets code that holds only the easy handle find its transfer. This object must stay at its
    // address while the handle is in use, as the callback data below needs too.
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    // curl writes its message into this buffer, so it must live as long as the handle uses it. It
    // starts out as zero bytes, by which Complete can tell that no message was written.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    // Signals belong to the whole process, and transfers run on a worker thread, so curl must not
    // use them for its timeouts.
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
    // curl leaves progress callbacks off by default; without this line OnProgress would not be
    // called.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Kept bytes come first: their range request already names a version. Only without them does
    // the note about a file placed earlier make the request a conditional one.
    if (resumeFrom_ > 0) {
        AskForTheRest();
    } else if (!partialKey_.empty()) {
        placed_ = store_.ReadPlaced(targetPath_, url_);
        if (placed_)
            AskWhetherChanged();
    }
    if (!options_.ifNoneMatch.empty() && target_ == HttpTarget::Memory) {
        // curl does not copy a header list, so requestHeaders_ owns it for as long as the handle
        // refers to it.
        requestHeaders_.reset(
            curl_slist_append(nullptr, ("If-None-Match: " + options_.ifNoneMatch).c_str()));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, requestHeaders_.get());
    }
    return true;
}

// Asks for the file only if it differs from the version noted when it was placed; a 304 then leads
// Complete to KeepExisting. A quoted tag goes out as If-None-Match, anything else as
// If-Modified-Since.
void HttpTransfer::AskWhetherChanged() {
    // Only a strong tag names one version; a date is compared as it stands.
    const bool tag = placed_->value.starts_with("\"");
    requestHeaders_.reset(curl_slist_append(
        nullptr, ((tag ? "If-None-Match: " : "If-Modified-Since: ") + placed_->value).c_str()));
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, requestHeaders_.get());
}

// Ends a confirmed download without fetching it: the counts come from the note, and the staging
// file is dropped. With an expected SHA-256 the placed file is hashed first, because a 304 speaks
// for the server's version and not for what is on the disk now. False sends Complete into a fresh
// attempt.
bool HttpTransfer::KeepExisting() {
    if (!options_.sha256.empty()) {
        Result<RunningDigest> digest = RunningDigest::Start(DigestKind::Sha256);
        // A file whose digest cannot be read is not vouched for either.
        if (!digest || !FeedFile(*digest, targetPath_, placed_->length) ||
            digest->Finish() != *Sha256FromHex(options_.sha256)) {
            // Not the file it was: the note goes, and the file is fetched.
            store_.RemovePlaced(partialKey_);
            return false;
        }
    }
    keptExisting_ = true;
    received_ = placed_->length;
    total_ = placed_->length;
    if (file_)
        file_->SetEnd(StagingEnd::Remove);
    file_.reset();
    return true;
}

// Leaves resumeFrom_ at 0 when the download starts at the first byte, and otherwise sets it to the
// point from which AskForTheRest asks. The record is read after the file is open, because
// ResumePoint compares it with the file's real size.
bool HttpTransfer::OpenPartial() {
    // A partial that is no file (a folder in its place) would fail every
    // retry: it goes, and the download starts afresh.
    if (!store_.DataWritable(partialKey_))
        store_.Remove(partialKey_);
    Result<std::unique_ptr<StagingFile>> opened =
        StagingFile::OpenToAppend(store_.DataPath(partialKey_));
    if (!opened) {
        Fail(HttpFailure::LocalFile, opened.error().Text());
        return false;
    }
    file_ = std::move(opened).value();
    const std::optional<PartialValidator> kept = store_.ReadValidator(targetPath_, url_);
    const uint64_t from = kept ? ResumePoint(*kept, file_->size()) : 0;
    if (from == 0) {
        // Nothing to go on from: the bytes, if any, are of no known version
        // or not known to be whole.
        store_.RemoveValidator(partialKey_);
        // Stays so until StartOver has recorded a version for the new bytes; a break before that
        // leaves nothing that could be resumed.
        file_->SetEnd(StagingEnd::Remove);
    }
    // Bytes past the committed length may be a zero-filled or torn tail.
    if (from < file_->size() && !file_->Truncate(from)) {
        Fail(HttpFailure::LocalFile, file_->ErrorText());
        return false;
    }
    // With 400 kept bytes received_ and base_ both start at 400, so progress goes on from there
    // while received_ - base_ counts this reply's body alone. windowBytes_ starts there too, or
    // the kept bytes would pass for speed in the first low-speed window.
    if (from > 0) {
        resumeFrom_ = from;
        kept_ = *kept;
        recording_ = true;
        received_ = from;
        base_ = from;
        total_ = kept->length;
        windowBytes_ = from;
    }
    return true;
}

// Syncs the bytes before it writes the record that claims them; in the other order an abrupt end
// could leave a record longer than the data on the disk. False means that the sync failed. A
// failed record write still returns true, as it only makes a later resume start further back.
bool HttpTransfer::Checkpoint() {
    lastCheckpoint_ = Now();
    if (!file_->Sync())
        return false;
    PartialValidator next = kept_;
    next.committed = file_->size();
    // A record that cannot be written keeps the one before, which is still
    // true of the bytes up to its length.
    if (store_.WriteValidator(targetPath_, url_, next))
        kept_ = next;
    return true;
}

// Gives up resuming, not the transfer: bytes can still be written to file_, but they are no longer
// recorded. Clearing recording_ keeps Fail and the destructor from writing a new record after this
// one is removed.
void HttpTransfer::DropPartial() {
    if (partialKey_.empty())
        return;
    recording_ = false;
    store_.RemoveValidator(partialKey_);
    if (file_)
        file_->SetEnd(StagingEnd::Remove);
}

// With 400 kept bytes this asks for "bytes=400-". If-Range makes the server send that part only
// while it still has the kept version, and otherwise the whole file with a 200, so that bytes of
// two versions are not joined.
void HttpTransfer::AskForTheRest() {
    rangeText_ = std::to_string(resumeFrom_) + "-";
    curl_easy_setopt(easy_.get(), CURLOPT_RANGE, rangeText_.c_str());
    requestHeaders_.reset(curl_slist_append(nullptr, ("If-Range: " + kept_.value).c_str()));
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, requestHeaders_.get());
}

// Static because curl takes a plain function pointer; self is the pointer given as
// CURLOPT_WRITEDATA. When Write returns 0 for a chunk, curl sees fewer bytes taken than it gave
// and aborts the transfer.
size_t HttpTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->Write(data, size * count);
}

// received_ includes kept bytes, so the limit holds for the whole file: with a limit of 1000 and
// 400 kept, a rest of 601 bytes is refused. The text left in tooLarge_ is what Complete reports.
bool HttpTransfer::BodyFits(uint64_t more) {
    if (options_.maxBodyBytes == 0 || received_ + more <= options_.maxBodyBytes)
        return true;
    tooLarge_ = "the reply is larger than the limit of " + std::to_string(options_.maxBodyBytes) +
                (target_ == HttpTarget::Memory ? " bytes for a reply read into memory"
                                               : " bytes for this file");
    return false;
}

size_t HttpTransfer::Write(const char* data, size_t size) {
    lastData_ = Now();
    anyData_ = true;
    // Cleared before the call, so BeginBody runs once in an attempt. Complete reads the flag as
    // well, to learn whether a body ever came.
    if (firstWrite_) {
        firstWrite_ = false;
        if (!BeginBody())
            return 0;
    }
    if (!BodyFits(size))
        return 0;
    // Only this reply's body counts: with base_ 400, received_ 700 and 600 bytes announced, 300
    // more may come.
    if (bodyLength_ && received_ - base_ + size > *bodyLength_) {
        inconsistent_ =
            "its body is longer than the " + std::to_string(*bodyLength_) + " bytes it announced";
        return 0;
    }
    if (target_ == HttpTarget::File) {
        if (!file_->Write(data, size)) {
            writeFailed_ = true;
            return 0;
        }
        if (fileHash_)
            fileHash_->Update(data, size);
        // The chunk is in the file by now but not yet in received_; Checkpoint takes the length
        // from the file itself, so the record includes it.
        if (recording_ && lastData_ - lastCheckpoint_ >= kCheckpointEvery && !Checkpoint()) {
            writeFailed_ = true;
            return 0;
        }
    } else {
        body_.insert(body_.end(), data, data + size);
        if (fileHash_)
            fileHash_->Update(data, size);
    }
    // bodyHash_ covers the bytes of this reply, which is what Content-MD5 speaks of, while
    // fileHash_ covers the whole file, with the kept bytes that StartDigests fed in.
    if (bodyHash_)
        bodyHash_->Update(data, size);
    received_ += size;
    return size;
}

// Judges the reply by its status and headers. False stops the transfer with the reason left in a
// member for Complete, except for a 304 that answers the question asked, which needs none. The
// order matters: claims and disk space are checked before StartOver cuts away kept bytes, and
// StartDigests needs the base_ settled after that.
bool HttpTransfer::BeginBody() {
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status_);
    if (status_ == 304) {
        // Not modified: only an answer to the question asked.
        if (!placed_ && options_.ifNoneMatch.empty())
            inconsistent_ = "it answered 304 (not modified) to a request that named no version";
        return false;
    }
    // The server has no such range, so the kept bytes do not fit its file; a fresh attempt follows
    // instead of an error.
    if (status_ == 416 && resumeFrom_ > 0) {
        restartWanted_ = true;
        return false;
    }
    if (status_ >= 400) {
        // The body of an error is not the document asked for: stop here.
        httpFailed_ = true;
        return false;
    }
    // curl gives -1 for an unknown length. CheckClaims gets the raw value because it must tell
    // that from an announced 0, which length below does not.
    curl_off_t announced = -1;
    curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (auto why = CheckClaims(announced)) {
        inconsistent_ = std::move(*why);
        return false;
    }
    const uint64_t length = announced > 0 ? static_cast<uint64_t>(announced) : 0;
    // A body that would not fit on the disk is refused before anything of
    // it, or of its kept bytes' record, is written.
    if (length > 0 && !BodyHasRoom(length))
        return false;
    // Only a 206 to a range request goes on from the kept bytes. Any other reply that got this
    // far, such as a 200, brings the whole file, so the partial is emptied first.
    if (!partialKey_.empty() && !(resumeFrom_ > 0 && status_ == 206) && !StartOver(length)) {
        writeFailed_ = true;
        return false;
    }
    // Set only now, since StartOver puts received_ back to 0 when the whole file comes.
    base_ = received_;
    if (!StartDigests())
        return false;
    if (length > 0) {
        total_ = base_ + length;
        // An announced body over the limit is refused before it is read.
        if (!BodyFits(length))
            return false;
        if (target_ == HttpTarget::Memory)
            body_.reserve(std::min(total_, kMaxReserve));
    }
    return true;
}

bool HttpTransfer::BodyHasRoom(uint64_t length) {
    if (options_.freeSpace != FreeSpaceCheck::BeforeTheBody || target_ != HttpTarget::File)
        return true;
    // The target need not exist yet, so its folder is asked about; the staging file is on the same
    // file system, as HttpSettings demands.
    const std::string folder = std::filesystem::path(targetPath_).parent_path().string();
    const Result<uint64_t> counted =
        settings_.freeSpace ? settings_.freeSpace(folder) : FreeBytes(folder);
    // noRoomKind_ keeps a disk that could not be asked apart from one that is too full; Complete
    // passes it to Fail.
    if (!counted) {
        noRoomKind_ = HttpFailure::LocalFile;
        noRoom_ = counted.error().Text();
        return false;
    }
    const uint64_t free = *counted;
    // A whole answer replaces the bytes kept from before: they count as free.
    const bool goesOn = resumeFrom_ > 0 && status_ == 206;
    // With 100 bytes free and 400 kept, a whole answer is measured against 500, but a 206 against
    // 100, because its kept bytes stay. The sum is capped at UINT64_MAX so that it cannot wrap
    // round to a small number.
    const uint64_t replaced = !goesOn && file_ ? file_->size() : 0;
    if (HasRoomFor(free + std::min(replaced, UINT64_MAX - free), length,
                   options_.freeSpaceMarginBytes))
        return true;
    noRoomKind_ = HttpFailure::NoSpace;
    noRoom_ = "not enough space: the body is " + std::to_string(length) + " bytes and " +
              std::to_string(options_.freeSpaceMarginBytes) + " more must stay free, but only " +
              std::to_string(free) + " bytes are free";
    return false;
}

// Returns what is wrong, or nothing, and sets the lengths that CheckArrived later holds the
// transfer to. An empty bodyLength_ means unknown, while 0 is an announced empty body; in
// fileLength_ a 0 means unknown.
std::optional<std::string> HttpTransfer::CheckClaims(curl_off_t announced) {
    bodyLength_.reset();
    fileLength_ = 0;
    if (status_ == 206)
        return CheckPart(announced);
    if (announced >= 0) {
        bodyLength_ = static_cast<uint64_t>(announced);
        fileLength_ = *bodyLength_;
    }
    return std::nullopt;
}

// Accepts a 206 only when it is exactly the rest asked for, since anything else would be appended
// in the wrong place. With 400 of 1000 bytes kept, that is "bytes 400-999/1000" with an announced
// length of 600 or none.
std::optional<std::string> HttpTransfer::CheckPart(curl_off_t announced) {
    if (resumeFrom_ == 0)
        return "it answered a request for the whole file with a part (HTTP 206, \"" +
               contentRange_ + "\")";
    const auto range = ParseContentRange(contentRange_);
    if (!range || range->length == 0)
        return "its part has no readable range with the file's length (\"" + contentRange_ + "\")";
    const std::string asked = "bytes " + std::to_string(resumeFrom_) + " to the end";
    if (range->first != resumeFrom_ || range->last + 1 != range->length)
        return "it sent \"" + contentRange_ + "\" for the " + asked;
    // A kept length of 0 means that the earlier reply announced none, so there is nothing to
    // compare.
    if (kept_.length > 0 && range->length != kept_.length)
        return "it says the file has " + std::to_string(range->length) +
               " bytes, where the kept bytes' version has " + std::to_string(kept_.length);
    // A server that names the version must name the one the bytes came with.
    const bool keptTag = kept_.value.starts_with("\"");
    // A kept tag is compared with a tag and a kept date with a date; a header the reply leaves out
    // contradicts nothing.
    if (keptTag && !entityTag_.empty() && entityTag_ != kept_.value)
        return "its part is of version " + entityTag_ + ", not of the kept " + kept_.value;
    if (!keptTag && !lastModified_.empty() && lastModified_ != kept_.value)
        return "its part is of the version of " + lastModified_ + ", not of the kept " +
               kept_.value;
    const uint64_t partLength = range->last - range->first + 1;
    if (announced >= 0 && static_cast<uint64_t>(announced) != partLength)
        return "it announces " + std::to_string(announced) + " bytes for a range of " +
               std::to_string(partLength);
    bodyLength_ = partLength;
    fileLength_ = range->length;
    return std::nullopt;
}

// Sets up the hashes this reply has to meet and first clears those of an earlier attempt. False
// leaves its reason in inconsistent_, uncheckable_ or restartWanted_.
bool HttpTransfer::StartDigests() {
    fileHash_.reset();
    bodyHash_.reset();
    bodyMd5_ = ContentMd5(contentMd5_);
    if (bodyMd5_ && !StartHash(DigestKind::Md5, bodyHash_))
        return false;
    const auto expected = options_.sha256.empty() ? std::nullopt : Sha256FromHex(options_.sha256);
    const auto offered = ReprDigestSha256(reprDigest_);
    // No file could meet both digests, so the transfer stops before the body is read.
    if (expected && offered && *expected != *offered) {
        inconsistent_ = "its host names another SHA-256 (" + ToHex(*offered) +
                        ") than the one expected (" + ToHex(*expected) + ")";
        return false;
    }
    fileSha256_ = expected ? expected : offered;
    if (!fileSha256_)
        return true;
    if (!StartHash(DigestKind::Sha256, fileHash_))
        return false;
    // The SHA-256 is that of the whole file, so the kept bytes are read back from the disk and
    // hashed first; Write then adds the rest in order.
    if (base_ > 0 && !FeedFile(*fileHash_, file_->path(), base_)) {
        // Kept bytes that cannot be read cannot be vouched for.
        restartWanted_ = true;
        return false;
    }
    return true;
}

bool HttpTransfer::StartHash(DigestKind kind, std::unique_ptr<RunningDigest>& hash) {
    Result<RunningDigest> started = RunningDigest::Start(kind);
    if (!started) {
        // A digest the host or the request names is never skipped.
        uncheckable_ = started.error().Text();
        return false;
    }
    hash = std::make_unique<RunningDigest>(std::move(started).value());
    return true;
}

// To be called only once the last byte is in, because it finishes the running hashes. A hash that
// was not set up is not checked, so a reply for which no digest is known passes.
std::optional<std::string> HttpTransfer::CheckDigests() {
    if (bodyHash_ && bodyHash_->Finish() != *bodyMd5_)
        return std::string("its body's MD5 differs from its Content-MD5");
    if (fileHash_) {
        const DigestBytes got = fileHash_->Finish();
        if (got != *fileSha256_)
            return "the file's SHA-256 is " + ToHex(got) + ", not " + ToHex(*fileSha256_);
    }
    return std::nullopt;
}

// Finds a body that ended short, which Write cannot see. With 400 bytes kept and a 206 for the
// other 600 of 1000, the body must come to 600 and received_ to 1000.
std::optional<std::string> HttpTransfer::CheckArrived() const {
    const uint64_t body = received_ - base_;
    if (bodyLength_ && body != *bodyLength_)
        return "its body has " + std::to_string(body) + " bytes, not the " +
               std::to_string(*bodyLength_) + " it announced";
    if (fileLength_ > 0 && received_ != fileLength_)
        return "the file came to " + std::to_string(received_) + " bytes, not the " +
               std::to_string(fileLength_) + " announced";
    return std::nullopt;
}

// Empties the partial for a reply that brings the whole file, and records the new version before
// its first byte is written. False means that the truncation failed. Without a usable version, or
// when the record cannot be written, the download still runs but is not kept for a resume.
bool HttpTransfer::StartOver(uint64_t length) {
    if (file_->size() > 0 && !file_->Truncate(0))
        return false;
    received_ = 0;
    resumeFrom_ = 0;
    // Only a strong tag, or else the date, names one version for If-Range.
    PartialValidator validator;
    // A tag with "W/" promises equivalent content, not equal bytes, so the date is taken instead;
    // with neither, the value stays empty.
    validator.value =
        !entityTag_.empty() && !entityTag_.starts_with("W/") ? entityTag_ : lastModified_;
    validator.length = length;
    if (!validator.value.empty() && store_.WriteValidator(targetPath_, url_, validator)) {
        file_->SetEnd(StagingEnd::Keep);
        kept_ = validator;
        recording_ = true;
        lastCheckpoint_ = Now();
    } else {
        DropPartial();
    }
    return true;
}

// Resets the transfer for a plain request, without range or condition, on the same handle;
// restartPending_ marks that it has to run again. restarted_ stays set, so there is one fresh
// attempt at most. started_ is left alone, so the total time limit covers both attempts.
bool HttpTransfer::PrepareFreshAttempt() {
    restartWanted_ = false;
    restarted_ = true;
    // This also marks the file for removal; StartOver turns that back to Keep once the new reply
    // names a version.
    DropPartial();
    if (!file_->Truncate(0)) {
        Fail(HttpFailure::LocalFile, file_->ErrorText());
        return false;
    }
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_RANGE, nullptr);
    // The handle must let go of the list before the list is freed on the next line, or it would
    // hold a dangling pointer.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    requestHeaders_.reset();
    resumeFrom_ = 0;
    placed_.reset();
    received_ = 0;
    base_ = 0;
    total_ = 0;
    status_ = 0;
    reason_.clear();
    firstWrite_ = true;
    httpFailed_ = false;
    inconsistent_.clear();
    bodyLength_.reset();
    fileLength_ = 0;
    lastData_ = Now();
    windowStart_ = lastData_;
    windowBytes_ = 0;
    restartPending_ = true;
    return true;
}

// curl calls this for each header line of each response, redirects included. A status line clears
// what the response before it said, so BeginBody judges the last one alone. Header lines count as
// data for the stall limit, and returning n tells curl to go on.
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
        t->reprDigest_.clear();
        t->contentMd5_.clear();
        t->entityTag_.clear();
        t->lastModified_.clear();
        t->contentRange_.clear();
        // The phrase follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found". Without
        // one reason_ stays empty, and HttpStatusText turns to ReasonPhrase.
        const size_t codeStart = line.find(' ');
        if (codeStart != std::string_view::npos) {
            const size_t reasonStart = line.find(' ', codeStart + 1);
            if (reasonStart != std::string_view::npos)
                t->reason_ = Trim(line.substr(reasonStart));
        }
    } else if (auto tag = HeaderValue(line, "ETag")) {
        t->entityTag_ = std::move(*tag);
    } else if (auto date = HeaderValue(line, "Last-Modified")) {
        t->lastModified_ = std::move(*date);
    } else if (auto range = HeaderValue(line, "Content-Range")) {
        t->contentRange_ = std::move(*range);
    } else if (auto digest = HeaderValue(line, "Repr-Digest")) {
        t->reprDigest_ = std::move(*digest);
    } else if (auto md5 = HeaderValue(line, "Content-MD5")) {
        t->contentMd5_ = std::move(*md5);
    }
    return n;
}

// curl's total is that of this reply, so the kept bytes are added: 400 and 600 give 1000. A return
// other than 0 would abort the transfer.
int HttpTransfer::OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                             curl_off_t) {
    auto* t = static_cast<HttpTransfer*>(self);
    // Before the body the answer may still turn out to start over.
    if (dlTotal > 0 && !t->httpFailed_ && !t->firstWrite_)
        t->total_ = t->base_ + static_cast<uint64_t>(dlTotal);
    return 0;
}

// Returns the error for a limit that has run out, or nothing. It has to be called again and again
// while the transfer runs, because the low-speed window moves on only in here.
std::optional<Error> HttpTransfer::LimitReachedAt(SteadyTime now) {
    using std::chrono::milliseconds;
    // Until the first data comes the silence may be a connection being made, so that limit is
    // added: with the default settings 30000 + 10000 = 40000 ms.
    long stallMs = options_.stallTimeoutMs;
    if (!anyData_)
        stallMs += options_.connectTimeoutMs;
    if (now - lastData_ > milliseconds(stallMs)) {
        return Error{ErrorKind::Network, "stalled: nothing received for " +
                                             std::to_string(options_.stallTimeoutMs) + " ms (" +
                                             ReceivedText() + ")"};
    }
    if (options_.totalTimeoutMs > 0 && now - started_ >= milliseconds(options_.totalTimeoutMs)) {
        return Error{ErrorKind::Network, "took longer than its time limit of " +
                                             std::to_string(options_.totalTimeoutMs) + " ms (" +
                                             ReceivedText() + ")"};
    }
    if (options_.lowSpeedBytesPerSecond > 0 && options_.lowSpeedTimeMs > 0 &&
        now - windowStart_ >= milliseconds(options_.lowSpeedTimeMs)) {
        // At 1000 bytes a second over 5000 ms, 5000 bytes are needed. received_ can be below
        // windowBytes_ once StartOver has set it to 0, and the comparison keeps the unsigned
        // difference from wrapping.
        const uint64_t got = received_ > windowBytes_ ? received_ - windowBytes_ : 0;
        const uint64_t needed =
            options_.lowSpeedBytesPerSecond * static_cast<uint64_t>(options_.lowSpeedTimeMs) / 1000;
        if (got < needed) {
            return Error{ErrorKind::Network,
                         "too slow: " + std::to_string(got) + " bytes in the last " +
                             std::to_string(options_.lowSpeedTimeMs) + " ms, below " +
                             std::to_string(options_.lowSpeedBytesPerSecond) + " bytes a second (" +
                             ReceivedText() + ")"};
        }
        // Windows follow one another and do not slide: the next starts now, with the bytes
        // received so far as its base.
        windowStart_ = now;
        windowBytes_ = received_;
    }
    return std::nullopt;
}

std::string HttpTransfer::ReceivedText() const {
    return std::to_string(received_) + (total_ > 0 ? " of " + std::to_string(total_) : "") +
           " bytes received";
}

// Ends the transfer and settles what becomes of kept bytes: they are dropped in the cases below,
// and otherwise a last checkpoint lets the next download go on from them. file_ is released last
// because both steps still need it.
void HttpTransfer::Fail(HttpFailure kind, const std::string& detail) {
    done_ = true;
    failure_ = kind;
    // Bytes of a reply that lied are of no known version; a resume whose
    // own request was refused would be refused again.
    const bool refusedAsked = kind == HttpFailure::Status && resumeFrom_ > 0 &&
                              (status_ == 400 || status_ == 413 || status_ == 431);
    if (kind == HttpFailure::Inconsistent || refusedAsked) {
        DropPartial();
    } else if (recording_ && file_ && file_->end() == StagingEnd::Keep) {
        Checkpoint();
    }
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

// Decides what follows once curl has finished: a failure, a placed file that is kept, a fresh
// attempt with done_ still false, or a success with the file committed. A callback that returned 0
// makes curl report a write error, so the recorded reasons are looked at before result; otherwise
// they would be hidden behind curl's own message.
void HttpTransfer::Complete(CURLcode result) {
    ENGINE_ASSERT(easy_ && !done_, "a transfer was completed that was not running");
    if (easy_) {
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status != 0)
            status_ = status;
    }
    // curl makes no write call for an empty body, so BeginBody has not run yet.
    if (result == CURLE_OK && firstWrite_ && file_ && !partialKey_.empty() && status_ != 0 &&
        status_ != 304 && status_ < 400) {
        // An answer without a body still decides what the kept bytes become.
        firstWrite_ = false;
        // The reasons named here are reported further down; what is left is a truncation that
        // failed in StartOver, and file_ has its text.
        if (!BeginBody() && !restartWanted_ && inconsistent_.empty() && noRoom_.empty() &&
            uncheckable_.empty()) {
            Fail(HttpFailure::LocalFile, file_->ErrorText());
            return;
        }
    }
    // Runs for its check alone: a 304 that no condition asked for sets inconsistent_.
    if (result == CURLE_OK && status_ == 304 && firstWrite_) {
        firstWrite_ = false;
        BeginBody();
    }
    if (result == CURLE_OK && status_ == 304 && placed_ && inconsistent_.empty()) {
        if (KeepExisting()) {
            done_ = true;
            return;
        }
        // The placed file did not match the expected digest, so it is fetched by a request without
        // a condition.
        restartWanted_ = true;
    }
    // A 416 may come without a body, and then BeginBody has not seen it.
    if (resumeFrom_ > 0 && status_ == 416)
        restartWanted_ = true;
    if (restartWanted_ && !restarted_) {
        // Once more from the first byte; on failure Fail has ended it.
        PrepareFreshAttempt();
        return;
    }
    done_ = true;
    // Still set at this point means that the one fresh attempt has been used up.
    if (restartWanted_) {
        Fail(HttpFailure::Transfer,
             "the answer to the request for the rest did not go on from the kept bytes");
        return;
    }
    if (!inconsistent_.empty()) {
        Fail(HttpFailure::Inconsistent, "the reply is not what it claims: " + inconsistent_);
        return;
    }
    // httpFailed_ stands for an error reply with a body, the status test for one without.
    if (httpFailed_ || (result == CURLE_OK && status_ >= 400)) {
        Fail(HttpFailure::Status, HttpStatusText());
        return;
    }
    if (writeFailed_) {
        Fail(HttpFailure::LocalFile, file_ ? file_->ErrorText() : "cannot write the body");
        return;
    }
    if (!tooLarge_.empty()) {
        Fail(HttpFailure::Refused, tooLarge_);
        return;
    }
    if (!noRoom_.empty()) {
        Fail(noRoomKind_, noRoom_);
        return;
    }
    if (!uncheckable_.empty()) {
        Fail(HttpFailure::Refused, uncheckable_);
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
        Fail(HttpFailure::Transfer, detail);
        return;
    }
    if (auto why = CheckArrived()) {
        Fail(HttpFailure::Inconsistent, "the reply is not what it claims: " + *why);
        return;
    }
    if (auto why = CheckDigests()) {
        // The kept bytes may be the cause, and a fresh attempt replaces them; with a base_ of 0
        // all bytes came with this reply, so it fails at once. done_ was set above and must be
        // cleared, because the transfer goes on.
        if (base_ > 0 && !restarted_) {
            done_ = false;
            Log::Current().Info("download of " + url_ +
                                ": the file made of the kept bytes and the "
                                "rest does not match its digest (" +
                                *why + "); fetching it whole");
            PrepareFreshAttempt();
            return;
        }
        Fail(HttpFailure::Inconsistent, "the reply is not what it claims: " + *why);
        return;
    }
    // Every byte is kept: should the file not be placed, a retry asks only
    // for the last one.
    if ((recording_ && !Checkpoint()) || (file_ && !file_->Commit())) {
        Fail(HttpFailure::LocalFile, file_->ErrorText());
        return;
    }
    // A reply that announced no length gets the received count as its total.
    if (total_ == 0)
        total_ = received_;
}

// Ends a transfer that curl itself would let run on; why is the error from LimitReachedAt. Fail
// checkpoints the kept bytes, so a resumable download that ran out of time can go on later.
void HttpTransfer::CompleteAtLimit(const Error& why) {
    ENGINE_ASSERT(easy_ && !done_, "a transfer was ended at a limit that was not running");
    Fail(HttpFailure::Transfer, why.Text());
}

// Returns whether the shared numbers changed; equal ones leave the changed mark alone.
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

// Moves the body and the staged file out of this object, so it is meant to run once. After a
// failure neither is handed on. changed is set whatever PublishProgress found, because the end is
// news even when the counts stayed the same.
void HttpTransfer::PublishDone() {
    // A transfer reported before it ended would hand on a partial body as
    // a whole one.
    ENGINE_ASSERT(done_, "a transfer was reported done before it ended");
    HttpTransferState& s = *state_;
    PublishProgress();
    s.done = true;
    s.error = error_;
    s.failure = failure_;
    s.entityTag = entityTag_;
    if (error_.empty()) {
        s.body = std::move(body_);
        s.staged = std::move(file_);
        s.validator = recording_ ? kept_.value : std::string();
        s.keptExisting = keptExisting_;
    } else {
        s.body.clear();
    }
    s.changed = true;
}

}  // namespace engine
