#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"

namespace app {

// Base of the scene components of which the running app holds exactly one.
// Instance finds that one among the active objects of the open scenes and
// remembers it until it is destroyed. It never creates one.
template <class T>
class Singleton : public engine::Component {
  public:
    // The one live object of T, or null when the open scenes hold none.
    static T* Instance() {
        if (T* cached = _instance.Get())
            return cached;
        auto found = engine::Scenes().template FindAllWithComponent<T>();
        if (!found.empty())
            _instance.Reset(found.front());
        if (found.size() > 1) {
            // The blanks of this line are no-break spaces (U+00A0).
            engine::log::Error("There\u00A0is\u00A0more\u00A0than\u00A0one\u00A0" +
                               found.front()->TypeName() + "\u00A0in\u00A0the\u00A0scene.");
        }
        return _instance.Get();
    }

  protected:
    Singleton() = default;

  private:
    // One cache per deriving class; empty again once its object is destroyed.
    static inline engine::Ref<T> _instance;
};

}  // namespace app
