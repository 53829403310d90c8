/*
 * Serves fixed and deliberately awkward HTTP answers from a thread of its own. The constructor
 * registers the routes, binds a port and returns once the server runs. Handlers run on the
 * server's threads, so the flags they share with the test are guarded by mutex_, and changed_
 * wakes those waiting for one to be set or released. The destructor raises the stop flag before it
 * stops the server, because a handler may be blocked on it.
 */
#include "tests/engine/net/LoopbackServer.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace engine::test {

LoopbackServer::LoopbackServer() {
    // A client that hangs up must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    server_.Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kText), "text/plain");
    });
    server_.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Bytes(), "application/octet-stream");
    });
    server_.Get("/large", [this](const httplib::Request&, httplib::Response& res) {
        // The provider is called again and again with the offset of the next byte, until the
        // announced size is reached or it returns false.
        res.set_content_provider(kLargeSize, "application/octet-stream",
                                 [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Each piece from the middle on waits here while the hold is
                                     // set. The shutdown flag is part of the condition, or a test
                                     // ending with the hold on would never get its server thread
                                     // back. The lock ends with this block, so the mutex is free
                                     // during the write.
                                     if (offset >= kLargeSize / 2) {
                                         std::unique_lock lock(mutex_);
                                         changed_.wait(lock,
                                                       [this] { return !holdLarge_ || stopping_; });
                                         if (stopping_)
                                             return false;
                                     }
                                     // Never cross the half in one piece, so the hold is exact.
                                     size_t end = offset + std::min<size_t>(length, 64 * 1024);
                                     // The half is 1048576 bytes, or 16 pieces of 65536. The cut
                                     // matters when a shorter piece has shifted the offsets: a
                                     // piece starting at 1048000 then ends after 576 bytes.
                                     if (offset < kLargeSize / 2)
                                         end = std::min(end, kLargeSize / 2);
                                     std::string chunk(end - offset, '\0');
                                     for (size_t i = 0; i < chunk.size(); ++i)
                                         chunk[i] = LargeByte(offset + i);
                                     return sink.write(chunk.data(), chunk.size());
                                 });
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nothing here", "text/plain");
    });
    server_.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The second call comes at offset 500, and giving up there
                                     // leaves the client 500 bytes short of the announced length.
                                     if (offset > 0)
                                         return false;  // closes the connection
                                     const std::string half(500, 'x');
                                     return sink.write(half.data(), half.size());
                                 });
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [this](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call sends 100 bytes; the next, at offset 100,
                                     // blocks until shutdown. The connection stays open and
                                     // silent, which is what a client's time limit has to deal
                                     // with.
                                     if (offset == 0) {
                                         const std::string some(100, 's');
                                         return sink.write(some.data(), some.size());
                                     }
                                     std::unique_lock lock(mutex_);
                                     changed_.wait(lock, [this] { return stopping_; });
                                     return false;
                                 });
    });
    server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t, httplib::DataSink& sink) {
                                             const std::string chunk(1024, 'e');
                                             // A failed write is how the handler learns that the
                                             // client has left. The flag is not set back, so one
                                             // departure answers later waits too.
                                             if (!sink.write(chunk.data(), chunk.size())) {
                                                 std::lock_guard lock(mutex_);
                                                 endlessClosed_ = true;
                                                 changed_.notify_all();
                                                 return false;
                                             }
                                             // Sets the pace, and unlike a plain sleep it ends at
                                             // once on shutdown.
                                             return !WaitStopping(std::chrono::milliseconds(5));
                                         });
    });

    server_.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t, httplib::DataSink& sink) {
                                             if (!sink.write("t", 1))
                                                 return false;
                                             // At most about 50 bytes a second: slow, but never
                                             // silent for long.
                                             return !WaitStopping(std::chrono::milliseconds(20));
                                         });
    });

    server_.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"));
    });

    // Bound here and not in the thread, so port_ is known before anyone can ask for a URL.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the loopback server cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The constructor returns only when the server runs, so the first request and the destructor's
    // stop() both meet a running server.
    while (!server_.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the loopback server did not start");
        std::this_thread::yield();
    }
}

// The order matters: blocked handlers are woken first, then the server is told to stop, and only
// then can the join return.
LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    server_.stop();
    thread_.join();
}

// The path is appended as it is and must begin with a slash.
std::string LoopbackServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Four rounds of all 256 values and 16 zeros make 1088 bytes, 68 of them zero. Code that treats
// the body as a C string would stop at the first byte.
std::string LoopbackServer::Bytes() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<char>(b));
        bytes.append(16, '\0');
    }
    return bytes;
}

// The division breaks the 256-byte repeat of offset * 7, so misplaced pieces show. The route and
// Large() both use it and therefore agree.
char LoopbackServer::LargeByte(size_t offset) {
    return static_cast<char>((offset * 7 + offset / 4093) & 0xff);
}

std::string LoopbackServer::Large() {
    std::string body(kLargeSize, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = LargeByte(i);
    return body;
}

// Nobody waits for a hold to begin, so nothing is notified. Set it before the request, or the
// second half may already be on its way.
void LoopbackServer::HoldLargeAtHalf() {
    std::lock_guard lock(mutex_);
    holdLarge_ = true;
}

void LoopbackServer::ReleaseLarge() {
    std::lock_guard lock(mutex_);
    holdLarge_ = false;
    changed_.notify_all();
}

// The flag is checked before waiting, so a client that left before this call counts too.
bool LoopbackServer::WaitEndlessClosed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return endlessClosed_; });
}

bool LoopbackServer::WaitStopping(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return stopping_; });
}

}  // namespace engine::test
