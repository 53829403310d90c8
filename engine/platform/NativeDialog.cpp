#include "engine/platform/NativeDialog.h"

#include <SDL.h>

#include <exception>

#include "engine/core/Engine.h"

namespace engine {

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

void NativeDialog::Show() const {
    std::string labels;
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
    try {
        b.action();
    } catch (const std::exception& e) {
        Engine::ReportFailure("exception in the action of dialog button \"" + b.label +
                              "\": " + e.what());
    }
}

void MessageBoxDialogs::Present(const NativeDialog& dialog) {
    queued_.push_back(dialog);
}

void MessageBoxDialogs::BeginFrame() {
    auto queued = std::move(queued_);
    queued_.clear();
    for (const auto& dialog : queued) {
        std::vector<std::string> labels;
        for (const auto& b : dialog.buttons())
            labels.push_back(b.label);
        const int pressed = ShowMessageBox(parent_, dialog.title(), dialog.message(), labels);
        if (pressed == kMessageBoxFailed && fallback_) {
            log::Info("dialog \"" + dialog.title() + "\": drawn by the engine instead");
            fallback_->Present(dialog);
            continue;
        }
        Press(dialog, pressed < 0 ? dialog.buttons().size() : static_cast<size_t>(pressed));
    }
}

int ShowMessageBox(SDL_Window* parent, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons) {
    std::vector<SDL_MessageBoxButtonData> data;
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
    return pressed < 0 ? kMessageBoxClosed : pressed;
}

}  // namespace engine
