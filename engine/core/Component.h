#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/Assert.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/Value.h"

namespace engine {

class SceneObject;
class SceneManager;
class TypeInfo;

// What a component's Update asks of the frame loop, which sleeps while
// nothing is due.
enum class UpdateNeed {
    // It changes something every frame (playback, an animation): frames keep running.
    EveryFrame,
    // It only answers what other work brings into a frame (input, a flag
    // that code set): it runs in every frame that runs, and the frame loop
    // always runs one more frame after one in which anything was due.
    WhenFramesRun,
};

// A behaviour attached to a scene object. The engine calls its hooks:
// OnCreated when its object is first shown (active, with every object above
// it), OnShown and OnHidden as it becomes live or not, Start once before its first Update,
// Update every frame, OnDestroyed at teardown, OnFocusChanged on focus
// changes. Hooks run on the main thread.
class Component {
  public:
    Component();
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // The object the component was added to.
    SceneObject& object() const {
        ENGINE_ASSERT(object_, "the object of a component that was never added to one");
        return *object_;
    }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an object that is shown.
    bool IsEnabledAndShown() const;

    template <class T>
    T* FindComponent() const;

    // The registered type name, or the C++ class name without namespaces.
    std::string TypeName() const;
    const TypeInfo* Type() const { return type_; }

    std::weak_ptr<void> LifeWatch() const { return life_.Watch(); }
    bool Alive() const { return life_.Alive(); }

    // Routines run at once up to their first wait. A component whose object
    // is not active cannot start one: it is reported as a failure and the
    // handle is empty.
    RoutineHandle StartRoutine(Routine routine);
    RoutineHandle StartRoutine(std::string name, Routine routine);
    // Starts the routine registered under `name` with its one argument.
    RoutineHandle StartRoutine(std::string_view name, const Value& argument);
    void StopRoutine(std::string_view name);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

  protected:
    virtual void OnCreated() {}
    virtual void OnShown() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnHidden() {}
    virtual void OnDestroyed() {}
    virtual void OnFocusChanged(bool hasFocus) {}
    // Asked while the component is live, for components that have an Update.
    virtual UpdateNeed FramesNeeded() const { return UpdateNeed::EveryFrame; }

  private:
    friend class SceneObject;
    friend class SceneManager;
    friend class TypeRegistry;

    SceneObject* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    LifeToken life_;
    bool enabled_ = true;
    bool created_ = false;
    bool live_ = false;  // OnShown called and OnHidden not yet
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyQueued_ = false;
    // Whether its class has an Update: only those join the per-frame list.
    bool hasUpdate_ = true;
    size_t updateSlot_ = static_cast<size_t>(-1);
};

namespace detail {
template <class T>
struct UpdateProbe : T {
    // The class that declares the Update that T uses: Component's own does nothing.
    static constexpr bool overrides =
        !std::is_same_v<decltype(&UpdateProbe::Update), void (Component::*)()>;
};
}  // namespace detail

// Whether T has per-frame work of its own. A final class cannot be looked
// into and counts as having it.
template <class T>
constexpr bool HasUpdate() {
    if constexpr (std::is_final_v<T>) {
        return true;
    } else {
        return detail::UpdateProbe<T>::overrides;
    }
}

}  // namespace engine

#include "engine/core/SceneObject.h"

namespace engine {
template <class T>
T* Component::FindComponent() const {
    return object_ ? object_->FindComponent<T>() : nullptr;
}
}  // namespace engine
