#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// How the content server misbehaves for one path. Every knob is optional and
// they combine: a delay, then the answer with the given status and body, sent
// slowly, cut short, or announced longer than it is.
struct FaultRule {
    // The request's path; a "*" segment matches any one segment
    // ("/content/units/03/*/PL_03_03_Chapter_02.mp4"), for folders whose
    // names come from their content. A rule of the exact path wins.
    std::string path;
    std::optional<int> status;
    // Answer with no body at all; wins over `body`.
    bool emptyBody = false;
    // Answer with this body instead of the file's (status 200 unless given).
    std::optional<std::string> body;
    // Wait this long before answering; a stop of the server ends the wait.
    std::chrono::milliseconds delay{0};
    // Announce the whole length, send this many bytes, close the connection.
    std::optional<size_t> dropAfterBytes;
    // Announce this many bytes more than the body, send the body, close.
    size_t extraContentLength = 0;
    // Send at about this pace; 0 sends at full speed.
    size_t bytesPerSecond = 0;
    // Send this many bytes of the body, then hold the rest until
    // ContentServer::Release(path) or a stop. A pause at or past the end of
    // what is sent holds nothing. The program has no release: from a rules
    // file such an answer waits until the server stops.
    std::optional<size_t> pauseAfterBytes;
    // Answer the whole file to a range request, as a server without range
    // support does (the file's validators are still sent).
    bool ignoreRanges = false;
    // Send these headers in place of the answer's own of the same name, as a
    // broken server or cache might (a Content-Range that does not fit, an
    // entity tag of another version).
    std::map<std::string, std::string> headers;
    // Apply to this many requests, then go away; 0 applies to every request.
    int times = 0;

    // The rules of a JSON text: {"rules": [{"path": "/x", "status": 500,
    // "emptyBody": true, "body": "...", "delayMs": 100, "dropAfterBytes": 10,
    // "extraContentLength": 100, "bytesPerSecond": 1000, "pauseAfterBytes": 10,
    // "ignoreRanges": true, "headers": {"ETag": "\"x\""}, "times": 1}, ...]}.
    // Throws std::runtime_error naming `source` and the faulty rule.
    static std::vector<FaultRule> ParseList(std::string_view text, const std::string& source);

    // Whether `requestPath` is what `pattern` names, "*" segments matching any.
    static bool PathMatches(std::string_view pattern, std::string_view requestPath);
};

}  // namespace tools
