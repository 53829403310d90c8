#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/StagingFile.h"

namespace engine {

// What the worker thread reports about one transfer and what the main thread
// asks of it. Every field is read and written under the worker's lock.
struct HttpTransferState {
    // Set by the worker.
    uint64_t received = 0;
    uint64_t total = 0;  // 0 while the length is unknown
    long status = 0;
    bool done = false;
    std::string error;
    std::vector<uint8_t> body;
    // A finished download, flushed to the disk, waiting to be renamed into
    // its target by the main thread. Dropping it deletes the file.
    std::unique_ptr<StagingFile> staged;
    // Something above changed since the main thread last looked.
    bool changed = false;

    // Set by the main thread: stop the transfer and throw its data away
    // (a resumable download keeps what it got).
    bool cancelled = false;
};

}  // namespace engine
