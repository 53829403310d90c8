/*
 * Stores an array of 32-bit integers as one text value and reads it back. SaveArray goes through
 * Join to the preference store, and LoadArray goes from the store through Split, which hands each
 * piece to ParsePiece. A failing store is reported in the returned Result, but malformed text is
 * thrown as FormatError, so a caller of LoadArray has two kinds of failure to handle.
 */
#include "app/Script/PrefArray.h"

#include <charconv>

#include "app/Script/ScreenCommon.h"
#include "engine/core/Log.h"
#include "engine/storage/PreferenceStore.h"

namespace app {

namespace {

int32_t ParsePiece(std::string_view piece, std::string_view whole) {
    std::string_view p = screen::TrimBlanks(piece);
    // from_chars takes a minus sign but not a plus sign.
    if (!p.empty() && p.front() == '+') {
        p.remove_prefix(1);
        // from_chars would still accept a minus sign after the dropped plus, so "+-5" is emptied
        // here and refused below.
        if (!p.empty() && p.front() == '-')
            p = {};
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    // from_chars stops at the first character it cannot use, so comparing the end refuses "12a"
    // instead of taking it as 12.
    if (p.empty() || ec != std::errc() || end != p.data() + p.size()) {
        const char* why = ec == std::errc::result_out_of_range ? "does not fit in 32 bits"
                                                               : "is not a decimal integer";
        // A damaged value can be megabytes long: the message shows its start.
        throw PrefArray::FormatError("stored array \"" + engine::LogExcerpt(whole) +
                                     "\": piece \"" + engine::LogExcerpt(piece) + "\" " + why);
    }
    return value;
}

}  // namespace

std::string PrefArray::Join(const std::vector<int32_t>& Data) {
    std::string text;
    for (size_t i = 0; i < Data.size(); ++i) {
        if (i > 0)
            text += '_';
        text += std::to_string(Data[i]);
    }
    return text;
}

std::vector<int32_t> PrefArray::Split(std::string_view text) {
    std::vector<int32_t> out;
    size_t start = 0;
    while (true) {
        const size_t sep = text.find('_', start);
        const std::string_view piece = text.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        out.push_back(ParsePiece(piece, text));
        // The test comes after the piece is parsed, so the text behind the last "_" counts too:
        // "3_" yields "3" and then an empty piece, which throws.
        if (sep == std::string_view::npos)
            break;
        start = sep + 1;
    }
    return out;
}

engine::Result<void> PrefArray::SaveArray(const std::string& Key,
                                          const std::vector<int32_t>& Data) {
    engine::Result<void> saved = engine::prefs().SetString(Key, Join(Data));
    if (!saved) {
        // Every failed save is logged here, once; the caller decides what
        // the failure means for its work.
        engine::log::Error("cannot save \"" + Key + "\": " + saved.error().Text());
    }
    return saved;
}

engine::Result<std::vector<int32_t>> PrefArray::LoadArray(const std::string& Key) {
    engine::Result<std::string> text = engine::prefs().GetString(Key);
    if (!text)
        return text.error();
    return Split(*text);
}

engine::Result<bool> PrefArray::KeyState(const std::string& Key) {
    return engine::prefs().HasKey(Key);
}

}  // namespace app
