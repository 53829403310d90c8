/*
 * Switches a scene-set list of pages so that the one at `index` is shown and the rest are hidden,
 * in a single pass. An index out of range logs an error and leaves the pages as they were.
 */
#include "app/Permission/Scripts/HowToPages.h"

#include "app/Script/ScreenCommon.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"

namespace app {

void HowToPages::Reflect(engine::TypeBuilder<HowToPages>& t) {
    t.Field("pages", &HowToPages::pages).Operation("ShowPage", &HowToPages::ShowPage);
}

void HowToPages::ShowPage(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= pages.size()) {
        engine::log::Error("HowToPages on " + object().Path() + ": no page " +
                           std::to_string(index));
        return;
    }
    for (size_t i = 0; i < pages.size(); ++i)
        screen::Show(pages[i].Get(), static_cast<int32_t>(i) == index);
}

}  // namespace app
