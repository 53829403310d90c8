/*
 * Turns a request's range headers into one decision: the whole file, one part of it, or a refusal.
 * ChooseByteRange reads both headers against the file's size and validators, and its result is
 * what ContentRange prints for a 206 or 416 answer. HttpDate produces the date text that If-Range
 * is compared with, so both sides must keep the same format. No state is kept between calls.
 */
#include "tools/content-server/ByteRanges.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>

namespace tools {

namespace {

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Digits only, no sign; nothing for an empty or overlong text.
std::optional<uint64_t> Digits(std::string_view s) {
    uint64_t value = 0;
    if (s.empty())
        return std::nullopt;
    // Characters left over, as in "12x", stop the parse before the end, and a number above 64 bits
    // sets `ec`; both count as unreadable.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// If-Range holds an entity tag, compared strongly (a weak tag never
// matches), or a date, which must equal the file's Last-Modified exactly.
bool IfRangeMatches(std::string_view ifRange, const FileValidators& current) {
    ifRange = TrimSpaces(ifRange);
    if (ifRange.starts_with("W/"))
        return false;
    if (ifRange.starts_with("\""))
        return !current.entityTag.empty() && ifRange == current.entityTag;
    return !current.lastModified.empty() && ifRange == current.lastModified;
}

}  // namespace

ByteRangeChoice ChooseByteRange(std::string_view range, std::string_view ifRange,
                                const FileValidators& current, uint64_t size) {
    using Kind = ByteRangeChoice::Kind;
    const ByteRangeChoice whole{Kind::Whole, 0, size};
    range = TrimSpaces(range);
    if (range.empty())
        return whole;
    // A file that changed since the client's first part must go out whole, or the client would
    // join bytes of two versions.
    if (!ifRange.empty() && !IfRangeMatches(ifRange, current))
        return whole;
    if (!range.starts_with("bytes="))
        return whole;
    std::string_view bytes = TrimSpaces(range.substr(6));
    const size_t dash = bytes.find('-');
    if (bytes.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return whole;
    const std::string_view firstText = TrimSpaces(bytes.substr(0, dash));
    const std::string_view lastText = TrimSpaces(bytes.substr(dash + 1));
    if (firstText.empty()) {
        // "-N": the last N bytes.
        const auto suffix = Digits(lastText);
        if (!suffix)
            return whole;
        if (*suffix == 0 || size == 0)
            return {Kind::Unsatisfiable, 0, 0};
        // With size 1000, "-300" gives first 700 and length 300; "-5000" is cut to the whole 1000
        // bytes.
        const uint64_t n = std::min(*suffix, size);
        return {Kind::Part, size - n, n};
    }
    const auto first = Digits(firstText);
    if (!first)
        return whole;
    // The test for zero keeps `size - 1` from wrapping around; an empty file then fails the check
    // against `size` below.
    uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto given = Digits(lastText);
        if (!given || *given < *first)
            return whole;
        last = std::min(last, *given);
    }
    if (*first >= size)
        return {Kind::Unsatisfiable, 0, 0};
    // Both ends are inclusive: "200-5000" of 1000 bytes has its last cut to 999, so the length is
    // 800.
    return {Kind::Part, *first, last - *first + 1};
}

std::string ContentRange(const ByteRangeChoice& choice, uint64_t size) {
    if (choice.kind == ByteRangeChoice::Kind::Part) {
        // The last position is inclusive, so first 200 and length 800 of 1000 print as "bytes
        // 200-999/1000". A length of 0 must not get here.
        return "bytes " + std::to_string(choice.first) + "-" +
               std::to_string(choice.first + choice.length - 1) + "/" + std::to_string(size);
    }
    return "bytes */" + std::to_string(size);
}

std::string HttpDate(int64_t secondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // Fixed English names, since strftime would take them from the process locale.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

}  // namespace tools
