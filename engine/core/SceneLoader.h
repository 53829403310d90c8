#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/assets/AssetSource.h"
#include "engine/core/Result.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneLoadContext.h"
#include "engine/core/SceneLoadError.h"

namespace engine {

class SceneObject;
class TypeRegistry;

// Builds a scene from its data file, detached from the engine: every object
// and component is constructed and every field set, but no hook has run.
// A scene that cannot be built is an error (NotFound for a missing scene
// file, else BadData) naming the file, the object path and the name.
//
// File form:
//   { "objects": [ OBJECT, ... ] }
//   OBJECT: { "name": TEXT, "active": BOOL, "position": [x, y, z],
//             "scale": [x, y, z], "components": [ COMPONENT, ... ],
//             "children": [ OBJECT, ... ] }
//         | PLACEMENT
//   COMPONENT: { "type": TYPE NAME, "enabled": BOOL, FIELD NAME: VALUE, ... }
//
// Object templates: an OBJECT defined once in TEMPLATES/NAME.json and placed
// by any number of scenes (and templates) as
//   PLACEMENT: { "template": NAME, "name": TEXT, "active": BOOL,
//                "position": [x, y, z], "scale": [x, y, z],
//                "overrides": { PATH: VALUE, ... } }
// The placed copy takes the template's name unless the placement gives one.
// An override PATH names a child by the names from the template's root,
// joined by "/", then what to set: "Type.field" for a field of the object's
// component of that type, or "active", "position" or "scale":
// "Unit_Image/Label/Text.text". Inside a template, object paths that start
// with "." are taken from the placed copy's root ("." itself, "./Label").
class SceneLoader {
  public:
    // The scene file `name` of the packaged assets; `templates` holds the
    // NAME.json templates (null: none).
    static Result<std::unique_ptr<Scene>> LoadAsset(const AssetSource& assets,
                                                    const std::string& name,
                                                    const std::string& sceneName, int buildIndex,
                                                    const TypeRegistry& registry,
                                                    const AssetSource* templates = nullptr);
    static Result<std::unique_ptr<Scene>> LoadText(const std::string& text,
                                                   const std::string& fileLabel,
                                                   const std::string& sceneName, int buildIndex,
                                                   const TypeRegistry& registry,
                                                   const AssetSource* templates = nullptr);

    // One object tree from downloaded content: the OBJECT form of a
    // template, read under `rules` (see ContentRules). Its paths start with
    // ".", its component types are the ones allowed in content, it places
    // no templates. A failure names `fileLabel`.
    static Result<std::unique_ptr<SceneObject>> BuildContent(const nlohmann::json& object,
                                                             const std::string& fileLabel,
                                                             const TypeRegistry& registry,
                                                             const ContentRules& rules);
};

}  // namespace engine
