#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "engine/core/SceneLoadError.h"

namespace engine {

class SceneObject;
class TypeRegistry;

// Pictures and clips that a tree takes from elsewhere than the packaged
// resources: a bundle's.
class SceneAssets {
  public:
    virtual ~SceneAssets() = default;
    // Where they come from, for errors ("the bundle FILE").
    virtual std::string Label() const = 0;
    // The asset of that name and type, or null.
    virtual std::shared_ptr<void> Find(std::string_view name, std::type_index type) const = 0;

    template <class T>
    std::shared_ptr<T> Get(std::string_view name) const {
        return std::static_pointer_cast<T>(Find(name, typeid(T)));
    }
};

// How a tree from downloaded content is read: it names only its own
// objects, uses only the component types allowed in content, and takes its
// pictures and clips from `assets` alone.
struct ContentRules {
    const SceneAssets* assets = nullptr;
};

// What a field codec sees while a scene file is applied: where it is, for
// error messages, and how to find other objects of the scene being built.
class SceneLoadContext {
  public:
    SceneLoadContext(std::string file, const TypeRegistry& registry,
                     std::function<SceneObject*(std::string_view)> findObject,
                     const ContentRules* content = nullptr)
        : file_(std::move(file)),
          registry_(registry),
          findObject_(std::move(findObject)),
          content_(content) {}

    const std::string& File() const { return file_; }
    const TypeRegistry& Registry() const { return registry_; }

    void SetLocation(std::string objectPath, std::string field) {
        objectPath_ = std::move(objectPath);
        field_ = std::move(field);
    }
    const std::string& ObjectPath() const { return objectPath_; }

    // The placed template copy that the fields being read belong to: paths
    // that start with "." are taken from its root. Null outside templates.
    void SetTemplateRoot(SceneObject* root) { templateRoot_ = root; }

    // Downloaded content, read under ContentRules.
    bool IsContent() const { return content_ != nullptr; }
    // Where downloaded content takes its pictures and clips; null otherwise.
    const SceneAssets* Assets() const { return content_ ? content_->assets : nullptr; }

    // An object by its path from a root ("Canvas/Popup/YES"), or inside a
    // template from the placed copy's root ("." or "./Popup/YES").
    // Downloaded content finds only the latter.
    SceneObject* FindObject(std::string_view path) const;
    // Finds the object or fails the load naming the path.
    SceneObject& RequireObject(std::string_view path) const;

    // Fails the load: "FILE: OBJECT PATH: field 'NAME': WHAT".
    [[noreturn]] void Fail(const std::string& what) const;

  private:
    std::string file_;
    const TypeRegistry& registry_;
    std::function<SceneObject*(std::string_view)> findObject_;
    const ContentRules* content_;
    SceneObject* templateRoot_ = nullptr;
    std::string objectPath_;
    std::string field_;
};

}  // namespace engine
