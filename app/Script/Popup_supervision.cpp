/*
 * Collects handlers through Popup_Changed and runs them when the button named "Yes" reports to
 * Popup_Event. Request appends and keeps the order, so handlers from earlier calls run again along
 * with the newer ones. The name of the pressed object alone decides what a press does.
 */
#include "app/Script/Popup_supervision.h"

#include <exception>
#include <utility>

#include "app/Script/ScreenCommon.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/ui/Text.h"

namespace app {

// An empty std::function is not stored, since calling one throws std::bad_function_call.
Popup_supervision::Request::Request(std::function<void()> handler) {
    if (handler)
        handlers_.push_back(std::move(handler));
}

Popup_supervision::Request& Popup_supervision::Request::operator+=(const Request& other) {
    handlers_.insert(handlers_.end(), other.handlers_.begin(), other.handlers_.end());
    return *this;
}

void Popup_supervision::Request::operator()() const {
    // A copy: a handler may add to the very value that runs it.
    const auto handlers = handlers_;
    for (const auto& handler : handlers) {
        try {
            handler();
        } catch (const std::exception& e) {
            engine::Engine::ReportFailure(std::string("a popup handler failed: ") + e.what());
        }
    }
}

void Popup_supervision::Reflect(engine::TypeBuilder<Popup_supervision>& t) {
    t.Field("MyText", &Popup_supervision::MyText)
        .Field("Popup_onoff", &Popup_supervision::Popup_onoff)
        .Operation("Popup_Event", &Popup_supervision::Popup_Event);
}

void Popup_supervision::Popup_Changed(std::string Text, Request _request) {
    if (engine::Text* label = MyText.Get())
        label->text = std::move(Text);
    // Runs even when MyText is unset. After one call with A and another with B, "Yes" runs A, then
    // B.
    request += _request;
}

void Popup_supervision::Popup_Event(engine::SceneObject* G) {
    if (!G)
        return;
    // The comparison is exact: "YES" or "No" matches neither branch.
    if (G->name() == "Yes") {
        if (!request.empty())
            request();
    } else if (G->name() == "NO") {
        screen::Show(Popup_onoff.Get(), false);
    }
}

}  // namespace app
