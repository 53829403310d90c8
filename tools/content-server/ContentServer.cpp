#include "tools/content-server/ContentServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/content-server/ByteRanges.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// The text with control characters escaped, so that a request log line
// stays one line whatever the request held.
std::string OneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Connections served at once, each by its own thread.
constexpr size_t kWorkers = 128;
// Connections the kernel holds until the server takes them.
constexpr int kListenQueue = 1024;
// How long one read of a request may wait for the next bytes.
constexpr int kReadTimeoutSeconds = 2;

// Reads the file into memory in binary mode, so no bytes are translated. A folder, a missing file
// and one that cannot be opened all give nothing.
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

// "sha-256=:BASE64:", the Repr-Digest of the whole file open at `fd`;
// empty when it cannot be read.
std::string ReprDigestOf(int fd) {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
        at += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return "sha-256=:" + std::string(reinterpret_cast<char*>(text), static_cast<size_t>(written)) +
           ":";
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, since an empty text is found at every position.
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
    // The extension is compared as written, case included, so ".PNG" falls through to the
    // octet-stream type.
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
    // The loop also runs when `start` equals the size, so an empty path or a trailing slash yields
    // an empty piece and is refused. "a/b" gives "a" at 0 and "b" at 2, then `start` is 4 and the
    // loop ends.
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string_view::npos)
            slash = rel.size();
        std::string_view piece = rel.substr(start, slash - start);
        // The length 2 is given because the second character is a NUL, which would otherwise end
        // the literal. A NUL inside a name would cut the path short when it reaches open().
        if (piece.empty() || piece == "." || piece == ".." ||
            piece.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return std::nullopt;
        }
        out /= std::string(piece);
        start = slash + 1;
    }
    return out;
}

// A content file opened for one answer, with the validators of the version
// that was opened.
struct FileHandle {
    // Owns the descriptor and closes it once. Copying is forbidden because two owners would close
    // the same number twice; answers share the handle through a shared_ptr instead.
    explicit FileHandle(int f) : fd(f) {}
    ~FileHandle() { ::close(fd); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd;
};

struct OpenedFile {
    std::shared_ptr<FileHandle> handle;
    uint64_t size = 0;
    FileValidators validators;

    static std::optional<OpenedFile> Open(const fs::path& path) {
        const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (raw < 0)
            return std::nullopt;
        OpenedFile f;
        // The handle takes the descriptor before any check, so the early returns below close it.
        f.handle = std::make_shared<FileHandle>(raw);
        struct stat st {};
        // The open descriptor is examined, not the path. If another file is renamed over the path
        // meanwhile, size, validators and bytes still belong to the same file.
        if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        f.size = static_cast<uint64_t>(st.st_size);
        // A new inode, length or time is a new version of the file.
        char tag[96];
        // The nanoseconds are padded to nine digits so that they cannot run together with the
        // seconds: 1 s and 0x10 ns give "1000000010", while 0x10 s and 0 ns give "10000000000".
        std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx%09llx\"",
                      static_cast<unsigned long long>(st.st_ino),
                      static_cast<unsigned long long>(st.st_size),
                      static_cast<unsigned long long>(st.st_mtim.tv_sec),
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec));
        f.validators.entityTag = tag;
        f.validators.lastModified = HttpDate(st.st_mtim.tv_sec);
        return f;
    }
};

// What one answer sends, before faults change it: a text from memory, or a
// part of a file streamed from the disk.
struct Reply {
    // The defaults form a complete 404 answer, so Answer can return an untouched Reply wherever it
    // finds nothing to serve.
    int status = 404;
    std::string type = "text/plain; charset=utf-8";
    std::string text = "not found\n";
    std::multimap<std::string, std::string> headers;
    std::shared_ptr<OpenedFile> file;
    uint64_t first = 0;  // the file's bytes [first, first + length)
    uint64_t length = 0;
};

