#pragma once

// nginx as a child of a test, on 127.0.0.1 and a free port, stopped by the
// destructor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/nginx-host/NginxHost.h"

namespace engine::test {

// A port that was free a moment ago.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// nginx in the foreground, as a child of the test, stopped by the destructor.
class NginxProcess {
  public:
    // False when nginx did not come up (its error log says why). `prepare`
    // hears the port before nginx starts on it (to write a root for it).
    bool Start(tools::NginxHostOptions options,
               const std::function<void(int port)>& prepare = nullptr) {
        using namespace std::chrono_literals;
        // A port taken meanwhile by someone else: try another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            options.port = FreePort();
            if (prepare)
                prepare(options.port);
            tools::WriteNginxConfig(options);
            std::vector<std::string> command = tools::NginxCommand(options);
            pid_ = ::fork();
            if (pid_ == 0) {
                std::vector<char*> argv;
                for (auto& part : command)
                    argv.push_back(part.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < deadline) {
                if (Accepts(options.port)) {
                    port_ = options.port;
                    return true;
                }
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            Stop();
        }
        return false;
    }
    ~NginxProcess() { Stop(); }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void Stop() {
        using namespace std::chrono_literals;
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace engine::test
