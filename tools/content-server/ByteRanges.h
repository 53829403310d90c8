#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Which part of a file an answer sends, as the request's Range and If-Range
// headers ask.
struct ByteRangeChoice {
    enum class Kind {
        Whole,          // 200 with the whole file
        Part,           // 206 with [first, first + length)
        Unsatisfiable,  // 416: the range starts at or past the end
    };
    Kind kind = Kind::Whole;
    uint64_t first = 0;
    uint64_t length = 0;
};

// The validators of one version of a file.
struct FileValidators {
    std::string entityTag;     // strong, quoted
    std::string lastModified;  // an HTTP date
};

// Chooses the answer for `range` (the Range header, empty when absent) and
// `ifRange` (the If-Range header) against a file of `size` bytes. A range
// that cannot be read, several ranges, or an If-Range that does not match
// the file's validators ask for the whole file.
ByteRangeChoice ChooseByteRange(std::string_view range, std::string_view ifRange,
                                const FileValidators& current, uint64_t size);

// "bytes FIRST-LAST/SIZE" for a part, "bytes */SIZE" for an unsatisfiable range.
std::string ContentRange(const ByteRangeChoice& choice, uint64_t size);

// A file's time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(int64_t secondsSinceEpoch);

}  // namespace tools