// Whether an If-None-Match header names `entityTag` (or is "*"): a list of
// tags, weak ones compared by their value.
bool NoneMatch(std::string_view header, const std::string& entityTag) {
    auto bare = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
    while (!header.empty()) {
        const size_t comma = header.find(',');
        std::string_view tag = header.substr(0, comma);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t'))
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        if (tag == "*" || (!tag.empty() && bare(tag) == bare(entityTag)))
            return true;
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    }
    return false;
}

// Whether a conditional GET names the version that is served: If-None-Match
// by any of its tags, or else If-Modified-Since by the date as it stands.
bool NotModified(const httplib::Request& req, const FileValidators& current) {
    const std::string noneMatch = req.get_header_value("If-None-Match");
    if (!noneMatch.empty())
        return NoneMatch(noneMatch, current.entityTag);
    const std::string since = req.get_header_value("If-Modified-Since");
    return !since.empty() && since == current.lastModified;
}

// The body of a reply, read piece by piece while it is sent.
class BodySource {
  public:
    explicit BodySource(Reply reply) : reply_(std::move(reply)) {}
    const std::string& type() const { return reply_.type; }

    // `n` bytes from `offset` of the body; null when the file cannot be read.
    const char* Read(size_t offset, size_t n) {
        if (!reply_.file)
            return reply_.text.data() + offset;
        buffer_.resize(n);
        size_t got = 0;
        while (got < n) {
            // pread takes its position as an argument, so nothing depends on the descriptor's own
            // offset. It may return less than asked, hence the loop; with first 700 and offset 100
            // it starts at byte 800 of the file.
            const ssize_t r = ::pread(reply_.file->handle->fd, buffer_.data() + got, n - got,
                                      static_cast<off_t>(reply_.first + offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            // Zero means the file ended early, for instance because it was shortened after it was
            // opened. The announced length can no longer be met, so the answer is given up.
            if (r <= 0)
                return nullptr;
            got += static_cast<size_t>(r);
        }
        return buffer_.data();
    }

  private:
    Reply reply_;
    std::vector<char> buffer_;
};

}  // namespace

struct ContentServer::Impl {
    explicit Impl(ContentServerOptions o) : options(std::move(o)) {}

    ContentServerOptions options;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    bool started = false;
    int listening = -1;  // the listening socket, owned by the server
    std::atomic<bool> workersReady{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // Per path, the rules in the order they apply.
    std::map<std::string, std::deque<FaultRule>, std::less<>> rules;
    std::vector<Request> requests;
    // Paths whose held answers may go on.
    std::set<std::string, std::less<>> released;
    // The Repr-Digest of each version of a file served so far, by its tag.
    std::map<std::string, std::string> digests;

    std::string DigestOf(const OpenedFile& file) {
        {
            std::lock_guard lock(mutex);
            auto it = digests.find(file.validators.entityTag);
            if (it != digests.end())
                return it->second;
        }
        std::string digest = ReprDigestOf(file.handle->fd);
        std::lock_guard lock(mutex);
        digests[file.validators.entityTag] = digest;
        return digest;
    }

    // Waits until the answers of `path` are released; false when the server
    // stops first.
    bool WaitReleased(const std::string& path) {
        std::unique_lock lock(mutex);
        // The condition is tested under the mutex before sleeping, so a Release that came before
        // the answer reached this point is not missed. There is no time limit.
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
        if (it == rules.end()) {
            it = std::find_if(rules.begin(), rules.end(), [&](const auto& r) {
                return r.first.find('*') != std::string::npos &&
                       FaultRule::PathMatches(r.first, path);
            });
        }
        if (it == rules.end() || it->second.empty())
            return std::nullopt;
        FaultRule& first = it->second.front();
        FaultRule rule = first;
        if (first.times > 0 && --first.times == 0) {
            it->second.pop_front();
            if (it->second.empty())
                rules.erase(it);
        }
        return rule;
    }

    // Requests are listed when they arrive, so one that waits still counts;
    // the log line follows with the status once it is answered.
    size_t Arrive(const httplib::Request& req) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        r.range = req.get_header_value("Range");
        r.ifRange = req.get_header_value("If-Range");
        r.ifNoneMatch = req.get_header_value("If-None-Match");
        r.ifModifiedSince = req.get_header_value("If-Modified-Since");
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
            line = OneLine(r.method + " " + r.path + " " + (r.query.empty() ? "-" : r.query)) +
                   " " + std::to_string(status);
        }
        if (options.logLine)
            options.logLine(line);
    }

