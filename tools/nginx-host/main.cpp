// content-nginx: writes the nginx configuration that serves a content root
// as the content server does, and runs nginx with it (or only prints how).
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/nginx-host/NginxHost.h"

namespace {

const char* kUsage =
    "usage: content-nginx --root ROOT --prefix DIR [--port 8080] [--bind 127.0.0.1]\n"
    "                     [--production] [--run]\n"
    "  writes DIR/nginx.conf, which serves ROOT's services and content as the\n"
    "  content server does, and prints the nginx command that runs it; with\n"
    "  --run it runs nginx in the foreground (stop it with Ctrl-C)\n"
    "  --production  serves a root packed with content-pack --host for a proxy or\n"
    "                CDN in front: cache headers, ETags, gzip (see README)\n";

}  // namespace

// Exit status is 2 for bad arguments or a configuration that cannot be written, 1 when nginx
// cannot be started, and 0 after the help text or a plain print. With --run, nginx takes over this
// process, so the caller then sees nginx's own status.
int main(int argc, char** argv) {
    tools::NginxHostOptions options;
    bool run = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string* {
            // Taking a value also moves i onto it, so the loop does not read it again as an
            // option. An empty value counts as missing and leads to the usage message.
            return i + 1 < args.size() && !args[i + 1].empty() ? &args[++i] : nullptr;
        };
        const std::string* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--run") {
            run = true;
        } else if (a == "--production") {
            options.mode = tools::NginxMode::Production;
        } else if ((a == "--root" || a == "--prefix" || a == "--bind" || a == "--port") &&
                   (v = value())) {
            if (a == "--root") {
                options.root = *v;
            } else if (a == "--prefix") {
                options.prefix = *v;
            } else if (a == "--bind") {
                options.bind = *v;
            } else {
                // The parse must reach the end of the text: "80x" stops at the x and is refused,
                // as is a number too large for an int.
                auto r = std::from_chars(v->data(), v->data() + v->size(), options.port);
                if (r.ec != std::errc() || r.ptr != v->data() + v->size()) {
                    std::cerr << "content-nginx: --port needs a number\n";
                    return 2;
                }
            }
        } else {
            std::cerr << "content-nginx: " << a << ": unknown option or missing value\n" << kUsage;
            return 2;
        }
    }
    if (options.root.empty() || options.prefix.empty()) {
        std::cerr << "content-nginx: --root and --prefix are needed\n" << kUsage;
        return 2;
    }
    std::vector<std::string> command;
    try {
        tools::WriteNginxConfig(options);
        command = tools::NginxCommand(options);
    } catch (const std::exception& e) {
        std::cerr << "content-nginx: " << e.what() << "\n";
        return 2;
    }
    // This line is for display only. The exec below passes the parts separately, so a path with a
    // space stays one argument.
    std::string line;
    for (const auto& part : command)
        line += (line.empty() ? "" : " ") + part;
    // The flush must come before execvp, which replaces the process and would lose buffered
    // output.
    std::cout << line << "\n" << std::flush;
    if (!run)
        return 0;
    // These pointers refer into the strings of command, which must stay unchanged until the exec.
    std::vector<char*> argvOut;
    for (auto& part : command)
        argvOut.push_back(part.data());
    argvOut.push_back(nullptr);
    ::execvp(argvOut[0], argvOut.data());
    // Reached only on failure, since a successful execvp does not return.
    std::perror("content-nginx: cannot run nginx");
    return 1;
}
