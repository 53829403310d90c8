#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class SceneObject;
class SceneManager;

// One open scene: its name, build index and root objects. The scene owns
// its objects; they go with it.
class Scene {
  public:
    Scene(std::string name, int buildIndex);
    ~Scene();

    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    // The scene that keeps objects marked to survive loads.
    bool IsPersistent() const { return persistent_; }
    // A root object by name, or a path from a root.
    SceneObject* Find(std::string_view path) const;
    std::vector<SceneObject*> Roots() const;

    SceneObject* AddRoot(std::unique_ptr<SceneObject> object);
    std::unique_ptr<SceneObject> TakeRoot(SceneObject* object);

  private:
    friend class SceneManager;
    friend class SceneObject;
    std::string name_;
    int buildIndex_;
    bool persistent_ = false;
    SceneManager* manager_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

}  // namespace engine
