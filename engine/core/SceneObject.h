#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class Component;
class Scene;
class SceneManager;
class TypeInfo;

// A node of a scene: a name, an active flag, a place in the tree, a local
// position and scale, and its components. Created and destroyed through the
// scene manager; reached from outside through Ref handles.
class SceneObject {
  public:
    explicit SceneObject(std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& name() const { return name_; }

    bool isActive() const { return active_; }
    bool isShown() const;
    // Activating runs OnCreated and OnShown of the components that become live;
    // deactivating runs OnHidden and stops their routines.
    void SetActive(bool active);

    SceneObject* parent() const { return parent_; }
    size_t childCount() const { return children_.size(); }
    SceneObject* GetChild(size_t index) const;
    // A direct child by name, or a path of names joined by "/".
    SceneObject* Find(std::string_view path) const;
    // Names from the scene root to this object, joined by "/".
    std::string Path() const;
    Scene* scene() const { return scene_; }
    SceneObject* Root();

    Vec3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 p) {
        if (!(p == localPosition_))
            ++placementVersion_;
        localPosition_ = p;
    }
    Vec3 localScale() const { return localScale_; }
    void SetLocalScale(Vec3 s) {
        if (!(s == localScale_))
            ++placementVersion_;
        localScale_ = s;
    }
    // Counts the moves and scalings of every object (main thread): what is
    // laid out from places is laid out again only when it changed.
    static uint64_t PlacementVersion() { return placementVersion_; }
    // For other values that places are made from (a layout box's anchors).
    static void NotePlacementChanged() { ++placementVersion_; }
    // World position and scale: a parent's scale applies to its children's offsets.
    Vec3 position() const;
    void SetPosition(Vec3 world);
    Vec3 worldScale() const;

    template <class T>
    T* FindComponent() const;
    template <class T>
    std::vector<T*> FindComponents() const;
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    Component* AddComponent(std::unique_ptr<Component> component);
    size_t componentCount() const { return components_.size(); }
    Component* ComponentAt(size_t index) const;

    std::weak_ptr<void> LifeWatch() const { return life_.Watch(); }
    bool Alive() const { return life_.Alive(); }
    // Queued for destruction at the end of the frame.
    bool DestroyQueued() const { return destroyQueued_; }

    // Adds a child at the end; used while building detached trees.
    SceneObject* AddChild(std::unique_ptr<SceneObject> child);

  private:
    friend class SceneManager;
    friend class Scene;
    friend class Component;

    SceneManager* Manager() const;
    void SetSceneRecursive(Scene* scene);

    std::string name_;
    bool active_ = true;
    SceneObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{};
    Vec3 localScale_{1, 1, 1};
    LifeToken life_;
    bool destroyQueued_ = false;
    bool tearingDown_ = false;
    static inline uint64_t placementVersion_ = 0;
};

}  // namespace engine

#include "engine/core/Component.h"

namespace engine {

template <class T>
T* SceneObject::FindComponent() const {
    for (auto& c : components_) {
        if (auto* t = dynamic_cast<T*>(c.get()); t && c->Alive())
            return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::FindComponents() const {
    std::vector<T*> out;
    for (auto& c : components_) {
        if (auto* t = dynamic_cast<T*>(c.get()); t && c->Alive())
            out.push_back(t);
    }
    return out;
}

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = component.get();
    raw->hasUpdate_ = HasUpdate<T>();
    AddComponent(std::move(component));
    return raw;
}

}  // namespace engine
