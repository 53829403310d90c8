#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"
#include "engine/storage/FileDescriptor.h"

namespace engine {

// Reads a text file line by line, a chunk at a time.
//
// Lines end at "\n", "\r" or "\r\n"; the line break is not part of the line.
// A last line without a break counts, and a break at the very end does not
// open an empty line after it. The text is UTF-8 unless a byte-order mark at
// the start says otherwise: a UTF-8 mark is skipped, a UTF-16 (LE or BE) mark
// makes the reader decode UTF-16 and hand out UTF-8. UTF-8 bytes are passed
// on as they are; in UTF-16 text an unpaired surrogate becomes U+FFFD.
class TextLineReader {
  public:
    // Bytes read from the file at a time.
    static constexpr size_t kReadChunk = 64 * 1024;

    // Opens the file; NotFound when it is not there, Io when it cannot be
    // opened or is a folder.
    static Result<TextLineReader> Open(const std::string& path);

    // Reads `bytes` as the contents of a file named `name` (for messages).
    // The bytes must outlive the reader; nothing is read from the disk.
    static TextLineReader FromMemory(std::string_view bytes, std::string name);

    // The next line, without its break; false at the end of the file or
    // when a read failed, which error() then holds. A line cut short by the
    // failure is not handed out, and every later call is false.
    bool ReadLine(std::string& line);
    const std::optional<Error>& error() const { return error_; }

  private:
    enum class Encoding { Unknown, Utf8, Utf16Le, Utf16Be };

    // Decodes the next chunk into text_; false at the end of the file.
    bool Fill();
    // The bytes read into raw_ from offset on; 0 at the end of the file and
    // on a failure, which sets error_.
    size_t ReadChunk(size_t offset);
    void DecodeUtf16(size_t begin, size_t end);
    void PushUnit(char16_t unit);
    void AppendUtf8(char32_t codePoint);

    TextLineReader() = default;

    std::string path_;
    FileDescriptor fd_;
    // Set when the text comes from memory instead of fd_.
    std::optional<std::string_view> memory_;
    size_t memoryPos_ = 0;
    Encoding encoding_ = Encoding::Unknown;
    std::vector<uint8_t> raw_;
    std::string text_;  // decoded UTF-8 not yet handed out from pos_ on
    size_t pos_ = 0;
    bool pendingCr_ = false;  // the last line ended at "\r": skip a "\n" next
    bool atEnd_ = false;
    std::optional<Error> error_;
    int carryByte_ = -1;          // first byte of a UTF-16 unit split across chunks
    char16_t highSurrogate_ = 0;  // waiting for its low half
};

}  // namespace engine
