#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The URL schemes a request may use. Redirects go to http and https only.
enum class HttpSchemes {
    // http, https and file: the app's own packaged files and bundles.
    WebAndFile,
    // http and https: locations that come from outside, such as a service's
    // reply, must never read local files.
    WebOnly,
};

// What a streamed download does with the bytes it got when it breaks off.
enum class PartialDownload {
    Discard,
    // Kept (over HTTP, when the server names the file's version) and the
    // next download of the same URL into the same target asks only for the
    // rest, starting over when the server sends the whole file instead.
    KeepToResume,
};

// Whether a download to a file first makes sure that its body fits.
enum class FreeSpaceCheck {
    None,
    // Once the reply's headers are in and before the first byte is written,
    // the body's announced length (Content-Length) and a margin must fit in
    // the free space of the target's file system; else the request fails
    // with HttpFailure::NoSpace. A reply of no announced length is let
    // through: a full disk then fails the write.
    BeforeTheBody,
};

// Per-request limits; 0 keeps the client's setting.
struct HttpOptions {
    long connectTimeoutMs = 0;
    long stallTimeoutMs = 0;
    // The whole transfer must end within this time; 0 means no limit.
    long totalTimeoutMs = 0;
    // A body that would be larger fails, without reading the rest. For a
    // GET into memory 0 keeps the client's setting; a download to a file
    // is limited only when its request says so (a small file that is read
    // whole once it is there).
    uint64_t maxBodyBytes = 0;
    // A transfer that receives fewer than lowSpeedBytesPerSecond on average
    // over any lowSpeedTimeMs fails, so that a trickle ends; 0 means no
    // such limit.
    uint64_t lowSpeedBytesPerSecond = 0;
    long lowSpeedTimeMs = 0;
    HttpSchemes schemes = HttpSchemes::WebAndFile;
    PartialDownload partial = PartialDownload::Discard;
    // The SHA-256 the body must have, as 64 hex digits; empty: none known.
    // A body whose digest differs (from this one, or from the one the host
    // names in Repr-Digest) is not placed.
    std::string sha256;
    FreeSpaceCheck freeSpace = FreeSpaceCheck::None;
    // What must stay free beside the body, with FreeSpaceCheck::BeforeTheBody.
    uint64_t freeSpaceMarginBytes = 0;
    // A GET into memory only: an entity tag sent as If-None-Match. A 304
    // (the server still has that version) then ends the request without
    // an error and without a body.
    std::string ifNoneMatch;
};

}  // namespace engine
