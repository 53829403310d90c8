#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Result.h"
#include "engine/net/CurlHandles.h"
#include "engine/net/Digest.h"
#include "engine/net/HttpOptions.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/HttpTransferState.h"
#include "engine/net/PartialStore.h"
#include "engine/net/StagingFile.h"

namespace engine {

// Where a transfer puts the body.
enum class HttpTarget { Memory, File };

// A Content-Range header of a 206: bytes first to last of length (0 when
// the server gives "*").
struct ContentRangeHeader {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t length = 0;
};
std::optional<ContentRangeHeader> ParseContentRange(std::string_view text);

// The worker thread's side of one GET: the curl handle, the body or the
// staging file it streams into, and the counters the main thread is shown.
// Lives on the worker thread only.
//
// A download with a partial key streams into that key's file in the partial
// store instead. When the store holds bytes and a validator for it, it asks
// for the rest (Range, with If-Range naming the validator), and its counters
// start from the kept bytes. A whole answer (200) replaces them; a 416 makes
// it start over once, without a range. With no bytes kept, a target that is
// still the file placed before is asked about (If-None-Match, or
// If-Modified-Since for a date), and a 304 keeps it.
//
// A reply must be what it claims: a 206 only as the answer to the range
// asked, its Content-Range going on from the kept bytes to the end of a file
// of the kept version's length; a body of the length announced (by
// Content-Length or the range) and a file of the announced total. Anything
// else fails as HttpFailure::Inconsistent and drops the kept bytes.
//
// Where a digest is known (the request's sha256, the host's Repr-Digest of
// the whole file, its Content-MD5 of the body) the body is hashed as it
// comes, the kept bytes first, and checked before the file is handed on. A
// resumed file that does not match starts over once from the first byte:
// the kept bytes are the likelier fault.
class HttpTransfer {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // `partialKey` is empty for a download that keeps nothing.
    HttpTransfer(std::string url, HttpTarget target, const HttpSettings& settings,
                 const HttpOptions& options, std::shared_ptr<HttpTransferState> state,
                 std::string targetPath = {}, std::string partialKey = {});
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Makes the curl handle (and the staging file of a download). False when
    // the transfer cannot start; it is then complete with an error.
    bool Start(SteadyTime now);
    CURL* easy() const { return easy_.get(); }
    HttpTransferState& state() const { return *state_; }

    // The time on the clock that the limits are measured on.
    SteadyTime Now() const;
    // Why the transfer must end at `now`, if a limit ran out (a Network
    // error): nothing arrived for longer than the stall limit (before the
    // first byte the connect limit is granted on top), the total time limit
    // passed, or it received too little over the low-speed time.
    std::optional<Error> LimitReachedAt(SteadyTime now);

    // Ends the transfer with curl's result code, unless it is to start over:
    // then the handle is ready to be added again and TakeRestart says so.
    void Complete(CURLcode result);
    bool TakeRestart() { return std::exchange(restartPending_, false); }
    // Ends the transfer because a limit ran out.
    void CompleteAtLimit(const Error& why);

    // --- under the HttpExchange lock ---
    // Copies the counters into the shared state; true when they changed.
    bool PublishProgress();
    // Hands the outcome (body or staged file) to the shared state.
    void PublishDone();

