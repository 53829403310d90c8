/*
 * Splits a file or a block of memory into lines of UTF-8 text, decoding UTF-16 when a byte-order
 * mark announces it. ReadLine takes lines out of text_ and calls Fill once that is used up; Fill
 * gets raw bytes from ReadChunk and turns them into text, for UTF-16 through DecodeUtf16, PushUnit
 * and AppendUtf8. A line ending, a unit or a surrogate pair may be split between two chunks, so
 * pendingCr_, carryByte_ and highSurrogate_ carry the open half over.
 */
#include "engine/storage/TextLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace engine {

namespace {

Error IoFailure(std::string_view action, const std::string& path, int err) {
    return Error{
        err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io,
        std::string(action) + " \"" + path + "\": " + std::generic_category().message(err)};
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

Result<TextLineReader> TextLineReader::Open(const std::string& path) {
    TextLineReader reader;
    reader.path_ = path;
    reader.fd_ = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader.fd_)
        return IoFailure("cannot open", path, errno);
    struct stat st;
    if (::fstat(reader.fd_.get(), &st) != 0)
        return IoFailure("cannot open", path, errno);
    // Opening a folder for reading succeeds, and the failure would otherwise show only at the
    // first read.
    if (S_ISDIR(st.st_mode))
        return IoFailure("cannot open", path, EISDIR);
    return reader;
}

TextLineReader TextLineReader::FromMemory(std::string_view bytes, std::string name) {
    TextLineReader reader;
    reader.path_ = std::move(name);
    // Setting memory_ is what makes ReadChunk copy from here instead of reading the descriptor;
    // the name serves as the path.
    reader.memory_ = bytes;
    return reader;
}

// Gives the next line without its ending, which may be "\n", "\r" or "\r\n". "a\r\nb" gives "a"
// and "b"; "a\n" gives only "a", with no empty line after it. False means the end or an error, and
// error_ tells which; a line cut short by an error is discarded.
bool TextLineReader::ReadLine(std::string& line) {
    line.clear();
    bool started = false;
    for (;;) {
        if (pos_ == text_.size() && !Fill()) {
            if (error_)
                line.clear();
            return started && !error_;
        }
        if (pendingCr_) {
            // The "\r" already ended its line, so a "\n" right after it belongs to the same
            // ending. The flag outlives the call because that "\n" may open the next chunk.
            pendingCr_ = false;
            if (text_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        // Searching bytes is enough: in UTF-8 neither character occurs inside a longer sequence.
        size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string::npos) {
            // The line goes on in the next chunk (or ends with the file).
            line.append(text_, pos_);
            pos_ = text_.size();
            started = true;
            continue;
        }
        line.append(text_, pos_, end - pos_);
        pendingCr_ = text_[end] == '\r';
        pos_ = end + 1;
        return true;
    }
}

// Fills raw_ from offset on and keeps the bytes before it. 0 means the end or, with error_ set, a
// failed read.
size_t TextLineReader::ReadChunk(size_t offset) {
    if (memory_) {
        const size_t n = std::min(raw_.size() - offset, memory_->size() - memoryPos_);
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n > 0)
            std::memcpy(raw_.data() + offset, memory_->data() + memoryPos_, n);
        memoryPos_ += n;
        return n;
    }
    for (;;) {
        ssize_t n = ::read(fd_.get(), raw_.data() + offset, raw_.size() - offset);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR) {
            error_ = IoFailure("cannot read", path_, errno);
            return 0;
        }
    }
}

