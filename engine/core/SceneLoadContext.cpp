#include "engine/core/SceneLoadContext.h"

namespace engine {

SceneObject& SceneLoadContext::RequireObject(std::string_view path) const {
    SceneObject* o = FindObject(path);
    if (!o)
        Fail("no object at path '" + std::string(path) + "'");
    return *o;
}

void SceneLoadContext::Fail(const std::string& what) const {
    throw SceneLoadError(file_ + ": " + (objectPath_.empty() ? "(scene)" : objectPath_) +
                         ": field '" + field_ + "': " + what);
}

}  // namespace engine
