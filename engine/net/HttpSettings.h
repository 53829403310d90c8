#pragma once

#include <chrono>
#include <string>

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
    std::string userAgent = "pomlaro/0.1";
};

}  // namespace engine
