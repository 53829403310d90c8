/*
 * Turns a label's UTF-8 bytes into code points, splits paragraphs into lines and puts a line's
 * characters in drawing order. BreakIntoLines asks LineBreaks where a line may end, then fills
 * lines with the widths its caller's measure function reports, so no font is needed here. Its
 * spans index the paragraph in logical order, and ToVisual reorders one such line at a time, since
 * reordering before breaking would put the wrong words on each line. The functions share no state.
 */
#include "engine/render/TextLayout.h"

#include <fribidi.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <memory>

namespace engine {

namespace {

bool IsHangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xD7B0 && c <= 0xD7FF);
}

// The no-break space is left out on purpose of the set: the fallback in LineBreaks would otherwise
// break after it.
bool IsSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0x3000;
}

// The width of [first, end) without the spaces at its end: what shows.
int VisibleWidth(const std::vector<StyledChar>& chars, size_t first, size_t end,
                 const MeasureText& measure) {
    while (end > first && IsSpace(chars[end - 1].code))
        --end;
    return end > first ? measure(chars, first, end) : 0;
}

}  // namespace

// Reads a lead byte for the sequence length, then shifts in six bits per continuation byte: E2 82
// AC gives 2, then 0x82, then 0x20AC.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        int length = b < 0x80           ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xE  ? 3
                     : (b >> 3) == 0x1E ? 4
                                        : 0;
        char32_t code = length == 1   ? b
                        : length == 2 ? b & 0x1F
                        : length == 3 ? b & 0x0F
                                      : b & 0x07;
        // The length test comes first, so a sequence cut off by the end of the text is never read
        // past it.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not characters.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by length; C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach, and is refused.
        if (valid &&
            (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        // Only one byte is skipped, so a valid character right after a broken lead byte is still
        // decoded.
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

// Expects a valid code point, such as DecodeUtf8 yields, and checks nothing. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::vector<BreakAfter> LineBreaks(const std::u32string& text) {
    std::vector<BreakAfter> out(text.size(), BreakAfter::Never);
    if (text.empty())
        return out;
    // ICU walks UTF-16; `owner[k]` is the character that unit k belongs to.
    std::vector<UChar> units;
    std::vector<size_t> owner;
    for (size_t i = 0; i < text.size(); ++i) {
        UChar pair[2];
        int32_t length = 0;
        UBool failed = false;
        // A value beyond Unicode still takes one unit, so `owner` keeps an entry for each unit.
        U16_APPEND(pair, length, 2, static_cast<UChar32>(text[i]), failed);
        if (failed) {
            pair[0] = 0xFFFD;
            length = 1;
        }
        for (int32_t k = 0; k < length; ++k) {
            units.push_back(pair[k]);
            owner.push_back(i);
        }
    }
    // The iterator reads `units` in place, so the vector must outlive it and stay unchanged.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_LINE, "ko", units.data(), static_cast<int32_t>(units.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status) || !breaks) {
        // Without the rules (ICU's data missing), lines break after spaces.
        for (size_t i = 0; i < text.size(); ++i) {
            if (IsSpace(text[i]))
                out[i] = BreakAfter::Allowed;
        }
        out.back() = BreakAfter::Allowed;
        return out;
    }
    // A boundary counts the units before it, so the unit at `at - 1` ends the line. The end of the
    // text is a boundary too, but is marked Allowed even after a newline: Required always has a
    // character following it.
    for (int32_t at = ubrk_next(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get())) {
        const size_t after = owner[static_cast<size_t>(at) - 1];
        const int32_t rule = ubrk_getRuleStatus(breaks.get());
        const bool hard = rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT;
        out[after] = hard && after + 1 < text.size() ? BreakAfter::Required : BreakAfter::Allowed;
    }
    // Only Allowed is withdrawn, so required breaks stay, and the last character keeps its mark.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (out[i] == BreakAfter::Allowed && IsHangul(text[i]) && IsHangul(text[i + 1]))
            out[i] = BreakAfter::Never;
    }
    return out;
}

bool IsNonspacingMark(char32_t code) {
    return fribidi_get_bidi_type(code) == FRIBIDI_TYPE_NSM;
}

