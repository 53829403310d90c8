/*
 * Builds the nginx configuration for the version, list and content paths, writes it into the
 * prefix folder, and composes the command line that runs nginx on it. WriteNginxConfig has to run
 * before the command from NginxCommand is started, with the same options, as both derive the
 * file's place from the prefix. Development lets nginx fill in "${HOST}" per request; production
 * sends the files unchanged, so WriteNginxConfig first refuses a root that still holds the mark.
 */
#include "tools/nginx-host/NginxHost.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace tools {

namespace fs = std::filesystem;

namespace {

// nginx takes these paths bare: nothing that its syntax or its variables
// would read ("$", quotes, ";", braces, blanks).
std::string Checked(const std::string& value, const char* what) {
    if (value.empty())
        throw std::invalid_argument(std::string("the nginx host needs a ") + what);
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Compared as unsigned, so the bytes of a UTF-8 name (0x80 and up) pass; as a signed char
        // they would be negative and count as blanks.
        if (u < 0x21 || u == 0x7F || c == '$' || c == '"' || c == '\'' || c == ';' || c == '{' ||
            c == '}' || c == '\\' || c == '#') {
            throw std::invalid_argument(std::string("the nginx host cannot use the ") + what +
                                        " \"" + value +
                                        "\": it holds a blank or one of $\"';{}\\#");
        }
    }
    return value;
}

// Checked twice because a relative path gains the current folder: "www" inside "/home/my files" is
// fine alone, but its absolute form holds a blank. Normalizing works on the text, so the folder
// need not exist yet.
std::string Absolute(const std::string& path, const char* what) {
    return Checked(fs::absolute(Checked(path, what)).lexically_normal().string(), what);
}

// One service path, answered from the app id's file with "${HOST}" replaced.
std::string ServiceLocation(const std::string& path, const std::string& file) {
    return "        location = " + path +
           " {\n"
           "            if ($arg_appid !~ \"^[0-9]{1,12}$\") {\n"
           "                return 404;\n"
           "            }\n"
           "            sub_filter '${dollar}{HOST}' '$scheme://$http_host';\n"
           "            sub_filter_once off;\n"
           "            sub_filter_types application/json;\n"
           "            try_files /service/$arg_appid/" +
           file +
           " =404;\n"
           "        }\n";
}

// A service path in production: the reply file as it is, revalidated at
// every request.
std::string ProductionServiceLocation(const std::string& path, const std::string& file) {
    // Without sub_filter the reply keeps the file's date and entity tag, which revalidation needs
    // and which nginx drops from a body it rewrites. "always" puts the header on the 404 of
    // try_files too.
    return "        location = " + path +
           " {\n"
           "            if ($arg_appid !~ \"^[0-9]{1,12}$\") {\n"
           "                return 404;\n"
           "            }\n"
           "            add_header Cache-Control \"no-cache\" always;\n"
           "            try_files /service/$arg_appid/" +
           file +
           " =404;\n"
           "        }\n";
}

std::string Locations(const NginxHostOptions& options) {
    if (options.mode == NginxMode::Development) {
        return ServiceLocation("/service/version.aspx", "version.json") +
               ServiceLocation("/service/list.aspx", "list.json") +
               "        location /content/ {\n"
               "        }\n";
    }
    // A matching regex location beats the plain prefix /content/. So
    // /content/units/03/0123456789abcdef/a.mp4 may be cached for a year, while
    // /content/units/03/intro/a.mp4 is revalidated.
    return ProductionServiceLocation("/service/version.aspx", "version.json") +
           ProductionServiceLocation("/service/list.aspx", "list.json") +
           "        # A unit folder named after its content: its files never change.\n"
           "        location ~ \"^/content/units/[0-9]{2}/[0-9a-f]{16}/[^/]+$\" {\n"
           "            add_header Cache-Control \"public, max-age=31536000, immutable\" always;\n"
           "            try_files $uri =404;\n"
           "        }\n"
           "        # Names that stay when their content changes: always revalidated.\n"
           "        location /content/ {\n"
           "            add_header Cache-Control \"no-cache\" always;\n"
           "            try_files $uri =404;\n"
           "        }\n";
}

// What production adds to the http block.
std::string ProductionHttp(const std::string& prefix) {
    // log_format has to stand before the access_log that names it. Media types are left out of
    // gzip_types, so byte ranges on them keep working. An X-Forwarded-Proto other than http or
    // https falls back to the connection's own scheme.
    return "    server_tokens off;\n"
           "    etag on;\n"
           "    gzip on;\n"
           "    gzip_types application/json text/plain;\n"
           "    gzip_min_length 64;\n"
           "    gzip_vary on;\n"
           "    gzip_proxied any;\n"
           "    # Locations nginx writes itself stay relative, whatever the scheme.\n"
           "    absolute_redirect off;\n"
           "    # The scheme the client used: a TLS proxy in front tells it.\n"
           "    map $http_x_forwarded_proto $client_scheme {\n"
           "        default $scheme;\n"
           "        https https;\n"
           "        http http;\n"
           "    }\n"
           "    log_format forwarded '$remote_addr $client_scheme \"$request\" $status '\n"
           "                         '$body_bytes_sent \"$http_range\" \"$http_if_none_match\"';\n"
           "    access_log " +
           prefix + "/access.log forwarded;\n";
}

}  // namespace

