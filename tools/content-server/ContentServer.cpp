#include "tools/content-server/ContentServer.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tools {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string ContentType(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".mp4", "video/mp4"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},
    };
    auto it = types.find(path.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// App ids name folders: digits only, so a query never leaves service/.
bool IsAppId(const std::string& id) {
    return !id.empty() && id.size() <= 12 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A relative path of plain names: no "", ".", ".." or backslash pieces.
std::optional<fs::path> SafeRelative(std::string_view rel) {
    fs::path out;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string_view::npos)
            slash = rel.size();
        std::string_view piece = rel.substr(start, slash - start);
        if (piece.empty() || piece == "." || piece == ".." ||
            piece.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return std::nullopt;
        }
        out /= std::string(piece);
        start = slash + 1;
    }
    return out;
}

}  // namespace

struct ContentServer::Impl {
    explicit Impl(ContentServerOptions o) : options(std::move(o)) {}

    ContentServerOptions options;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    bool started = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, FaultRule, std::less<>> rules;
    std::vector<Request> requests;
    // Paths whose held answers may go on.
    std::set<std::string, std::less<>> released;

    // Waits until the answers of `path` are released; false when the server
    // stops first.
    bool WaitReleased(const std::string& path) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || released.count(path) > 0; });
        return !stopping;
    }

    // Waits up to `limit`; true when the server is stopping.
    bool WaitStopping(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return stopping; });
    }

    std::optional<FaultRule> TakeRule(const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = rules.find(path);
        if (it == rules.end())
            return std::nullopt;
        FaultRule rule = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            rules.erase(it);
        return rule;
    }

    // Requests are listed when they arrive, so one that waits still counts;
    // the log line follows with the status once it is answered.
    size_t Arrive(const httplib::Request& req) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        for (auto& [k, v] : req.params) {
            if (!r.query.empty())
                r.query += '&';
            r.query += k + "=" + v;
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(r));
        return requests.size() - 1;
    }

    void Answered(size_t id, int status) {
        std::string line;
        {
            std::lock_guard lock(mutex);
            if (id >= requests.size())
                return;  // the list was cleared meanwhile
            Request& r = requests[id];
            r.status = status;
            line = r.method + " " + r.path + " " + (r.query.empty() ? "-" : r.query) + " " +
                   std::to_string(status);
        }
        if (options.logLine)
            options.logLine(line);
    }

    std::string BaseUrl() const {
        const std::string host =
            options.bind == "0.0.0.0" || options.bind.empty() ? "127.0.0.1" : options.bind;
        return "http://" + host + ":" + std::to_string(port);
    }

    // The answer without faults: status, body and type.
    void Answer(const httplib::Request& req, int& status, std::string& body, std::string& type) {
        const fs::path root(options.root);
        status = 404;
        body = "not found\n";
        type = "text/plain; charset=utf-8";
        if (req.path == "/service/version.aspx" || req.path == "/service/list.aspx") {
            const std::string id = req.get_param_value("appid");
            if (!IsAppId(id))
                return;
            const char* file = req.path == "/service/version.aspx" ? "version.json" : "list.json";
            if (auto text = ReadFile(root / "service" / id / file)) {
                status = 200;
                body = ReplaceAll(*text, "${HOST}", BaseUrl());
                type = "application/json; charset=utf-8";
            }
        } else if (req.path.rfind("/content/", 0) == 0) {
            auto rel = SafeRelative(std::string_view(req.path).substr(9));
            if (!rel)
                return;
            const fs::path file = root / "content" / *rel;
            if (auto bytes = ReadFile(file)) {
                status = 200;
                body = std::move(*bytes);
                type = ContentType(file);
            }
        }
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        const size_t id = Arrive(req);
        int status = 0;
        std::string body;
        std::string type;
        Answer(req, status, body, type);

        const std::optional<FaultRule> rule = TakeRule(req.path);
        if (!rule) {
            Answered(id, status);
            res.status = status;
            res.set_content(body, type);
            return;
        }
        if (rule->delay.count() > 0 && WaitStopping(rule->delay)) {
            Answered(id, 503);
            res.status = 503;
            return;
        }
        if (rule->body) {
            body = *rule->body;
            status = 200;
        }
        if (rule->emptyBody)
            body.clear();
        if (rule->status)
            status = *rule->status;
        Answered(id, status);
        res.status = status;

        const bool shaped = rule->dropAfterBytes || rule->extraContentLength > 0 ||
                            rule->bytesPerSecond > 0 || rule->pauseAfterBytes;
        if (!shaped) {
            res.set_content(body, type);
            return;
        }
        const size_t sendable =
            rule->dropAfterBytes ? std::min(*rule->dropAfterBytes, body.size()) : body.size();
        const size_t announced = body.size() + rule->extraContentLength;
        // A slow answer goes out in pieces of about 1/20 second each.
        const size_t piece =
            rule->bytesPerSecond > 0 ? std::max<size_t>(1, rule->bytesPerSecond / 20) : 64 * 1024;
        const auto pause = rule->bytesPerSecond > 0 ? std::chrono::milliseconds(std::max<size_t>(
                                                          1, piece * 1000 / rule->bytesPerSecond))
                                                    : std::chrono::milliseconds(0);
        // No piece crosses the held offset, so the client sees exactly the
        // bytes before it.
        const size_t holdAt = rule->pauseAfterBytes.value_or(sendable);
        auto shared = std::make_shared<std::string>(std::move(body));
        if (announced == 0) {
            res.set_content("", type);
            return;
        }
        res.set_content_provider(announced, type,
                                 [this, shared, sendable, piece, pause, holdAt, path = req.path](
                                     size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Closing here leaves the client short of what was announced.
                                     if (offset >= sendable)
                                         return false;
                                     if (offset == holdAt && !WaitReleased(path))
                                         return false;
                                     if (pause.count() > 0 && offset > 0 && WaitStopping(pause))
                                         return false;
                                     size_t n = std::min({piece, length, sendable - offset});
                                     if (offset < holdAt)
                                         n = std::min(n, holdAt - offset);
                                     return sink.write(shared->data() + offset, n);
                                 });
    }
};