// Works piece by piece, a piece running through the next character with a break. With width 100,
// pieces of 60 and 50 go on two lines, as 110 is too wide. An empty paragraph still gives one
// empty line.
std::vector<LineSpan> BreakIntoLines(const std::vector<StyledChar>& paragraph, int width,
                                     const MeasureText& measure) {
    std::vector<LineSpan> lines(1);
    if (paragraph.empty())
        return lines;
    std::u32string codes;
    codes.reserve(paragraph.size());
    for (const auto& c : paragraph)
        codes.push_back(c.code);
    const std::vector<BreakAfter> breaks = LineBreaks(codes);
    const bool wraps = width > 0;

    int lineWidth = 0;
    for (size_t first = 0; first < paragraph.size();) {
        size_t end = first;
        while (end < paragraph.size() && breaks[end] == BreakAfter::Never)
            ++end;
        end = std::min(end + 1, paragraph.size());
        const int pieceWidth = measure(paragraph, first, end);
        LineSpan* line = &lines.back();
        if (wraps && line->end > line->first && lineWidth + pieceWidth > width) {
            lines.push_back({first, first});
            line = &lines.back();
            lineWidth = 0;
        }
        // Trailing spaces don't count here, so a word that fits is not cut up for the space after
        // it.
        if (wraps && VisibleWidth(paragraph, first, end, measure) > width) {
            // Wider than a line by itself: as many characters as fit on each
            // line, never fewer than one with its marks.
            size_t at = first;
            // With width 25 and characters 10 wide, a piece of five is cut into 2, 2 and 1. The
            // last line keeps its width of 10, so the next piece may join it.
            while (at < end) {
                // Taking one character before measuring guarantees progress even when it is wider
                // than the line.
                size_t cut = at + 1;
                while (cut < end && IsNonspacingMark(paragraph[cut].code))
                    ++cut;
                // A cut just before a mark is passed over, so the mark stays with its base.
                for (size_t next = cut + 1; next <= end; ++next) {
                    if (next < end && IsNonspacingMark(paragraph[next].code))
                        continue;
                    if (VisibleWidth(paragraph, at, next, measure) > width)
                        break;
                    cut = next;
                }
                if (line->end > line->first) {
                    lines.push_back({at, at});
                    line = &lines.back();
                }
                line->first = at;
                line->end = cut;
                lineWidth = measure(paragraph, at, cut);
                at = cut;
            }
        } else {
            // An empty line, the first or one just opened, takes its start from the piece.
            if (line->end == line->first)
                line->first = first;
            line->end = end;
            lineWidth += pieceWidth;
        }
        // Opens the line that the following piece will fill; two required breaks in a row leave a
        // line holding just the second break's character.
        if (breaks[end - 1] == BreakAfter::Required && end < paragraph.size()) {
            lines.push_back({end, end});
            lineWidth = 0;
        }
        first = end;
    }
    return lines;
}

// Digits, spaces and punctuation are not strong and are skipped; a paragraph with nothing else
// reads left to right.
bool ParagraphIsRightToLeft(const std::u32string& paragraph) {
    for (char32_t c : paragraph) {
        const FriBidiCharType type = fribidi_get_bidi_type(c);
        if (FRIBIDI_IS_STRONG(type))
            return FRIBIDI_IS_RTL(type);
    }
    return false;
}

// The direction is the paragraph's, passed in because a wrapped line may begin with a word of the
// other script. Three Hebrew letters give `logical` 2, 1, 0.
VisualLine ToVisual(const std::u32string& line, bool rightToLeft) {
    VisualLine out;
    const auto length = static_cast<FriBidiStrIndex>(line.size());
    if (length == 0)
        return out;
    std::vector<FriBidiChar> logical(line.begin(), line.end());
    std::vector<FriBidiChar> visual(line.size());
    std::vector<FriBidiStrIndex> toLogical(line.size());
    FriBidiParType direction = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (!fribidi_log2vis(logical.data(), length, &direction, visual.data(), nullptr,
                         toLogical.data(), nullptr)) {
        // The algorithm could not run (out of memory): draw in logical order.
        out.text = line;
        for (size_t i = 0; i < line.size(); ++i)
            out.logical.push_back(i);
        return out;
    }
    // Fillers are left out of both lists together, so they stay paired, though `text` may be
    // shorter than the line.
    for (size_t i = 0; i < line.size(); ++i) {
        // A ligature leaves a filler where its second letter was.
        if (visual[i] == 0xFEFF)
            continue;
        out.text.push_back(static_cast<char32_t>(visual[i]));
        out.logical.push_back(static_cast<size_t>(toLogical[i]));
    }
    return out;
}

}  // namespace engine
