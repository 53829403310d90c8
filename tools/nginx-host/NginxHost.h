#pragma once

#include <string>
#include <vector>

namespace tools {

// Development answers as the content server does, "${HOST}" in the replies
// filled in with the address the client asked for. Production serves a root
// that content-pack wrote for its public address, for a TLS proxy or a CDN
// in front: cache headers, validators and compressed replies.
enum class NginxMode { Development, Production };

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
    NginxMode mode = NginxMode::Development;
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
//
// In production the replies are served as they are (no "${HOST}"), with
// "Cache-Control: no-cache" and nginx's ETag, so a client revalidates them
// at each start and an unchanged one costs a 304. Files of a unit folder
// named after its content ("/content/units/UU/<16 hex>/", as content-pack
// writes them) never change and are "public, max-age=31536000, immutable";
// other content keeps its name when it changes and is "no-cache", always
// revalidated. JSON and text are gzipped; ranges and If-Range work as
// nginx's static files do; nginx writes no absolute address of its own, so
// a proxy's scheme (X-Forwarded-Proto, logged) is never contradicted.
// Anything else is a 404, directories too.
std::string NginxConfig(const NginxHostOptions& options);

// Production refuses a root whose replies still hold "${HOST}": nothing
// would fill it in. Throws std::invalid_argument naming the file.
void CheckProductionRoot(const std::string& root);

// The configuration file inside the prefix.
std::string NginxConfigPath(const NginxHostOptions& options);

// The command that runs nginx with that configuration.
std::vector<std::string> NginxCommand(const NginxHostOptions& options);

// Creates the prefix and writes the configuration into it; returns its path.
std::string WriteNginxConfig(const NginxHostOptions& options);

}  // namespace tools
