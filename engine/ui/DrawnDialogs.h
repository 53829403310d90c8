#pragma once

#include <string>

#include "engine/platform/NativeDialog.h"

namespace engine {

// Dialogs drawn by the engine, for runs without a window: each dialog is a
// kept canvas object "NativeDialog", drawn above every other canvas, that
// blocks the screen beneath and holds "Panel/Title", "Panel/Message" and
// one button per label under "Panel/Buttons", named by its label. A press
// removes the dialog and runs the button's action, so a script's tap by
// path ("NativeDialog/Panel/Buttons/종료") answers it as a person would.
class DrawnDialogs : public DialogPresenter {
  public:
    // Above the app's own canvases.
    static constexpr int kSortOrder = 30000;
    static constexpr const char* kRootName = "NativeDialog";

    void Present(const NativeDialog& dialog) override;
    size_t ShownCount() const { return shown_; }

  private:
    size_t shown_ = 0;
};

}  // namespace engine
