#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class Component;
class SceneObject;
}  // namespace engine

namespace app {

class AudioList;
class DataManager;

// What every screen shares: the unit count, how numbers and unit folders are
// written, how a screen finds the data manager, and the click-then-act
// pattern of its buttons.
namespace screen {

// Units 1 to 11; the unit arrays and the screens' lists use index 0 for unit 1.
inline constexpr int kUnitCount = 11;

// A unit folder is complete when it holds this many files: the info file and
// the three that it lists.
inline constexpr size_t kCompleteUnitFileCount = 4;

// A number with at least two digits: 5 gives "05", 11 gives "11".
std::string TwoDigits(int n);

// The unit's folder: the data folder, "/", the unit number in two digits.
std::string UnitFolder(int unitNumber);

// The text without the blanks (space, tab, line ends, form feed, vertical
// tab) at either end.
inline std::string_view TrimBlanks(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A decimal whole number that fits 32 bits: an optional "+" or "-" and digits,
// nothing else.
std::optional<int32_t> WholeNumber(std::string_view text);

// The number in the `part`-th "_"-separated piece of a name (part 1 is the text
// after the first "_"), blanks around it tolerated; nothing when the piece is
// missing or is not a whole number. "Unit_3" part 1 gives 3, "Ch_x_2" part 2
// gives 2.
std::optional<int32_t> NumberInName(std::string_view name, size_t part);

// The DataManager component of the active object "DataManager". When there is
// none, logs one error naming `who` and gives null.
DataManager* FindDataManager(std::string_view who);

// The click-then-act pattern: plays the list's "btn" clip (volume 1, no loop,
// not interrupting) and runs `work` once the click has played out, unless
// `owner` is gone by then. Without a list it logs an error naming the owner
// and does nothing; a list without "btn" throws its not-listed error, so the
// handler does not go on.
void PlayClickThen(const engine::Component& owner, const AudioList* list,
                   std::function<void()> work);

// Shows or hides an object; nothing for null.
void Show(engine::SceneObject* object, bool visible);

}  // namespace screen
}  // namespace app
