#include <gtest/gtest.h>

#include "engine/render/TextLayout.h"

namespace engine {
namespace {

std::vector<StyledChar> Styled(const std::u32string& text) {
    std::vector<StyledChar> out;
    for (char32_t c : text)
        out.push_back({c, false});
    return out;
}

// Every character 10 pixels wide, a mark none.
int TenEach(const std::vector<StyledChar>& chars, size_t first, size_t end) {
    int w = 0;
    for (size_t i = first; i < end; ++i)
        w += IsNonspacingMark(chars[i].code) ? 0 : 10;
    return w;
}

std::vector<std::u32string> Lines(const std::u32string& text, int width) {
    const auto chars = Styled(text);
    std::vector<std::u32string> out;
    for (const LineSpan& s : BreakIntoLines(chars, width, TenEach))
        out.push_back(text.substr(s.first, s.end - s.first));
    return out;
}

TEST(TextLayoutTest, DecodesUtf8AndReplacesWhatIsNotACharacter) {
    struct Case {
        std::string bytes;
        std::u32string code;
    };
    const Case cases[] = {
        {"a가😀", U"a가😀"},
        {"a\xff"
         "b",
         U"a\uFFFDb"},                            // a byte that starts nothing
        {"\xc0\xaf", U"\uFFFD\uFFFD"},            // an overlong slash
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xe0\xa4", U"\uFFFD\uFFFD"},            // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeUtf8(c.bytes), c.code) << c.bytes;
    std::string back;
    for (char32_t c : std::u32string(U"a가😀"))
        AppendUtf8(back, c);
    EXPECT_EQ(back, "a가😀");
}

TEST(TextLayoutTest, LinesFillUpToTheWidthAndBreakAtSpaces) {
    EXPECT_EQ(Lines(U"aaaa bbbb cc", 100), (std::vector<std::u32string>{U"aaaa bbbb ", U"cc"}));
    EXPECT_EQ(Lines(U"aaaa bbbb cc", 0), (std::vector<std::u32string>{U"aaaa bbbb cc"}));
    // A Korean line breaks at its spaces, not between the syllables of a word.
    EXPECT_EQ(Lines(U"가나다 라마바", 50), (std::vector<std::u32string>{U"가나다 ", U"라마바"}));
    // Ideographs may break between any two.
    EXPECT_EQ(Lines(U"日本語日本", 30), (std::vector<std::u32string>{U"日本語", U"日本"}));
}

TEST(TextLayoutTest, AWordWiderThanItsLineBreaksWhereItMust) {
    EXPECT_EQ(Lines(U"아주아주긴단원이름", 40),
              (std::vector<std::u32string>{U"아주아주", U"긴단원이", U"름"}));
    // What comes after the broken word fills its last line.
    EXPECT_EQ(Lines(U"abcdefg hi", 50), (std::vector<std::u32string>{U"abcde", U"fg hi"}));
    // A mark stays with its letter, even where the line is too narrow.
    EXPECT_EQ(Lines(U"e\u0301e\u0301e\u0301", 10),
              (std::vector<std::u32string>{U"e\u0301", U"e\u0301", U"e\u0301"}));
    // A space at the end of a word that fits does not break it.
    EXPECT_EQ(Lines(U"abcd ", 40), (std::vector<std::u32string>{U"abcd "}));
}

TEST(TextLayoutTest, RightToLeftRunsAreDrawnReversed) {
    EXPECT_TRUE(ParagraphIsRightToLeft(U"שלום abc"));
    EXPECT_FALSE(ParagraphIsRightToLeft(U"123 abc שלום"));
    EXPECT_FALSE(ParagraphIsRightToLeft(U"가나다"));

    const VisualLine hebrew = ToVisual(U"שלום", true);
    EXPECT_EQ(hebrew.text, U"םולש");
    EXPECT_EQ(hebrew.logical, (std::vector<size_t>{3, 2, 1, 0}));
    // In a left-to-right paragraph only the Hebrew run turns round.
    EXPECT_EQ(ToVisual(U"ab שלום", false).text, U"ab םולש");
    // Brackets in a right-to-left run are mirrored.
    EXPECT_EQ(ToVisual(U"א(ב)", true).text, U"(ב)א");
}

}  // namespace
}  // namespace engine
