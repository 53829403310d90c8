/*
 * Owns a scene's root objects through unique_ptr and hands out raw pointers that stay valid while
 * the scene holds the root; TakeRoot passes ownership to the caller, and AddRoot of another scene
 * can then take it over.
 */
#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/SceneObject.h"

namespace engine {

Scene::Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}

Scene::~Scene() {
    while (!roots_.empty())
        roots_.pop_back();
}

// Several roots may share a name: when the rest of the path fails under one, the search goes on to
// the next. For "Canvas/Popup", head is "Canvas" and that root is asked for "Popup".
SceneObject* Scene::Find(std::string_view path) const {
    auto slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->name() != head)
            continue;
        if (slash == std::string_view::npos)
            return r.get();
        if (auto* o = r->Find(path.substr(slash + 1)))
            return o;
    }
    return nullptr;
}

std::vector<SceneObject*> Scene::Roots() const {
    std::vector<SceneObject*> out;
    out.reserve(roots_.size());
    for (auto& r : roots_)
        out.push_back(r.get());
    return out;
}

SceneObject* Scene::AddRoot(std::unique_ptr<SceneObject> object) {
    SceneObject* raw = object.get();
    raw->parent_ = nullptr;
    raw->SetSceneRecursive(this);
    roots_.push_back(std::move(object));
    return raw;
}

std::unique_ptr<SceneObject> Scene::TakeRoot(SceneObject* object) {
    auto it =
        std::find_if(roots_.begin(), roots_.end(), [object](auto& r) { return r.get() == object; });
    if (it == roots_.end())
        return nullptr;
    auto out = std::move(*it);
    roots_.erase(it);
    return out;
}

}  // namespace engine
