/*
 * Computes SHA-256 and MD5 digests piece by piece, and turns digests written as hex, base64 or
 * HTTP header fields into the same raw bytes, so that the two can be compared. A RunningDigest
 * goes from Start through any number of Update calls, FeedFile's among them, to a single Finish.
 * The text readers answer malformed input with nullopt instead of an error; the two field readers
 * share FromBase64 and then check the decoded size.
 */
#include "engine/net/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/PercentEncoding.h"

namespace engine {

namespace {

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Gives 0 to 63, or -1 for a character outside the alphabet. "=" counts as outside, so padding in
// the middle of a text makes FromBase64 refuse it.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

struct RunningDigest::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Result<RunningDigest> RunningDigest::Start(DigestKind kind) {
    auto context = std::make_unique<Context>();
    const EVP_MD* md = kind == DigestKind::Sha256 ? EVP_sha256() : EVP_md5();
    // EVP_MD_CTX_new gives null when memory runs out, so the context is tested before it is
    // initialized.
    if (!context->ctx || EVP_DigestInit_ex(context->ctx.get(), md, nullptr) != 1)
        return Error{ErrorKind::Unsupported, "cannot start a digest: OpenSSL refused"};
    return RunningDigest(std::move(context));
}

RunningDigest::RunningDigest(std::unique_ptr<Context> context) : context_(std::move(context)) {}

// Defaulted here, not in the header, because unique_ptr needs the complete Context to destroy it.
RunningDigest::~RunningDigest() = default;
RunningDigest::RunningDigest(RunningDigest&&) noexcept = default;
RunningDigest& RunningDigest::operator=(RunningDigest&&) noexcept = default;

void RunningDigest::Update(const void* data, size_t size) {
    // A moved-from digest has a null context_, so this also catches feeding one.
    ENGINE_ASSERT(context_ && !finished_, "a digest was fed after it was finished");
    EVP_DigestUpdate(context_->ctx.get(), data, size);
}

DigestBytes RunningDigest::Finish() {
    ENGINE_ASSERT(context_ && !finished_, "a digest was finished twice");
    finished_ = true;
    // Sized for the largest digest OpenSSL makes, then cut to the length it reports: 32 bytes for
    // SHA-256, 16 for MD5.
    DigestBytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx.get(), out.data(), &length);
    out.resize(length);
    return out;
}

// Bytes past `length` are left unread. After a failure the digest has already taken in what was
// read before it, so a retry needs a fresh one.
Result<void> FeedFile(RunningDigest& digest, const std::string& path, uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error{ErrorKind::Io, "cannot read " + path + ": " + std::strerror(errno)};
    std::vector<char> buffer(1 << 20);
    uint64_t left = length;
    while (left > 0) {
        // A read may return less than asked for; `left` falls by what really came, and the cap
        // keeps the last read from going past `length`.
        const ssize_t n = ::read(fd, buffer.data(), std::min<uint64_t>(left, buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file before `length` is BadData, a failed read is Io. The message is built
            // before the close, which could overwrite errno.
            Error error{n == 0 ? ErrorKind::BadData : ErrorKind::Io,
                        "cannot read " + path + ": " +
                            (n == 0 ? std::string("it is shorter than expected")
                                    : std::string(std::strerror(errno)))};
            ::close(fd);
            return error;
        }
        digest.Update(buffer.data(), static_cast<size_t>(n));
        left -= static_cast<uint64_t>(n);
    }
    ::close(fd);
    return Ok();
}

std::optional<DigestBytes> Sha256FromHex(std::string_view hex) {
    // Fixing the size first also keeps hex[i + 1] below in range.
    if (hex.size() != 64)
        return std::nullopt;
    DigestBytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a7" gives 10 * 16 + 7 = 167.
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

std::string ToHex(const DigestBytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<DigestBytes> FromBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // Counts at most two "="; a third stays in the part decoded below and is refused there.
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=')
        ++padding;
    DigestBytes out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const int v = Base64Value(text[i]);
        if (v < 0)
            return std::nullopt;
        // Four characters of 6 bits fill three bytes: "TWFu" is 19, 22, 5, 46, which makes
        // 0x4D616E, the bytes of "Man".
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // A padded last group carries spare low bits, which the shifts drop: three characters hold 18
    // bits for two bytes, two hold 12 bits for one. "TWE=" gives 77 and 97, "Ma".
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    } else if (count == 2) {
        out.push_back(static_cast<uint8_t>(bits >> 4));
    } else if (count != 0) {
        return std::nullopt;
    }
    return out;
}

// The first sha-256 member that decodes to 32 bytes wins; an unreadable one is passed over, so a
// later one can still count.
std::optional<DigestBytes> ReprDigestSha256(std::string_view field) {
    while (!field.empty()) {
        const size_t comma = field.find(',');
        const std::string_view member = TrimSpaces(field.substr(0, comma));
        // The field moves on before any check, since each `continue` below relies on it. Without a
        // further comma it becomes empty, which ends the loop.
        field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
        const size_t equals = member.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string key(TrimSpaces(member.substr(0, equals)));
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string_view value = TrimSpaces(member.substr(equals + 1));
        // The size check keeps a lone ":" from serving as both the opening and the closing colon.
        if (key != "sha-256" || value.size() < 2 || value.front() != ':' || value.back() != ':')
            continue;
        auto bytes = FromBase64(value.substr(1, value.size() - 2));
        if (bytes && bytes->size() == 32)
            return bytes;
    }
    return std::nullopt;
}

std::optional<DigestBytes> ContentMd5(std::string_view field) {
    auto bytes = FromBase64(TrimSpaces(field));
    // Valid base64 of another length is no MD5, so the decoded size decides.
    if (!bytes || bytes->size() != 16)
        return std::nullopt;
    return bytes;
}

}  // namespace engine
