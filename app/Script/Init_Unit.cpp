/*
 * Shows the current unit's picture and watched marks on start, then turns button presses into
 * scene changes. The data manager found in Start supplies the unit number, and play_Chapter writes
 * the chosen chapter back to it before "Media" loads. Both button handlers hand their work to
 * PlayClickThen, so nothing changes until the click has played out.
 */
#include "app/Script/Init_Unit.h"

#include <string>

#include "app/Script/AudioList.h"
#include "app/Script/ChapterRecords.h"
#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"

namespace app {

namespace {
constexpr int kChapterCount = 3;
}

void Init_Unit::Reflect(engine::TypeBuilder<Init_Unit>& t) {
    t.Field("audioList", &Init_Unit::audioList)
        .Field("Book_Image_change", &Init_Unit::Book_Image_change)
        .Field("ChapterButtons", &Init_Unit::ChapterButtons)
        .Operation("book_Image", &Init_Unit::book_Image)
        .Operation("Main_back_Button", &Init_Unit::Main_back_Button)
        .Operation("play_Chapter", &Init_Unit::play_Chapter);
}

void Init_Unit::Start() {
    DM = screen::FindDataManager("Init_Unit");
    book_Image();
    ShowWatchedMarks();
}

void Init_Unit::ShowWatchedMarks() {
    if (!DM || DM->Unit_num < 1 || DM->Unit_num > screen::kUnitCount)
        return;
    const auto watched = records::Watched(DM->Unit_num);
    // Stops at the shorter of the two lists, so a scene with fewer buttons than records, or the
    // reverse, is never indexed past its end.
    for (size_t i = 0; i < ChapterButtons.size() && i < watched.size(); ++i) {
        if (engine::SceneObject* button = ChapterButtons[i].Get())
            screen::Show(button->Find("Watched"), watched[i]);
    }
}

void Init_Unit::book_Image() {
    if (!DM || Book_Image_change.empty())
        return;
    const int index = DM->Unit_num - 1;
    // Units count from 1 and pictures from 0: unit 3 shows entry 2, and a Unit_num of 0 gives -1,
    // which is logged and leaves every picture as it was.
    if (index < 0 || static_cast<size_t>(index) >= Book_Image_change.size()) {
        engine::log::Error("book_Image: no picture for Unit_num " + std::to_string(DM->Unit_num));
        return;
    }
    screen::Show(Book_Image_change[static_cast<size_t>(index)].Get(), true);
}

void Init_Unit::Main_back_Button() {
    screen::PlayClickThen(*this, audioList.Get(), [] { engine::Scenes().LoadScene("Main"); });
}

std::optional<int> Init_Unit::ChapterOf(std::string_view buttonName) {
    const auto c = screen::NumberInName(buttonName, 2);
    if (!c || *c < 1 || *c > kChapterCount)
        return std::nullopt;
    return *c;
}

void Init_Unit::play_Chapter(engine::SceneObject* G) {
    // The name is copied now because the lambda runs later and must not depend on the button still
    // existing. A null G gives an empty name.
    const std::string name = G ? G->name() : std::string();
    screen::PlayClickThen(*this, audioList.Get(), [this, name] {
        engine::log::Info(name);
        const auto c = ChapterOf(name);
        if (!c) {
            engine::log::Error("play_Chapter: no chapter number 1 to 3 as the third part of \"" +
                               name + "\"");
            return;
        }
        engine::log::Info(std::to_string(*c));
        if (!DM)
            return;
        DM->Book_num = *c;
        DM->Mediastate = DataManager::_media::Media_chapter_3;
        engine::Scenes().LoadScene("Media");
    });
}

}  // namespace app
