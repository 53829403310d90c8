#pragma once

namespace engine {

// What a streamed download does with the bytes it got when it breaks off.
enum class PartialDownload {
    Discard,
    // Kept (over HTTP, when the server names the file's version) and the
    // next download of the same URL into the same target asks only for the
    // rest, starting over when the server sends the whole file instead.
    KeepToResume,
};

// Per-request limits; 0 keeps the client's setting.
struct HttpOptions {
    long connectTimeoutMs = 0;
    long stallTimeoutMs = 0;
    // The whole transfer must end within this time; 0 means no limit.
    long totalTimeoutMs = 0;
    PartialDownload partial = PartialDownload::Discard;
};

}  // namespace engine
