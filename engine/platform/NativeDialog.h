#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// How a dialog is drawn: the system's box (where the system has one), or
// the engine's own panel in the app's style, as a phone draws its prompts.
enum class DialogLook { System, Drawn };

// A system dialog: a title, a message and buttons, each with an action that
// runs on the main thread when it is pressed. A dialog closed without a
// button runs nothing.
class NativeDialog {
  public:
    NativeDialog& SetTitle(std::string title);
    NativeDialog& SetMessage(std::string message);
    NativeDialog& AddButton(std::string label, std::function<void()> action);
    NativeDialog& SetLook(DialogLook look);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<DialogButton>& buttons() const { return buttons_; }
    DialogLook look() const { return look_; }

    // Logs the dialog and hands it to the running engine's dialog presenter.
    void Show() const;

  private:
    std::string title_;
    std::string message_;
    std::vector<DialogButton> buttons_;
    DialogLook look_ = DialogLook::System;
};

// Puts dialogs on the screen; which way is the platform's.
class DialogPresenter : public Service {
  public:
    virtual void Present(const NativeDialog& dialog) = 0;

  protected:
    // Logs the press and runs the button's action; an exception from it is
    // reported as an engine failure. A button past the last one stands for
    // a dialog closed without a button.
    static void Press(const NativeDialog& dialog, size_t button);
};

// Whether the locale that the environment names (LC_ALL, else LC_CTYPE,
// else LANG; null or empty ones skipped) uses UTF-8. SDL's X11 message box
// draws text in that locale: outside UTF-8 it shows no Korean.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

inline constexpr int kMessageBoxClosed = -1;
inline constexpr int kMessageBoxFailed = -2;

// Shows an SDL message box with the buttons from left to right; gives the
// index of the one pressed, kMessageBoxClosed when it was closed without
// one, or kMessageBoxFailed when it could not be shown (logged).
int ShowMessageBox(SDL_Window* parent, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons);

// What shows a message box and waits for its answer, as ShowMessageBox.
using MessageBoxShower =
    std::function<int(SDL_Window* parent, const std::string& title, const std::string& message,
                      const std::vector<std::string>& buttons)>;

// In a window: SDL's message box. It holds the frame loop until it is
// answered, and the window keeps whatever was presented last meanwhile, so
// it opens only once the screen shows the state that asked for it: at the
// end of the second frame to end after it was asked. The first applies the
// deferred changes of the work that asked (a prompt's button removes the
// prompt at the end of its frame, after that frame was drawn), the second
// draws and presents them. Never in the middle of a frame's work. When the
// system cannot show one (no message system, no fonts), and for a dialog
// drawn by the engine, the dialog goes to `fallback`, if any.
class MessageBoxDialogs : public DialogPresenter {
  public:
    MessageBoxDialogs(SDL_Window* parent, std::unique_ptr<DialogPresenter> fallback,
                      MessageBoxShower show = ShowMessageBox)
        : parent_(parent), fallback_(std::move(fallback)), show_(std::move(show)) {}

    void Present(const NativeDialog& dialog) override;
    void EndFrame() override;
    double SecondsUntilDue() const override { return queued_.empty() ? kNothingDue : 0.0; }

  private:
    struct Queued {
        NativeDialog dialog;
        uint64_t endsBefore;  // frame ends counted when it was asked
    };

    void Show(const NativeDialog& dialog);

    SDL_Window* parent_;
    std::unique_ptr<DialogPresenter> fallback_;
    MessageBoxShower show_;
    std::vector<Queued> queued_;
    uint64_t ends_ = 0;  // frames ended
};

}  // namespace engine