    std::string BaseUrl() const {
        const std::string host =
            options.bind == "0.0.0.0" || options.bind.empty() ? "127.0.0.1" : options.bind;
        return "http://" + host + ":" + std::to_string(port);
    }

    // The answer without faults. A content file is answered in whole or in
    // the part that the request's Range asks for, unless `rule` changes the
    // status or the body, or says to ignore ranges.
    Reply Answer(const httplib::Request& req, const std::optional<FaultRule>& rule) {
        Reply reply;
        const fs::path root(options.root);
        if (req.path == "/service/version.aspx" || req.path == "/service/list.aspx") {
            const std::string id = req.get_param_value("appid");
            if (!IsAppId(id))
                return reply;
            const char* file = req.path == "/service/version.aspx" ? "version.json" : "list.json";
            if (auto text = ReadFile(root / "service" / id / file)) {
                reply.status = 200;
                reply.text = ReplaceAll(*text, "${HOST}", BaseUrl());
                reply.type = "application/json; charset=utf-8";
            }
        } else if (req.path.rfind("/content/", 0) == 0) {
            auto rel = SafeRelative(std::string_view(req.path).substr(9));
            if (!rel)
                return reply;
            const fs::path file = root / "content" / *rel;
            auto opened = OpenedFile::Open(file);
            if (!opened)
                return reply;
            reply.status = 200;
            reply.text.clear();
            reply.type = ContentType(file);
            reply.headers.emplace("ETag", opened->validators.entityTag);
            reply.headers.emplace("Last-Modified", opened->validators.lastModified);
            // The digest of the whole file, whatever part is sent.
            if (std::string digest = DigestOf(*opened); !digest.empty())
                reply.headers.emplace("Repr-Digest", digest);
            const uint64_t size = opened->size;
            ByteRangeChoice choice{ByteRangeChoice::Kind::Whole, 0, size};
            const bool ranges =
                !rule || (!rule->ignoreRanges && !rule->status && !rule->body && !rule->emptyBody);
            if (ranges && NotModified(req, opened->validators)) {
                reply.status = 304;
                reply.text.clear();
                return reply;
            }
            if (ranges) {
                reply.headers.emplace("Accept-Ranges", "bytes");
                choice =
                    ChooseByteRange(req.get_header_value("Range"), req.get_header_value("If-Range"),
                                    opened->validators, size);
            }
            switch (choice.kind) {
                case ByteRangeChoice::Kind::Whole:
                    break;
                case ByteRangeChoice::Kind::Part:
                    reply.status = 206;
                    reply.headers.emplace("Content-Range", ContentRange(choice, size));
                    break;
                case ByteRangeChoice::Kind::Unsatisfiable:
                    reply.status = 416;
                    reply.headers.emplace("Content-Range", ContentRange(choice, size));
                    reply.text = "range not satisfiable\n";
                    reply.type = "text/plain; charset=utf-8";
                    return reply;
            }
            reply.file = std::make_shared<OpenedFile>(std::move(*opened));
            reply.first = choice.first;
            reply.length = choice.length;
        }
        return reply;
    }

