#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/StagingFile.h"

namespace engine {

// What ended a request that failed.
enum class HttpFailure {
    None,
    Status,     // the server answered with an HTTP error status (400 and up)
    Transfer,   // the connection or the transfer failed: refused, reset, cut short, timed out
    LocalFile,  // the body could not be written to, or placed in, its local file
    Refused,    // this client's own rules refused it: a scheme not allowed, a body over its limit
    Released,   // the request was let go (or the client shut down) before it finished
    // The reply contradicted the request or itself: a 206 to another range
    // or of another version, a body or file of another length than it
    // announced, a file whose digest differs from the one it was to have.
    // A kept partial goes with it: the next attempt starts over.
    Inconsistent,
    NoSpace,  // the announced body does not fit in the free space of its target's disk
};

// What the worker thread reports about one transfer and what the main thread
// asks of it. Every field is read and written under the client's
// HttpExchange lock.
struct HttpTransferState {
    // Set by the worker.
    uint64_t received = 0;
    uint64_t total = 0;  // 0 while the length is unknown
    long status = 0;
    // The ETag of the last response; empty without one.
    std::string entityTag;
    bool done = false;
    std::string error;
    HttpFailure failure = HttpFailure::None;
    std::vector<uint8_t> body;
    // A finished download, flushed to the disk, waiting to be renamed into
    // its target by the main thread. Dropping it deletes the file.
    std::unique_ptr<StagingFile> staged;
    // The version of the staged file (an entity tag or a date), noted once
    // it is placed; empty when the server named none.
    std::string validator;
    // The server confirmed that the file already at the target is current:
    // nothing was fetched, nothing is staged.
    bool keptExisting = false;
    // Something above changed since the main thread last looked.
    bool changed = false;

    // Set by the main thread: stop the transfer and throw its data away
    // (a resumable download keeps what it got).
    bool cancelled = false;
};

}  // namespace engine
