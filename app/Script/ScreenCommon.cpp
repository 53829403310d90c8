/*
 * Gives the screens their number formatting and parsing, unit paths, data manager lookup and
 * delayed button work. NumberInName cuts out a piece of a name and leaves the verdict to
 * WholeNumber, while UnitFolder relies on TwoDigits. Nothing is remembered between calls, and a
 * failed parse or lookup comes back as an empty optional or null.
 */
#include "app/Script/ScreenCommon.h"

#include <charconv>
#include <cstdio>

#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "app/Script/DataManager.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/storage/Storage.h"

namespace app::screen {

std::string TwoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string UnitFolder(int unitNumber) {
    return engine::Storage::Join(engine::storage().paths().dataDir, TwoDigits(unitNumber));
}

std::optional<int32_t> WholeNumber(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // A lone "+" leaves nothing to parse, a number beyond 32 bits sets ec, and "3x" stops short of
    // the end; each gives nothing.
    if (begin == end || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<int32_t> NumberInName(std::string_view name, size_t part) {
    size_t begin = 0;
    // Each turn moves past one "_": for "Ch_x_2" and part 2, begin goes 0, 3, 5 and the piece is
    // "2".
    for (size_t i = 0; i < part; ++i) {
        const size_t sep = name.find('_', begin);
        if (sep == std::string_view::npos)
            return std::nullopt;
        begin = sep + 1;
    }
    const size_t end = name.find('_', begin);
    return WholeNumber(
        TrimBlanks(name.substr(begin, end == std::string_view::npos ? end : end - begin)));
}

DataManager* FindDataManager(std::string_view who) {
    engine::SceneObject* object = engine::Scenes().Find("DataManager");
    // An object that lacks the component is treated like a missing object.
    DataManager* dm = object ? object->FindComponent<DataManager>() : nullptr;
    if (!dm) {
        engine::log::Error(std::string(who) +
                           ": no active object \"DataManager\" with its component");
    }
    return dm;
}

void PlayClickThen(const engine::Component& owner, const AudioList* list,
                   std::function<void()> work) {
    if (!list) {
        engine::log::Error(owner.TypeName() + " on \"" + owner.object().name() +
                           "\": no AudioList for the click sound");
        return;
    }
    // The callback captures this watch and not the owner, because it runs later and must be able
    // to test for the owner's end without touching it.
    auto alive = owner.LifeWatch();
    AudioManager::Main().PlayNewSoundClip(list->GetAudioClip("btn"), "btn", 1.0f, false, false,
                                          [alive, work = std::move(work)](Sound&) {
                                              // The screen may be gone by the time the
                                              // click has played out.
                                              if (!alive.expired())
                                                  work();
                                          });
}

void Show(engine::SceneObject* object, bool visible) {
    if (object)
        object->SetActive(visible);
}

}  // namespace app::screen
