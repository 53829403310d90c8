#pragma once

#include <string>
#include <vector>

namespace tools {

// Where nginx serves a content root from, and where its own files go.
struct NginxHostOptions {
    // The same tree the content server serves: service/<appid>/version.json,
    // service/<appid>/list.json and content/.
    std::string root;
    std::string bind = "127.0.0.1";
    int port = 8080;
    // nginx's own folder: its configuration, pid file, logs and temporary
    // files. Nothing of the system's nginx is used, so it runs without root.
    std::string prefix;
    // The nginx program; empty: FindNginx().
    std::string nginx;
};

// The nginx program: on PATH, or in /usr/sbin where Debian puts it (which a
// user's PATH may lack); empty when there is none.
std::string FindNginx();

// The nginx configuration that answers as the content server does:
//   GET /service/version.aspx?appid=N  ROOT/service/N/version.json
//   GET /service/list.aspx?appid=N     ROOT/service/N/list.json
//   GET /content/PATH                  ROOT/content/PATH
// "${HOST}" in the two service replies becomes the address the client asked
// ("http://HOST:PORT"); an app id that is not digits, an unknown file or any
// other path is a 404. One process in the foreground, so that whoever
// starts it also stops it. Throws std::invalid_argument for a path or
// address that cannot be written into the configuration.
std::string NginxConfig(const NginxHostOptions& options);

// The configuration file inside the prefix.
std::string NginxConfigPath(const NginxHostOptions& options);

// The command that runs nginx with that configuration.
std::vector<std::string> NginxCommand(const NginxHostOptions& options);

// Creates the prefix and writes the configuration into it; returns its path.
std::string WriteNginxConfig(const NginxHostOptions& options);

}  // namespace tools
