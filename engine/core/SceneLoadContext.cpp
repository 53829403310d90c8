/*
 * Resolves the object paths that field codecs read: "." paths go to the placed template's root,
 * others to the findObject_ callback, and failures become a SceneLoadError carrying the location
 * last given to SetLocation.
 */
#include "engine/core/SceneLoadContext.h"

#include "engine/core/SceneObject.h"

namespace engine {

namespace {
bool IsRelative(std::string_view path) {
    return path == "." || path.starts_with("./");
}
}  // namespace

// Null covers three cases: a "." path outside a template, a plain path in downloaded content, and
// an object that does not exist. RequireObject tests them again to pick its message.
SceneObject* SceneLoadContext::FindObject(std::string_view path) const {
    if (IsRelative(path)) {
        if (!templateRoot_)
            return nullptr;
        return path == "." ? templateRoot_ : templateRoot_->Find(path.substr(2));
    }
    if (content_)
        return nullptr;
    return findObject_(path);
}

SceneObject& SceneLoadContext::RequireObject(std::string_view path) const {
    SceneObject* o = FindObject(path);
    if (o)
        return *o;
    if (IsRelative(path) && !templateRoot_)
        Fail("the path '" + std::string(path) + "' starts with \".\", which only a template may");
    if (!IsRelative(path) && content_) {
        Fail("downloaded content names only its own objects, by paths that start with \".\": '" +
             std::string(path) + "'");
    }
    Fail("no object at path '" + std::string(path) + "'");
}

void SceneLoadContext::Fail(const std::string& what) const {
    throw SceneLoadError(file_ + ": " + (objectPath_.empty() ? "(scene)" : objectPath_) +
                         ": field '" + field_ + "': " + what);
}

}  // namespace engine
