#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The pure steps of laying out a label, apart from fonts and pixels: the
// text as code points, where lines may break, and the order in which a
// line's characters are drawn.

// One character of a label with its style.
struct StyledChar {
    char32_t code = 0;
    bool bold = false;
};

// UTF-8 to code points; a byte that starts no valid sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t code);

// For each character, whether a line may break after it, by the Unicode
// line-breaking rules. Between two Hangul characters no break is offered: a
// Korean line breaks at its spaces, as Korean is set (the rules allow this
// tailoring); a word too wide for its line is broken by `FitWord` instead.
enum class BreakAfter : uint8_t { Never, Allowed, Required };
std::vector<BreakAfter> LineBreaks(const std::u32string& text);

// A nonspacing mark (an accent, a vowel sign) belongs to the character
// before it: a word broken by force never starts a line with one.
bool IsNonspacingMark(char32_t code);

// The width of a run of characters, in pixels.
using MeasureText = std::function<int(const std::vector<StyledChar>&, size_t first, size_t end)>;

// A line in logical order: characters [first, end) of its paragraph.
struct LineSpan {
    size_t first = 0;
    size_t end = 0;
};

// Fills lines greedily up to `width` pixels (0 or less: one line), breaking
// at the offered places; a piece between two places that is wider than a
// line by itself is broken between characters where it must, so that no
// line is wider than `width` unless a single character is.
std::vector<LineSpan> BreakIntoLines(const std::vector<StyledChar>& paragraph, int width,
                                     const MeasureText& measure);

// Whether a paragraph reads from right to left: its first strong character
// is Hebrew, Arabic or another right-to-left script.
bool ParagraphIsRightToLeft(const std::u32string& paragraph);

// A line as it is drawn from left to right: right-to-left runs reversed by
// the Unicode bidirectional algorithm, Arabic letters in their joined forms
// and brackets mirrored where they read right to left. `logical[i]` is the
// index in the line of the character drawn as `text[i]`.
struct VisualLine {
    std::u32string text;
    std::vector<size_t> logical;
};
VisualLine ToVisual(const std::u32string& line, bool rightToLeft);

}  // namespace engine
