#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A stretch of a label's text in one style.
struct TextRun {
    std::string text;
    bool bold = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Splits a label's text at its "<b>" and "</b>" tags. Tags may nest; a
// closing tag without an opening one is dropped; any other "<...>" is text.
// Neighbouring runs of one style are merged; empty runs are left out.
std::vector<TextRun> ParseTextMarkup(std::string_view markup);

}  // namespace engine
