#pragma once

namespace engine {

// Per-request limits; 0 keeps the client's setting.
struct HttpOptions {
    long connectTimeoutMs = 0;
    long stallTimeoutMs = 0;
    // The whole transfer must end within this time; 0 means no limit.
    long totalTimeoutMs = 0;
};

}  // namespace engine
