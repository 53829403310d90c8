#pragma once

#include <memory>
#include <string>

#include "engine/core/Scene.h"
#include "engine/core/SceneLoadError.h"

namespace engine {

class TypeRegistry;

// Builds a scene from its data file, detached from the engine: every object
// and component is constructed and every field set, but no hook has run.
// Throws SceneLoadError naming the file, the object path and the name.
//
// File form:
//   { "objects": [ OBJECT, ... ] }
//   OBJECT: { "name": TEXT, "active": BOOL, "position": [x, y, z],
//             "scale": [x, y, z], "components": [ COMPONENT, ... ],
//             "children": [ OBJECT, ... ] }
//   COMPONENT: { "type": TYPE NAME, "enabled": BOOL, FIELD NAME: VALUE, ... }
class SceneLoader {
  public:
    static std::unique_ptr<Scene> LoadFile(const std::string& path, const std::string& sceneName,
                                           int buildIndex, const TypeRegistry& registry);
    static std::unique_ptr<Scene> LoadText(const std::string& text, const std::string& fileLabel,
                                           const std::string& sceneName, int buildIndex,
                                           const TypeRegistry& registry);
};

}  // namespace engine
