/*
 * Reads the markup once from left to right, counting open tags. Text gathers in a buffer that is
 * flushed before the count changes, so it keeps the style it was read under.
 */
#include "engine/render/TextMarkup.h"

namespace engine {

std::vector<TextRun> ParseTextMarkup(std::string_view markup) {
    std::vector<TextRun> runs;
    int depth = 0;
    std::string current;
    auto flush = [&] {
        if (current.empty())
            return;
        const bool bold = depth > 0;
        // Merging here turns "<b>a</b><b>b</b>" into one bold run "ab".
        if (!runs.empty() && runs.back().bold == bold) {
            runs.back().text += current;
        } else {
            runs.push_back({current, bold});
        }
        current.clear();
    };
    size_t i = 0;
    while (i < markup.size()) {
        if (markup.compare(i, 3, "<b>") == 0) {
            flush();
            ++depth;
            i += 3;
        } else if (markup.compare(i, 4, "</b>") == 0) {
            flush();
            if (depth > 0)
                --depth;
            i += 4;
        } else {
            current += markup[i];
            ++i;
        }
    }
    flush();
    return runs;
}

}  // namespace engine
