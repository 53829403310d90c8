// content-server: the version and unit-list services and the content host
// for local runs and tests. Prints "port N" first, then one line per request.
#include <pthread.h>

#include <charconv>
#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "tools/content-server/ContentServer.h"

namespace {

const char* kUsage =
    "usage: content-server --root DIR [--port N] [--bind ADDR] [--rules FILE]\n"
    "  --root DIR    service/<appid>/{version,list}.json and content/\n"
    "  --port N      the port; 0 (default) picks a free one\n"
    "  --bind ADDR   the address to listen on (default 127.0.0.1)\n"
    "  --rules FILE  fault rules per path (JSON)\n";

// Returns the exit code 2, so that main can report and leave in one statement; failures while
// serving give 1 instead.
int Usage(const std::string& error) {
    std::cerr << "content-server: " << error << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tools::ContentServerOptions options;
    std::string rules;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves `i` past it, so the loop doesn't read it as an option.
        // `a` stays bound to the option's own name, as `args` is never resized.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--root") {
            if (!value(options.root))
                return Usage("--root needs a folder");
        } else if (a == "--bind") {
            if (!value(options.bind))
                return Usage("--bind needs an address");
        } else if (a == "--rules") {
            if (!value(rules))
                return Usage("--rules needs a file");
        } else if (a == "--port") {
            int port = -1;
            if (!value(v))
                return Usage("--port needs a number");
            auto r = std::from_chars(v.data(), v.data() + v.size(), port);
            // from_chars stops at the first character that is no digit, so the end pointer is
            // compared too: "80x" parses as 80 but is refused, as are an empty text and 65536.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || port < 0 || port > 65535) {
                return Usage("--port needs a number from 0 to 65535");
            }
            options.port = port;
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (options.root.empty())
        return Usage("--root is required");

    // The server's threads inherit this mask; the main thread takes the
    // signals with sigwait and stops cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Has to come before the server starts its threads. A signal that arrives between here and
    // sigwait stays pending and is taken there, instead of killing the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared outside the try block so that it outlives the server, whose log callback holds it
    // by reference.
    std::mutex outMutex;
    options.logLine = [&outMutex](const std::string& line) {
        std::lock_guard lock(outMutex);
        std::cout << line << std::endl;
    };
    try {
        // The rules are loaded before Start, so that the first request already meets them.
        tools::ContentServer server(options);
        if (!rules.empty())
            server.LoadRules(rules);
        server.Start();
        {
            // Printed only after Start, because port 0 gets its real number there. The flush of
            // std::endl lets a program reading through a pipe see it at once.
            std::lock_guard lock(outMutex);
            std::cout << "port " << server.port() << std::endl;
        }
        std::cerr << "content-server: serving " << options.root << " at " << server.BaseUrl()
                  << "\n";
        int signal = 0;
        // Any of the three signals ends the wait in the same way, so the number received is not
        // looked at.
        sigwait(&stopSignals, &signal);
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "content-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