// Replaces text_, so it may be called only once pos_ has reached its end. True means that text_
// holds at least one byte.
bool TextLineReader::Fill() {
    text_.clear();
    pos_ = 0;
    // Text in memory needs no buffer larger than itself (at least the
    // byte-order mark's three bytes).
    raw_.resize(memory_ ? std::clamp<size_t>(memory_->size() - memoryPos_, 3, kReadChunk)
                        : kReadChunk);
    // A chunk can yield no text, for instance when it holds just the byte-order mark or half a
    // UTF-16 unit, so reading goes on until there is some.
    while (text_.empty()) {
        if (atEnd_ || error_)
            return false;
        size_t begin = 0;
        size_t end = ReadChunk(0);
        if (encoding_ == Encoding::Unknown) {
            // A byte-order mark needs up to three bytes; reads may come short.
            while (end < 3 && end > 0 && !error_) {
                size_t more = ReadChunk(end);
                if (more == 0)
                    break;
                end += more;
            }
        }
        if (error_) {
            text_.clear();
            return false;
        }
        if (encoding_ == Encoding::Unknown) {
            // Decided once, on the first chunk; input without a mark is taken as UTF-8.
            encoding_ = Encoding::Utf8;
            if (end >= 3 && raw_[0] == 0xEF && raw_[1] == 0xBB && raw_[2] == 0xBF) {
                begin = 3;
            } else if (end >= 2 && raw_[0] == 0xFF && raw_[1] == 0xFE) {
                encoding_ = Encoding::Utf16Le;
                begin = 2;
            } else if (end >= 2 && raw_[0] == 0xFE && raw_[1] == 0xFF) {
                encoding_ = Encoding::Utf16Be;
                begin = 2;
            }
        }
        if (end == 0) {
            // The loop condition is tested again after this: a replacement character just added is
            // still returned as text, and the next call then reports the end.
            atEnd_ = true;
            // Half a unit or half a pair at the end of the file.
            if (carryByte_ >= 0 || highSurrogate_ != 0)
                AppendUtf8(kReplacement);
            carryByte_ = -1;
            highSurrogate_ = 0;
            continue;
        }
        if (encoding_ == Encoding::Utf8) {
            // UTF-8 input is passed on unchecked, invalid bytes included.
            text_.append(reinterpret_cast<const char*>(raw_.data()) + begin, end - begin);
        } else {
            DecodeUtf16(begin, end);
        }
    }
    return true;
}

void TextLineReader::DecodeUtf16(size_t begin, size_t end) {
    const bool little = encoding_ == Encoding::Utf16Le;
    auto unit = [little](uint8_t first, uint8_t second) {
        // The bytes 41 00 in little-endian order and 00 41 in big-endian order both give 0x0041.
        return static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    size_t i = begin;
    if (carryByte_ >= 0 && i < end) {
        PushUnit(unit(static_cast<uint8_t>(carryByte_), raw_[i]));
        carryByte_ = -1;
        ++i;
    }
    // From the three bytes 41 00 42 this pushes one unit and leaves 42 in carryByte_ for the next
    // chunk.
    for (; i + 1 < end; i += 2)
        PushUnit(unit(raw_[i], raw_[i + 1]));
    if (i < end)
        carryByte_ = raw_[i];
}

void TextLineReader::PushUnit(char16_t unit) {
    const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF;
    const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
    if (highSurrogate_ != 0) {
        char16_t high = highSurrogate_;
        // Cleared first, so that a unit which does not complete the pair is handled below in its
        // own right: D83D 0041 gives U+FFFD and then "A".
        highSurrogate_ = 0;
        if (isLow) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The highest pair gives
            // 0x10FFFF, so four bytes suffice in AppendUtf8.
            AppendUtf8(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
            return;
        }
        AppendUtf8(kReplacement);
    }
    if (isHigh) {
        highSurrogate_ = unit;
    } else if (isLow) {
        AppendUtf8(kReplacement);
    } else {
        AppendUtf8(unit);
    }
}

void TextLineReader::AppendUtf8(char32_t c) {
    if (c < 0x80) {
        text_ += static_cast<char>(c);
    } else if (c < 0x800) {
        text_ += static_cast<char>(0xC0 | (c >> 6));
        text_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: its top 4 bits, then twice 6 bits.
        text_ += static_cast<char>(0xE0 | (c >> 12));
        text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text_ += static_cast<char>(0xF0 | (c >> 18));
        text_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text_ += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace engine
