#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace app {

class AudioList;
class DataManager;

// The unit screen: the current unit's picture and three chapter buttons,
// each of which opens "Media" for its chapter; the back button returns to
// "Main". Every press plays the click first and acts once it has played out.
class Init_Unit : public engine::Component {
  public:
    engine::Ref<AudioList> audioList;
    engine::Ref<DataManager> DM;
    // One picture per unit, all hidden in the scene; entry 0 is unit 1.
    std::vector<engine::Ref<engine::SceneObject>> Book_Image_change;
    // The three chapter buttons, chapter 1 first; each shows its child
    // "Watched" once the chapter was watched.
    std::vector<engine::Ref<engine::SceneObject>> ChapterButtons;

    // Shows the picture of the data manager's Unit_num.
    void book_Image();
    // Marks the chapters of the current unit that were watched.
    void ShowWatchedMarks();
    void Main_back_Button();
    // `G` is the pressed chapter button; its name carries the chapter
    // number as its third "_"-separated part ("Chapter_Button_2").
    void play_Chapter(engine::SceneObject* G);

    // The chapter number in a chapter button's name, 1 to 3; nothing when
    // the third part is missing, not a number or out of range.
    static std::optional<int> ChapterOf(std::string_view buttonName);

    static void Reflect(engine::TypeBuilder<Init_Unit>& t);

  protected:
    void Start() override;
};

}  // namespace app