    void AddSent(size_t id, size_t n) {
        std::lock_guard lock(mutex);
        if (id < requests.size())
            requests[id].bytesSent += n;
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        // cpp-httplib would cut the body to the request's ranges itself, even
        // under a 200 or past the end; this server answers ranges on its own.
        const_cast<httplib::Request&>(req).ranges.clear();
        const size_t id = Arrive(req);
        const std::optional<FaultRule> rule = TakeRule(req.path);
        Reply reply = Answer(req, rule);

        if (rule) {
            if (rule->delay.count() > 0 && WaitStopping(rule->delay)) {
                Answered(id, 503);
                res.status = 503;
                return;
            }
            if (rule->body) {
                reply.file.reset();
                reply.text = *rule->body;
                reply.status = 200;
                reply.headers.erase("Repr-Digest");
            }
            if (rule->emptyBody) {
                reply.file.reset();
                reply.text.clear();
                reply.headers.erase("Repr-Digest");
            }
            if (rule->status)
                reply.status = *rule->status;
            for (const auto& [name, value] : rule->headers) {
                reply.headers.erase(name);
                reply.headers.emplace(name, value);
            }
        }
        Answered(id, reply.status);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);

        const uint64_t bodySize = reply.file ? reply.length : reply.text.size();
        const bool shaped = rule && (rule->dropAfterBytes || rule->extraContentLength > 0 ||
                                     rule->bytesPerSecond > 0 || rule->pauseAfterBytes);
        if (!shaped && !reply.file) {
            AddSent(id, reply.text.size());
            res.set_content(reply.text, reply.type);
            return;
        }
        const size_t sendable = shaped && rule->dropAfterBytes
                                    ? std::min<uint64_t>(*rule->dropAfterBytes, bodySize)
                                    : bodySize;
        const size_t announced = bodySize + (shaped ? rule->extraContentLength : 0);
        if (announced == 0) {
            res.set_content("", reply.type);
            return;
        }
        const size_t bytesPerSecond = shaped ? rule->bytesPerSecond : 0;
        // A slow answer goes out in pieces of about 1/20 second each.
        const size_t piece =
            bytesPerSecond > 0 ? std::max<size_t>(1, bytesPerSecond / 20) : 256 * 1024;
        const auto pause =
            bytesPerSecond > 0
                ? std::chrono::milliseconds(std::max<size_t>(1, piece * 1000 / bytesPerSecond))
                : std::chrono::milliseconds(0);
        // No piece crosses the held offset, so the client sees exactly the
        // bytes before it.
        const size_t holdAt = shaped && rule->pauseAfterBytes ? *rule->pauseAfterBytes : sendable;
        auto body = std::make_shared<BodySource>(std::move(reply));
        res.set_content_provider(announced, body->type(),
                                 [this, id, body, sendable, piece, pause, holdAt, path = req.path](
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
                                     const char* data = body->Read(offset, n);
                                     if (!data)
                                         return false;
                                     // Counted before the write: a client that
                                     // has the bytes finds them counted.
                                     AddSent(id, n);
                                     return sink.write(data, n);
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
    // Every path, also one whose decoded form holds a line break (which
    // "." would not match).
    const std::string every = R"([\s\S]*)";
    d.server.Get(every, handler);
    // cpp-httplib answers a Range header that it cannot parse with a bare
    // 416 before any handler runs; HTTP says to ignore such a header, so the
    // request gets the server's own answer (the whole file). A 416 of the
    // server's own always names the file's size in Content-Range.
    d.server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&d](const httplib::Request& req, httplib::Response& res) {
            using Handled = httplib::Server::HandlerResponse;
            if (res.status != 416 || res.has_header("Content-Range") || req.method != "GET")
                return Handled::Unhandled;
            res = httplib::Response{};
            d.Handle(req, res);
            return Handled::Handled;
        }));
    d.server.Post(every, refuse);
    d.server.Put(every, refuse);
    d.server.Patch(every, refuse);
    d.server.Delete(every, refuse);
    // Short keep-alive waits, so a stop does not wait long for idle clients.
    d.server.set_keep_alive_timeout(1);
    // A reply's headers and body go out as separate writes: with Nagle's
    // rule the body waits for the client's delayed acknowledgement (40 ms)
    // on every request after a connection's first, as no production server
    // makes it wait. Accepted sockets inherit this from the listening one.
    d.server.set_tcp_nodelay(true);
    // A client that sends its request a byte at a time holds a worker until
    // the request is whole or a read waits too long; with this many workers
    // dozens of such clients still leave room for everyone else.
    d.server.set_read_timeout(std::chrono::seconds(kReadTimeoutSeconds));
    // The workers are made when listening begins, after the server says it
    // runs: Start waits for them too, so a first request is not left queued.
    d.server.new_task_queue = [&d] {
        auto* pool = new httplib::ThreadPool(kWorkers);
        d.workersReady = true;
        return pool;
    };
    // cpp-httplib listens with a queue of 5 connections; past that the
    // kernel drops new ones, which retry a second later. The listening
    // socket is kept here so that its queue can be made long enough.
    d.server.set_socket_options([&d](int sock) {
        httplib::default_socket_options(sock);
        d.listening = sock;
    });

    if (d.options.port == 0) {
        d.port = d.server.bind_to_any_port(d.options.bind);
    } else {
        d.port = d.server.bind_to_port(d.options.bind, d.options.port) ? d.options.port : -1;
    }
    if (d.port <= 0) {
        throw std::runtime_error("the content server cannot bind to " + d.options.bind + ":" +
                                 std::to_string(d.options.port));
    }
    if (d.listening < 0 || ::listen(d.listening, kListenQueue) != 0) {
        throw std::runtime_error("the content server cannot lengthen its connection queue: " +
                                 std::string(std::strerror(errno)));
    }
    d.workersReady = false;
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    d.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!d.server.is_running() || !d.workersReady) {
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            throw std::runtime_error("the content server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Can be called repeatedly, and before Start: without a running server it returns at once. After
// the join no handler runs any more, so the destructor can free the state they use.
void ContentServer::Stop() {
    Impl& d = *impl_;
    if (!d.started)
        return;
    {
        std::lock_guard lock(d.mutex);
        // The waiting answers must be woken before the join. One that is held has no time limit,
        // so the server's thread would wait for it forever.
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
    impl_->rules[path] = {std::move(rule)};
}

void ContentServer::AddRule(FaultRule rule) {
    std::lock_guard lock(impl_->mutex);
    std::string path = rule.path;
    impl_->released.erase(path);
    impl_->rules[path].push_back(std::move(rule));
}

// The path stays released, so a request that arrives later passes its hold too, until SetRule for
// that path or ClearRules takes the release back.
void ContentServer::Release(std::string_view path) {
    std::lock_guard lock(impl_->mutex);
    impl_->released.emplace(path);
    impl_->changed.notify_all();
}

// Answers already under way work on their own copy of the rule and are not changed. One that is
// held still waits for Release or Stop.
void ContentServer::ClearRules() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
    impl_->released.clear();
}

void ContentServer::LoadRules(const std::string& file) {
    auto text = ReadFile(file);
    if (!text)
        throw std::runtime_error("cannot read the rules file " + file);
    // The file's first rule of a path replaces the path's rules; the others
    // follow it.
    std::set<std::string> seen;
    for (auto& rule : FaultRule::ParseList(*text, file)) {
        if (seen.insert(rule.path).second) {
            SetRule(std::move(rule));
        } else {
            AddRule(std::move(rule));
        }
    }
}

// Gives a copy made under the mutex, so the caller can walk through it while new requests arrive.
std::vector<ContentServer::Request> ContentServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// Compares the exact path without the query, and includes requests that are still waiting for
// their answer.
size_t ContentServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                             [&](const Request& r) { return r.path == path; }));
}

// Sums body bytes over all listed requests for the path, so a download resumed in two parts of 300
// and 700 counts 1000. Headers are not included.
uint64_t ContentServer::BytesSent(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    uint64_t sent = 0;
    for (const auto& r : impl_->requests) {
        if (r.path == path)
            sent += r.bytesSent;
    }
    return sent;
}

// Counts and byte sums start again from zero; rules and releases stay.
void ContentServer::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace tools
