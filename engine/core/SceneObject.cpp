/*
 * Keeps a tree in which each object owns its children and components, while the parent and scene
 * pointers only lead back up. Changes are reported to the scene manager through the scene pointer,
 * so a tree still outside a scene is built without running hooks. While the manager walks the
 * tree, SetActive and AddChild hand their change to it instead of making it. World places are
 * worked out from the parents on each call.
 */
#include "engine/core/SceneObject.h"

#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

SceneObject::~SceneObject() {
    // Children and components go in reverse of their creation.
    while (!children_.empty())
        children_.pop_back();
    while (!components_.empty())
        components_.pop_back();
}

bool SceneObject::isShown() const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (!o->active_)
            return false;
    }
    return true;
}

SceneManager* SceneObject::Manager() const {
    return scene_ ? scene_->manager_ : nullptr;
}

void SceneObject::SetActive(bool active) {
    SceneManager* m = Manager();
    // Queued even if the flag already matches, since a change queued earlier may have altered it
    // by the time this one is applied.
    if (m && m->Walking()) {
        m->DeferActive(*this, active);
        return;
    }
    if (active_ == active)
        return;
    // Must be read before the flag changes; afterwards the old state is lost.
    const bool was = isShown();
    active_ = active;
    if (m)
        m->OnActiveChanged(*this, was);
}

SceneObject* SceneObject::GetChild(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

SceneObject* SceneObject::Find(std::string_view path) const {
    const SceneObject* current = this;
    // An empty path gives this object itself. Only the first child of a name is followed: with two
    // children "A" of which the second holds "B", "A/B" gives null.
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view head = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (auto& c : current->children_) {
            if (c->name_ == head) {
                next = c.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        current = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<SceneObject*>(current);
}

std::string SceneObject::Path() const {
    return parent_ ? parent_->Path() + "/" + name_ : name_;
}

SceneObject* SceneObject::Root() {
    SceneObject* o = this;
    while (o->parent_)
        o = o->parent_;
    return o;
}

Vec3 SceneObject::worldScale() const {
    Vec3 s = localScale_;
    for (const SceneObject* p = parent_; p; p = p->parent_)
        s = s * p->localScale_;
    return s;
}

Vec3 SceneObject::position() const {
    if (!parent_)
        return localPosition_;
    // On one axis, a parent at 10 with world scale 2 puts local 3 at 16.
    return parent_->position() + parent_->worldScale() * localPosition_;
}

void SceneObject::SetPosition(Vec3 world) {
    ++placementVersion_;
    if (!parent_) {
        localPosition_ = world;
        return;
    }
    Vec3 ps = parent_->worldScale();
    // The inverse of position(): world 16 under a parent at 10 with scale 2 gives 6 / 2 = 3.
    Vec3 offset = world - parent_->position();
    // A zero parent scale leaves the axis where it is.
    localPosition_.x = ps.x != 0 ? offset.x / ps.x : localPosition_.x;
    localPosition_.y = ps.y != 0 ? offset.y / ps.y : localPosition_.y;
    localPosition_.z = ps.z != 0 ? offset.z / ps.z : localPosition_.z;
}

Component* SceneObject::AddComponent(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->object_ = this;
    // A component from TypeRegistry::Create already has its type and keeps it.
    if (!raw->type_)
        TypeRegistry::Global().Stamp(*raw);
    components_.push_back(std::move(component));
    if (SceneManager* m = Manager())
        m->OnComponentAdded(*raw);
    return raw;
}

Component* SceneObject::ComponentAt(size_t index) const {
    return index < components_.size() ? components_[index].get() : nullptr;
}

SceneObject* SceneObject::AddChild(std::unique_ptr<SceneObject> child) {
    SceneObject* raw = child.get();
    if (SceneManager* m = Manager(); m && m->Walking()) {
        // Detached until the walk ends; it goes if this object goes first.
        m->DeferChild(*this, std::move(child));
        return raw;
    }
    raw->parent_ = this;
    // The whole subtree gets the scene before the manager hears of it, so that descendants find
    // the manager too.
    raw->SetSceneRecursive(scene_);
    children_.push_back(std::move(child));
    if (SceneManager* m = Manager())
        m->OnChildAdded(*raw);
    return raw;
}

void SceneObject::SetSceneRecursive(Scene* scene) {
    scene_ = scene;
    for (auto& c : children_)
        c->SetSceneRecursive(scene);
}

}  // namespace engine
