#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/content-server/FaultRule.h"

namespace tools {

struct ContentServerOptions {
    // Holds service/<appid>/version.json, service/<appid>/list.json and the
    // static tree content/.
    std::string root;
    std::string bind = "127.0.0.1";
    // 0: a free port, chosen at Start.
    int port = 0;
    // Receives one line per request ("GET /path query status"); none: quiet.
    std::function<void(const std::string&)> logLine;
};

// The version and unit-list services and the content host, on one HTTP
// server:
//   GET /service/version.aspx?appid=N  ROOT/service/N/version.json
//   GET /service/list.aspx?appid=N     ROOT/service/N/list.json
//   GET /content/PATH                  ROOT/content/PATH
// In the two service bodies "${HOST}" becomes the server's base URL. An
// unknown app id or file is a 404. Content files are streamed from the disk,
// with an entity tag, a date and the SHA-256 of the whole file (Repr-Digest),
// and a single byte range is answered (206, or 416 past the end) unless
// If-Range names another version of the file; a Range that does not parse
// is ignored. A conditional GET whose If-None-Match names the file's tag
// (or, without it, whose If-Modified-Since is the file's date) gets 304 Not
// Modified. Slow clients each hold one of many workers, and a read that
// waits too long ends its request.
// Fault rules per path make it misbehave.
// Runs its own threads; every call is safe from any thread.
class ContentServer {
  public:
    struct Request {
        std::string method;
        std::string path;
        std::string query;    // decoded "key=value" pairs joined by "&"
        std::string range;    // the Range header; empty when none was sent
        std::string ifRange;  // the If-Range header
        // The conditions of a conditional GET.
        std::string ifNoneMatch;
        std::string ifModifiedSince;
        int status = 0;
        // Body bytes handed to the connection so far.
        uint64_t bytesSent = 0;
    };

    explicit ContentServer(ContentServerOptions options);
    // Stops the server.
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds and starts serving; throws std::runtime_error when it cannot.
    void Start();
    // Ends waits of delayed or slow answers and joins the server's threads.
    // Safe to call again.
    void Stop();

    int port() const;
    // http://ADDRESS:PORT, with 127.0.0.1 for a server bound to every address.
    std::string BaseUrl() const;

    // Replaces the rules of rule.path; its answers are held again.
    void SetRule(FaultRule rule);
    // Adds a rule to those of rule.path: it applies once the ones before it
    // ran out of their `times` (a rule without `times` never does).
    void AddRule(FaultRule rule);
    // Lets the answers that a pauseAfterBytes rule holds for `path` go on,
    // now and until the path's rule is set again or the rules are cleared.
    void Release(std::string_view path);
    void ClearRules();
    // Adds the rules of a JSON rules file: those of one path replace the
    // path's rules and apply in the file's order. Throws std::runtime_error.
    void LoadRules(const std::string& file);

    // Every request so far, in order of arrival; status 0 while unanswered.
    std::vector<Request> Requests() const;
    size_t RequestCount(std::string_view path) const;
    // The body bytes sent for `path`, over every request so far.
    uint64_t BytesSent(std::string_view path) const;
    void ClearRequests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tools
