#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/SceneLoadError.h"

namespace engine {

class SceneObject;
class TypeRegistry;

// What a field codec sees while a scene file is applied: where it is, for
// error messages, and how to find other objects of the scene being built.
class SceneLoadContext {
  public:
    SceneLoadContext(std::string file, const TypeRegistry& registry,
                     std::function<SceneObject*(std::string_view)> findObject)
        : file_(std::move(file)), registry_(registry), findObject_(std::move(findObject)) {}

    const std::string& File() const { return file_; }
    const TypeRegistry& Registry() const { return registry_; }

    void SetLocation(std::string objectPath, std::string field) {
        objectPath_ = std::move(objectPath);
        field_ = std::move(field);
    }
    const std::string& ObjectPath() const { return objectPath_; }

    // An object of the scene by its path from a root ("Canvas/Popup/YES").
    SceneObject* FindObject(std::string_view path) const { return findObject_(path); }
    // Finds the object or fails the load naming the path.
    SceneObject& RequireObject(std::string_view path) const;

    // Fails the load: "FILE: OBJECT PATH: field 'NAME': WHAT".
    [[noreturn]] void Fail(const std::string& what) const;

  private:
    std::string file_;
    const TypeRegistry& registry_;
    std::function<SceneObject*(std::string_view)> findObject_;
    std::string objectPath_;
    std::string field_;
};

}  // namespace engine
