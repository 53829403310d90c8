/*
 * Hashes bytes to lower-case SHA-256 hex through FFmpeg's libavutil. A file goes through in
 * blocks, so its size does not decide the memory used, while a text goes through in one step; both
 * end in the same hex conversion.
 */
#include "tools/content-pack/Digest.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace tools::pack {

namespace {

struct ShaFree {
    void operator()(AVSHA* s) const { av_free(s); }
};

class Sha256 {
  public:
    Sha256() : sha_(av_sha_alloc()) {
        if (!sha_ || av_sha_init(sha_.get(), 256) < 0)
            throw std::runtime_error("cannot start a SHA-256");
    }
    void Add(const void* data, size_t size) {
        av_sha_update(sha_.get(), static_cast<const uint8_t*>(data), size);
    }
    // Finishes the hash, so call it once, after the last Add. A byte such as 0xA7 becomes "a7":
    // its high half 10 picks 'a', its low half 7 picks '7'.
    std::string Hex() {
        uint8_t digest[32];
        av_sha_final(sha_.get(), digest);
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (uint8_t b : digest) {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
        return out;
    }

  private:
    std::unique_ptr<AVSHA, ShaFree> sha_;
};

}  // namespace

std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    Sha256 sha;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last block is usually short and sets the fail bit, yet its bytes still count.
        if (in.gcount() > 0)
            sha.Add(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return sha.Hex();
}

std::string TextSha256(std::string_view text) {
    Sha256 sha;
    sha.Add(text.data(), text.size());
    return sha.Hex();
}

}  // namespace tools::pack
