#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace engine {
class Text;
}

namespace app {

// The channel of the small yes/no popup that a scene can hold: it owns the
// popup's question label and object, keeps the handlers to run on "Yes",
// and serves the popup's two buttons, told apart by their names "Yes" and
// "NO". The scene shows the popup object; this component only hides it.
class Popup_supervision : public engine::Component {
  public:
    // Handlers without arguments or result. One value holds several, which
    // run in the order they were added.
    class Request {
      public:
        Request() = default;
        Request(std::function<void()> handler);

        // Appends the other value's handlers after these.
        Request& operator+=(const Request& other);
        // Runs every handler in order. A handler that throws is reported
        // and the others still run.
        void operator()() const;
        bool empty() const { return handlers_.empty(); }
        size_t size() const { return handlers_.size(); }

      private:
        std::vector<std::function<void()>> handlers_;
    };

    // The popup's question.
    engine::Ref<engine::Text> MyText;
    // The popup's object; "NO" hides it.
    engine::Ref<engine::SceneObject> Popup_onoff;
    // What "Yes" runs; it only grows, for as long as this object lives.
    Request request;

    // Sets the question and adds the handlers after those already there.
    // The popup is not shown here.
    void Popup_Changed(std::string Text, Request _request);
    // Bound to both buttons: "Yes" runs the handlers and leaves the popup as
    // it is, "NO" hides the popup, any other name does nothing.
    void Popup_Event(engine::SceneObject* G);

    static void Reflect(engine::TypeBuilder<Popup_supervision>& t);
};

}  // namespace app
