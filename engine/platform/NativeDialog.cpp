/*
 * Builds dialogs, shows them through the running engine's presenter and runs the action of the
 * pressed button. With MessageBoxDialogs, Present queues a copy, EndFrame takes out the dialogs
 * that have waited long enough, and the private Show blocks in the message box and passes the
 * answer to Press. Dialogs with the Drawn look, with text the locale cannot show, or whose box
 * failed go to the fallback presenter, if there is one.
 */
#include "engine/platform/NativeDialog.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "engine/core/Engine.h"

namespace engine {

namespace {

bool IsAscii(const std::string& s) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass the
    // comparison without the cast.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsAscii(const NativeDialog& dialog) {
    return IsAscii(dialog.title()) && IsAscii(dialog.message()) &&
           std::all_of(dialog.buttons().begin(), dialog.buttons().end(),
                       [](const DialogButton& b) { return IsAscii(b.label); });
}

}  // namespace

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    // The first variable that is set and not empty decides alone, as in the C library. With LC_ALL
    // "C" and LANG "ko_KR.UTF-8" the answer is false; with LANG alone it is true.
    for (const char* v : {lcAll, lcCtype, lang}) {
        if (!v || !*v)
            continue;
        std::string name(v);
        // The lambda takes unsigned char because tolower is undefined for negative values other
        // than EOF.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
    }
    return false;
}

NativeDialog& NativeDialog::SetTitle(std::string title) {
    title_ = std::move(title);
    return *this;
}

NativeDialog& NativeDialog::SetMessage(std::string message) {
    message_ = std::move(message);
    return *this;
}

NativeDialog& NativeDialog::AddButton(std::string label, std::function<void()> action) {
    buttons_.push_back({std::move(label), std::move(action)});
    return *this;
}

NativeDialog& NativeDialog::SetLook(DialogLook look) {
    look_ = look;
    return *this;
}

void NativeDialog::Show() const {
    std::string labels;
    // A label adds at least its quotes, so labels is empty just before the first one and no comma
    // leads the list.
    for (const auto& b : buttons_)
        labels += (labels.empty() ? "" : ", ") + ("\"" + b.label + "\"");
    log::Info("dialog \"" + title_ + "\": \"" + message_ + "\" [" + labels + "]");
    Engine::Current().Require<DialogPresenter>().Present(*this);
}

void DialogPresenter::Press(const NativeDialog& dialog, size_t button) {
    if (button >= dialog.buttons().size()) {
        log::Info("dialog \"" + dialog.title() + "\" closed without a button");
        return;
    }
    const DialogButton& b = dialog.buttons()[button];
    log::Info("dialog \"" + dialog.title() + "\": \"" + b.label + "\" pressed");
    if (!b.action)
        return;
    // An exception left to unwind through EndFrame would lose the other due dialogs, which have
    // already left the queue.
    try {
        b.action();
    } catch (const std::exception& e) {
        Engine::ReportFailure("exception in the action of dialog button \"" + b.label +
                              "\": " + e.what());
    }
}

void MessageBoxDialogs::Present(const NativeDialog& dialog) {
    // Without a fallback, a Drawn dialog is queued for the system's box as well.
    if (dialog.look() == DialogLook::Drawn && fallback_) {
        fallback_->Present(dialog);
        return;
    }
    // The queue keeps its own copy, since the caller's dialog may be gone when the box opens.
    queued_.push_back({dialog, ends_});
}

void MessageBoxDialogs::EndFrame() {
    // The first frame to end after the ask applied its deferred changes
    // (the prompt that was answered goes then, after that frame was drawn);
    // only the next one has presented them, and the window keeps showing
    // what was presented last while the box holds the loop.
    ++ends_;
    // Due dialogs leave queued_ before they are shown, because a button's action may present
    // another dialog and so change queued_ during the loop.
    std::vector<NativeDialog> due;
    std::erase_if(queued_, [&](Queued& q) {
        // A dialog asked for when ends_ was 5 stays at the next end (6) and is due at the one
        // after (7).
        if (ends_ < q.endsBefore + 2)
            return false;
        due.push_back(std::move(q.dialog));
        return true;
    });
    for (const auto& dialog : due)
        Show(dialog);
}

void MessageBoxDialogs::Show(const NativeDialog& dialog) {
    // Plain ASCII text does not depend on the locale, so the environment is read only for other
    // text.
    const bool showable =
        IsAscii(dialog) ||
        LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (!showable && fallback_) {
        log::Info("dialog \"" + dialog.title() +
                  "\": the locale is not UTF-8, so the system's message box cannot show "
                  "its text; drawn by the engine instead");
        fallback_->Present(dialog);
        return;
    }
    std::vector<std::string> labels;
    for (const auto& b : dialog.buttons())
        labels.push_back(b.label);
    const int pressed = show_(parent_, dialog.title(), dialog.message(), labels);
    if (pressed == kMessageBoxFailed && fallback_) {
        log::Info("dialog \"" + dialog.title() + "\": drawn by the engine instead");
        fallback_->Present(dialog);
        return;
    }
    // A negative result becomes the index past the last button, which Press takes as closed: with
    // two buttons, -1 turns into 2. A failed box without a fallback ends here too.
    Press(dialog, pressed < 0 ? dialog.buttons().size() : static_cast<size_t>(pressed));
}

int ShowMessageBox(SDL_Window* parent, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons) {
    std::vector<SDL_MessageBoxButtonData> data;
    // The button id is its index, so what SDL writes to pressed can be returned as it is. The
    // entries point into the strings of buttons, which outlive the blocking call.
    for (size_t i = 0; i < buttons.size(); ++i)
        data.push_back({0, static_cast<int>(i), buttons[i].c_str()});
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = parent;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = kMessageBoxClosed;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        log::Error("cannot show the message box \"" + title + "\": " + SDL_GetError());
        return kMessageBoxFailed;
    }
    // Any negative id is folded into kMessageBoxClosed, so that it cannot be mistaken for
    // kMessageBoxFailed.
    return pressed < 0 ? kMessageBoxClosed : pressed;
}

}  // namespace engine
