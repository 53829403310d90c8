/*
 * Runs a table of markup strings through ParseTextMarkup and compares the returned runs of text,
 * each with its bold flag.
 */
#include <gtest/gtest.h>

#include "engine/render/TextMarkup.h"

namespace {

using engine::TextRun;
using Runs = std::vector<TextRun>;

TEST(TextMarkupTest, SplitsBoldStretches) {
    struct Case {
        const char* markup;
        Runs runs;
    };
    // Neighbours of equal weight join: nested bold gives abc as one run, and an unmatched close
    // leaves ab whole.
    const Case cases[] = {
        {"", {}},
        {"안녕", {{"안녕", false}}},
        {"<b>굵게</b>", {{"굵게", true}}},
        {"보통 <b>굵게</b> 보통", {{"보통 ", false}, {"굵게", true}, {" 보통", false}}},
        {"<b>a<b>b</b>c</b>d", {{"abc", true}, {"d", false}}},
        {"a</b>b", {{"ab", false}}},
        {"<b>unclosed", {{"unclosed", true}}},
        {"<i>x</i> < 3", {{"<i>x</i> < 3", false}}},
        {"<b></b>", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::ParseTextMarkup(c.markup), c.runs) << c.markup;
}

}  // namespace
