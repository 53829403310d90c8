#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Result.h"

namespace engine {

// How the HTTP client behaves unless a request says otherwise.
struct HttpSettings {
    // Streamed downloads are written here while they run and renamed into
    // their target when they end well. It must be on the same filesystem as
    // the targets (a folder inside the data folder), so the rename is atomic.
    std::string stagingDir;
    // Downloads that may be resumed keep their bytes here across runs; it
    // must be on the targets' filesystem too. Empty: nothing is kept.
    std::string partialDir;
    // Kept bytes last written longer ago than this are removed at start.
    std::chrono::system_clock::duration partialMaxAge = std::chrono::hours(24 * 7);
    long connectTimeoutMs = 10000;
    // A transfer that receives nothing for this long fails.
    long stallTimeoutMs = 30000;
    // The largest body a GET into memory takes; larger ones should stream
    // into a file (HttpClient::Download).
    uint64_t maxMemoryBodyBytes = 64ull << 20;
    std::string userAgent = "pomlaro/0.1";
    // The clock that the stall, total and low-speed limits are measured on,
    // read on the worker thread; empty: the steady clock. Tests give one
    // that they move on, so a limit runs out when they say and not when a
    // loaded machine happens to be slow. The connect limit is curl's own.
    std::function<std::chrono::steady_clock::time_point()> limitClock;
    // The free bytes of the file system that holds a path, read on the
    // worker thread for FreeSpaceCheck; empty: the system's own count
    // (FreeBytes). Tests give one that tells of a disk as full as they say.
    std::function<Result<uint64_t>(const std::string& path)> freeSpace;
};

}  // namespace engine