ContentServer::ContentServer(ContentServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

ContentServer::~ContentServer() {
    Stop();
}

void ContentServer::Start() {
    if (impl_->started)
        throw std::runtime_error("the content server runs already");
    // A client that hangs up must not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    Impl& d = *impl_;
    auto handler = [&d](const httplib::Request& req, httplib::Response& res) {
        d.Handle(req, res);
    };
    auto refuse = [&d](const httplib::Request& req, httplib::Response& res) {
        d.Answered(d.Arrive(req), 405);
        res.status = 405;
        res.set_content("only GET is served\n", "text/plain; charset=utf-8");
    };
    d.server.Get(".*", handler);
    d.server.Post(".*", refuse);
    d.server.Put(".*", refuse);
    d.server.Patch(".*", refuse);
    d.server.Delete(".*", refuse);
    // Short keep-alive waits, so a stop does not wait long for idle clients.
    d.server.set_keep_alive_timeout(1);

    if (d.options.port == 0) {
        d.port = d.server.bind_to_any_port(d.options.bind);
    } else {
        d.port = d.server.bind_to_port(d.options.bind, d.options.port) ? d.options.port : -1;
    }
    if (d.port <= 0) {
        throw std::runtime_error("the content server cannot bind to " + d.options.bind + ":" +
                                 std::to_string(d.options.port));
    }
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    d.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!d.server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            throw std::runtime_error("the content server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ContentServer::Stop() {
    Impl& d = *impl_;
    if (!d.started)
        return;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
        d.changed.notify_all();
    }
    d.server.stop();
    if (d.thread.joinable())
        d.thread.join();
    d.started = false;
}

int ContentServer::port() const {
    return impl_->port;
}

std::string ContentServer::BaseUrl() const {
    return impl_->BaseUrl();
}

void ContentServer::SetRule(FaultRule rule) {
    std::lock_guard lock(impl_->mutex);
    std::string path = rule.path;
    impl_->released.erase(path);
    impl_->rules[path] = std::move(rule);
}

void ContentServer::Release(std::string_view path) {
    std::lock_guard lock(impl_->mutex);
    impl_->released.emplace(path);
    impl_->changed.notify_all();
}

void ContentServer::ClearRules() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
    impl_->released.clear();
}

void ContentServer::LoadRules(const std::string& file) {
    auto text = ReadFile(file);
    if (!text)
        throw std::runtime_error("cannot read the rules file " + file);
    for (auto& rule : FaultRule::ParseList(*text, file))
        SetRule(std::move(rule));
}

std::vector<ContentServer::Request> ContentServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t ContentServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                             [&](const Request& r) { return r.path == path; }));
}

void ContentServer::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace tools
