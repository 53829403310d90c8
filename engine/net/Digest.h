#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

// The hashes that say a file is the one its host or its list meant.
enum class DigestKind { Sha256, Md5 };

using DigestBytes = std::vector<uint8_t>;

// A hash over bytes fed in pieces (OpenSSL's EVP).
class RunningDigest {
  public:
    // An Unsupported error when OpenSSL cannot make the hash: out of memory,
    // or a configuration whose providers refuse it (MD5 under FIPS).
    static Result<RunningDigest> Start(DigestKind kind);
    ~RunningDigest();
    RunningDigest(RunningDigest&&) noexcept;
    RunningDigest& operator=(RunningDigest&&) noexcept;
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    void Update(const void* data, size_t size);
    // The digest of everything fed; the object is spent afterwards, and
    // feeding or finishing it again is a bug.
    DigestBytes Finish();

  private:
    struct Context;
    explicit RunningDigest(std::unique_ptr<Context> context);

    std::unique_ptr<Context> context_;
    bool finished_ = false;
};

// Feeds the first `length` bytes of the file at `path`, or says why they
// cannot be read.
Result<void> FeedFile(RunningDigest& digest, const std::string& path, uint64_t length);

// 64 hex digits (either case) as 32 bytes; nothing for any other text.
std::optional<DigestBytes> Sha256FromHex(std::string_view hex);
std::string ToHex(const DigestBytes& bytes);
// Standard base64 with its padding; nothing for any other text.
std::optional<DigestBytes> FromBase64(std::string_view text);

// The SHA-256 that a Repr-Digest field names ("sha-256=:BASE64:", among
// others separated by commas); nothing when it names none that can be read.
std::optional<DigestBytes> ReprDigestSha256(std::string_view field);
// The MD5 of a Content-MD5 field (base64 of 16 bytes).
std::optional<DigestBytes> ContentMd5(std::string_view field);

}  // namespace engine
