#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Service.h"

struct SDL_Window;

namespace engine {

// One button of a dialog and what its press does.
struct DialogButton {
    std::string label;
    std::function<void()> action;
};

// A system dialog: a title, a message and buttons, each with an action that
// runs on the main thread when it is pressed. A dialog closed without a
// button runs nothing.
class NativeDialog {
  public:
    NativeDialog& SetTitle(std::string title);
    NativeDialog& SetMessage(std::string message);
    NativeDialog& AddButton(std::string label, std::function<void()> action);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<DialogButton>& buttons() const { return buttons_; }

    // Hands the dialog to the running engine's dialog presenter.
    void Show() const;

  private:
    std::string title_;
    std::string message_;
    std::vector<DialogButton> buttons_;
};

// Puts dialogs on the screen; which way is the platform's.
class DialogPresenter : public Service {
  public:
    virtual void Present(const NativeDialog& dialog) = 0;

  protected:
    // The log lines of every presenter: the dialog shown, a button pressed.
    static void LogShown(const NativeDialog& dialog);
    // Logs the press and runs the button's action; an exception from it is
    // reported as an engine failure.
    static void Press(const NativeDialog& dialog, size_t button);
};

// In a window: SDL's message box, shown at the start of the next frame so
// that it never opens in the middle of a frame's work; it holds the frame
// loop until it is answered.
class MessageBoxDialogs : public DialogPresenter {
  public:
    explicit MessageBoxDialogs(SDL_Window* parent) : parent_(parent) {}

    void Present(const NativeDialog& dialog) override;
    void BeginFrame() override;

  private:
    SDL_Window* parent_;
    std::vector<NativeDialog> queued_;
};

// Shows an SDL message box with the buttons from left to right; gives the
// index of the one pressed, or -1 when the box was closed without one or
// could not be shown (logged).
int ShowMessageBox(SDL_Window* parent, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons);

}  // namespace engine