  private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
    size_t Write(const char* data, size_t size);
    // At the first byte of the answer's body: false stops the transfer.
    bool BeginBody();
    // The kept bytes of a resumable download; false when it cannot start.
    bool OpenPartial();
    // Asks whether the file placed at the target before is current.
    void AskWhetherChanged();
    // The server said it is: checks it against the expected digest and
    // ends; false when it must be fetched after all.
    bool KeepExisting();
    // Flushes the kept bytes and raises their committed length to them;
    // false when the bytes could not be written.
    bool Checkpoint();
    // The kept bytes stop being a partial: a retry cannot go on from them.
    void DropPartial();
    void AskForTheRest();
    // Why the answer's headers contradict the request or the kept version;
    // nothing when they agree. Sets what the body and the file must come to.
    std::optional<std::string> CheckClaims(curl_off_t announced);
    std::optional<std::string> CheckPart(curl_off_t announced);
    // Why the finished body contradicts its headers; nothing when it agrees.
    std::optional<std::string> CheckArrived() const;
    // Starts the hashes of the digests known for this answer; false when the
    // answer cannot be checked (its digest contradicts the expected one, or
    // the kept bytes cannot be read).
    bool StartDigests();
    // Starts one of them into `hash`; false, and the reason kept, when
    // OpenSSL cannot make it.
    bool StartHash(DigestKind kind, std::unique_ptr<RunningDigest>& hash);
    // Why the body does not match its digests; nothing when it does.
    std::optional<std::string> CheckDigests();
    // A whole answer replaces the kept bytes; its validator is stored first.
    bool StartOver(uint64_t length);
    bool PrepareFreshAttempt();
    void Fail(HttpFailure kind, const std::string& detail);
    std::string HttpStatusText() const;
    std::string ReceivedText() const;
    // False, and the reason kept, when the body would pass its limit with
    // `more` bytes.
    bool BodyFits(uint64_t more);
    // False, and the reason kept, when a body of `length` bytes and the
    // request's margin do not fit on the target's disk.
    bool BodyHasRoom(uint64_t length);

    std::string url_;
    HttpTarget target_;
    HttpSettings settings_;
    HttpOptions options_;
    std::shared_ptr<HttpTransferState> state_;
    CurlEasy easy_;
    std::vector<char> errorBuffer_;
    std::unique_ptr<StagingFile> file_;
    std::vector<uint8_t> body_;

    uint64_t received_ = 0;
    uint64_t total_ = 0;
    long status_ = 0;
    std::string reason_;  // the reason phrase of the last status line
    HttpFailure failure_ = HttpFailure::None;
    bool firstWrite_ = true;
    uint64_t base_ = 0;         // bytes kept from before this answer's body
    bool httpFailed_ = false;   // a status >= 400 stopped the body
    bool writeFailed_ = false;  // the staging file could not be written
    std::string tooLarge_;      // why a body over its limit was refused
    std::string inconsistent_;  // why the reply is not what it claims
    // What the answer announced: its body's length and the file's, when known.
    std::optional<uint64_t> bodyLength_;
    uint64_t fileLength_ = 0;
    std::string noRoom_;       // why a body found too little free space
    std::string uncheckable_;  // why a digest of the body cannot be computed
    HttpFailure noRoomKind_ = HttpFailure::NoSpace;
    SteadyTime started_{};
    SteadyTime lastData_{};
    bool anyData_ = false;
    // The low-speed limit looks at the bytes of one window at a time.
    SteadyTime windowStart_{};
    uint64_t windowBytes_ = 0;

    bool done_ = false;
    std::string error_;

    // Resumable downloads.
    std::string targetPath_;
    std::string partialKey_;
    PartialStore store_;
    uint64_t resumeFrom_ = 0;  // kept bytes that the request goes on from
    PartialValidator kept_;    // sent as If-Range; what the stored record says
    // The partial's record is stored: its committed length follows the
    // bytes, at most a checkpoint apart.
    bool recording_ = false;
    SteadyTime lastCheckpoint_{};
    // The version of the file already at the target, asked about.
    std::optional<PartialValidator> placed_;
    bool keptExisting_ = false;
    std::string rangeText_;
    CurlSlist requestHeaders_;
    bool restartWanted_ = false;  // the answer does not go on from the kept bytes
    bool restarted_ = false;
    bool restartPending_ = false;
    // Headers of the last response.
    std::string entityTag_;
    std::string lastModified_;
    std::string contentRange_;
    std::string reprDigest_;
    std::string contentMd5_;

    // The digests this answer is checked against, and their running hashes.
    std::optional<DigestBytes> fileSha256_;
    std::optional<DigestBytes> bodyMd5_;
    std::unique_ptr<RunningDigest> fileHash_;
    std::unique_ptr<RunningDigest> bodyHash_;
};

}  // namespace engine