void CheckProductionRoot(const std::string& root) {
    std::error_code ec;
    // With the error code, a root that has no service folder gives an empty walk instead of an
    // exception.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(root) / "service", ec)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (text.find("${HOST}") != std::string::npos)
            throw std::invalid_argument(
                e.path().string() +
                " holds \"${HOST}\", which production does not fill in: pack the root with "
                "content-pack --host URL, the address the app reaches it at");
    }
}

std::string NginxConfigPath(const NginxHostOptions& options) {
    return Absolute(options.prefix, "prefix folder") + "/nginx.conf";
}

std::string NginxConfig(const NginxHostOptions& options) {
    const std::string root = Absolute(options.root, "content root");
    const std::string prefix = Absolute(options.prefix, "prefix folder");
    const std::string bind = Checked(options.bind, "bind address");
    // 0 is refused, though ContentServerOptions takes it for a free port: the number goes into the
    // listen line as it is.
    if (options.port <= 0 || options.port > 65535)
        throw std::invalid_argument("the nginx host needs a port from 1 to 65535");
    const std::string listen = bind + ":" + std::to_string(options.port);
    // With daemon and master process off, nginx stays in the foreground as the one process its
    // starter can wait for. Pid, logs and temp folders all sit under the prefix, away from the
    // system's folders. The closing "location /" keeps the rest of the root hidden: without it
    // /service/N/version.json could be fetched directly.
    return "# The version and unit-list services and the content host, as the content\n"
           "# server serves them, for nginx.\n"
           "daemon off;\n"
           "master_process off;\n"
           "worker_processes 1;\n"
           "pid " +
           prefix + "/nginx.pid;\n" + "error_log " + prefix +
           "/error.log;\n"
           "events {\n"
           "    worker_connections 256;\n"
           "}\n"
           "http {\n" +
           (options.mode == NginxMode::Production ? ProductionHttp(prefix)
                                                  : "    access_log " + prefix + "/access.log;\n") +
           "    client_body_temp_path " + prefix +
           "/client_body;\n"
           "    proxy_temp_path " +
           prefix + "/proxy;\n" + "    fastcgi_temp_path " + prefix +
           "/fastcgi;\n"
           "    uwsgi_temp_path " +
           prefix + "/uwsgi;\n" + "    scgi_temp_path " + prefix +
           "/scgi;\n"
           "    types {\n"
           "        text/plain txt;\n"
           "        application/json json;\n"
           "        video/mp4 mp4;\n"
           "        image/png png;\n"
           "        image/jpeg jpg;\n"
           "        audio/ogg ogg;\n"
           "        audio/wav wav;\n"
           "    }\n"
           "    default_type application/octet-stream;\n"
           "    charset utf-8;\n"
           "    charset_types text/plain application/json;\n"
           "    sendfile on;\n"
           "    # A literal \"$\" for the \"${HOST}\" of the replies.\n"
           "    geo $dollar {\n"
           "        default \"$\";\n"
           "    }\n"
           "    server {\n"
           "        listen " +
           listen +
           ";\n"
           "        root " +
           root + ";\n" + Locations(options) +
           "        location / {\n"
           "            return 404;\n"
           "        }\n"
           "    }\n"
           "}\n";
}

std::string FindNginx() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            folders.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    folders.push_back("/usr/sbin");
    for (const auto& folder : folders) {
        const std::string candidate = folder + "/nginx";
        // An empty PATH entry, as in "/bin::/usr/bin", is skipped; it would otherwise test
        // "/nginx".
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::vector<std::string> NginxCommand(const NginxHostOptions& options) {
    const std::string prefix = Absolute(options.prefix, "prefix folder");
    const std::string nginx = options.nginx.empty() ? FindNginx() : options.nginx;
    if (nginx.empty())
        throw std::runtime_error("nginx is not installed (scripts/setup installs it)");
    // -e names the same log as the configuration's error_log, because nginx opens a log before it
    // has read that file.
    return {nginx, "-p", prefix + "/", "-c", NginxConfigPath(options), "-e", prefix + "/error.log"};
}

std::string WriteNginxConfig(const NginxHostOptions& options) {
    if (options.mode == NginxMode::Production)
        CheckProductionRoot(options.root);
    // The text is made before anything on disk is touched, so a bad option throws and leaves an
    // earlier configuration intact.
    const std::string text = NginxConfig(options);
    const std::string path = NginxConfigPath(options);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk may show up only here; a failed open also leaves
    // the stream in error for the test below.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the nginx configuration " + path);
    return path;
}

}  // namespace tools
