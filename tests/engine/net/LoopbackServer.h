#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace engine::test {

// An HTTP server on 127.0.0.1 and a free port, started by the constructor
// and stopped by the destructor. Its routes play the cases a client meets:
//   /text       a short text
//   /bytes      binary data with zero bytes
//   /large      kLargeSize bytes with Content-Length; can be held at half
//   /missing    404 with a body
//   /truncated  announces 1000 bytes, sends 500, closes
//   /stall      announces 1000 bytes, sends 100, then nothing until shutdown
//   /endless    1 KiB chunks every few milliseconds until the client leaves
//   /trickle    one byte every 20 ms until the client leaves
//   /redirect   302 to the URL in its "to" parameter
class LoopbackServer {
  public:
    static constexpr size_t kLargeSize = 2 << 20;
    static constexpr std::string_view kText = "Hello from the loopback server.\n";

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string Url(std::string_view path) const;

    static std::string Bytes();
    static char LargeByte(size_t offset);
    static std::string Large();

    // /large stops after its first half until ReleaseLarge.
    void HoldLargeAtHalf();
    void ReleaseLarge();
    // Waits until an /endless client has gone away; false after `limit`.
    bool WaitEndlessClosed(std::chrono::milliseconds limit);

  private:
    // Waits up to `limit` for shutdown; true when shutting down.
    bool WaitStopping(std::chrono::milliseconds limit);

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool holdLarge_ = false;
    bool endlessClosed_ = false;
};

}  // namespace engine::test
