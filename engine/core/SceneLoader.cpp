/*
 * Turns scene JSON into a tree of objects in two steps. First the whole tree is built, with each
 * component created from its registered type and its JSON queued; then the queued fields are read,
 * so a field can name an object from anywhere in the file. A placed template becomes a merged
 * private copy of the template's JSON and goes through the same building code. The queue points
 * into the parsed documents and copies, which must stay in place until the fields are applied.
 * Internally errors travel as SceneLoadError; the public functions return them as an Error.
 */
#include "engine/core/SceneLoader.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/SceneLoadContext.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

namespace {

// One component whose fields are still to be read. The pointers are borrowed: the tree owns the
// object and the component, and the JSON belongs to the parsed document or to a merged template
// copy.
struct PendingFields {
    SceneObject* object;
    Component* component;
    const TypeInfo* type;
    const nlohmann::json* json;
    SceneObject* templateRoot;  // the placed copy the component belongs to, if any
};

std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

// Cuts at each slash and keeps empty parts, so the result has at least one element:
// "Popup/YES/active" gives Popup, YES and active, and an empty text gives one empty part.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t slash = path.find('/', begin);
        parts.push_back(path.substr(begin, slash == std::string::npos ? slash : slash - begin));
        if (slash == std::string::npos)
            return parts;
        begin = slash + 1;
    }
}

// A template's name is a file name in the templates folder, nothing else.
bool IsTemplateName(const std::string& name) {
    if (name.empty() || name.front() == '.')
        return false;
    for (char c : name) {
        // A separator would lead to another folder, and a zero character can end a file name early
        // in C interfaces.
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

// Objects nest no deeper than this. The tree is built, woken and torn down
// by recursion, so a file must not be able to exhaust the stack.
constexpr size_t kMaxObjectDepth = 64;

// Holds the state of one load. BuildObject must have run for all roots before ApplyFields is
// called. After a failure the builder is dropped, so nothing in it is rolled back.
class Builder {
  public:
    Builder(std::string file, const TypeRegistry& registry, const AssetSource* templates,
            const ContentRules* content)
        : file_(std::move(file)),
          registry_(registry),
          templateSource_(templates),
          content_(content) {}

    // For the file "menu.json", the path "Canvas/Popup" and the template "Dialog" being placed,
    // the message starts "menu.json: Canvas/Popup (in template 'Dialog'): ". Only the innermost
    // template is named.
    [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
        std::string where = path.empty() ? "(scene)" : path;
        if (!placing_.empty())
            where += " (in template '" + placing_.back() + "')";
        throw SceneLoadError(file_ + ": " + where + ": " + what);
    }

    // `placed`: the object is the root of a placed template copy.
    std::unique_ptr<SceneObject> BuildObject(const nlohmann::json& j, const std::string& parentPath,
                                             size_t depth, SceneObject* templateRoot,
                                             bool placed = false) {
        if (!j.is_object())
            Fail(parentPath, "an object must be a JSON object");
        if (j.contains("template"))
            return Place(j, parentPath, depth);
        if (!j.contains("name") || !j["name"].is_string())
            Fail(parentPath, "an object needs a \"name\" text");
        const std::string name = j["name"].get<std::string>();
        const std::string path = Join(parentPath, name);
        // Roots have depth 1, so level 64 passes and level 65 fails. A placed template counts on
        // from the depth of its placement.
        if (depth > kMaxObjectDepth) {
            Fail(path, "objects nest deeper than " + std::to_string(kMaxObjectDepth) + " levels");
        }
        auto object = std::make_unique<SceneObject>(name);
        // From here down the components belong to this copy, and their paths that start with "."
        // are taken from it.
        if (placed)
            templateRoot = object.get();
        // The JSON library keeps object keys sorted, so "children" are built before "components"
        // whatever the order in the file, and the children's fields are queued first.
        for (auto& [key, value] : j.items()) {
            if (key == "name")
                continue;
            if (key == "active") {
                if (!value.is_boolean())
                    Fail(path, "\"active\" must be true or false");
                object->SetActive(value.get<bool>());
            } else if (key == "position") {
                object->SetLocalPosition(ReadVec3(value, path, key));
            } else if (key == "scale") {
                object->SetLocalScale(ReadVec3(value, path, key));
            } else if (key == "components") {
                if (!value.is_array())
                    Fail(path, "\"components\" must be a list");
                for (auto& c : value)
                    BuildComponent(*object, c, path, templateRoot);
            } else if (key == "children") {
                if (!value.is_array())
                    Fail(path, "\"children\" must be a list");
                for (auto& child : value)
                    object->AddChild(BuildObject(child, path, depth + 1, templateRoot));
            } else {
                Fail(path, "unknown key '" + key + "'");
            }
        }
        return object;
    }

    Vec3 ReadVec3(const nlohmann::json& v, const std::string& path, const std::string& key) {
        if (!v.is_array() || (v.size() != 3 && v.size() != 2))
            Fail(path, "'" + key + "' must be [x, y, z]");
        for (auto& e : v) {
            if (!e.is_number())
                Fail(path, "'" + key + "' must be [x, y, z]");
        }
        // Two numbers are enough for a position: [3, 4] becomes (3, 4, 0).
        return {v[0].get<float>(), v[1].get<float>(), v.size() == 3 ? v[2].get<float>() : 0.0f};
    }

    // Checks the type and the keys before it creates the component, then leaves the field values
    // to ApplyFields, as the objects they name may not exist yet.
    void BuildComponent(SceneObject& object, const nlohmann::json& c, const std::string& path,
                        SceneObject* templateRoot) {
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
            Fail(path, "a component needs a \"type\" text");
        }
        const std::string typeName = c["type"].get<std::string>();
        const TypeInfo* type = registry_.Find(typeName);
        if (!type)
            Fail(path, "unknown component '" + typeName + "'");
        if (!type->create)
            Fail(path, "component '" + typeName + "' cannot be created from a scene");
        if (content_ && !type->allowedInContent) {
            Fail(path, "component '" + typeName + "' is not allowed in downloaded content");
        }
        for (auto& [key, value] : c.items()) {
            if (key == "type" || key == "enabled")
                continue;
            // ApplyFields relies on this check: it uses the result of Field without testing it for
            // null.
            if (!type->Field(key))
                Fail(path, "unknown field '" + key + "' of " + typeName);
        }
        if (c.contains("enabled") && !c["enabled"].is_boolean())
            Fail(path, "\"enabled\" must be true or false");
        auto component = registry_.Create(*type);
        if (c.contains("enabled"))
            component->SetEnabled(c["enabled"].get<bool>());
        Component* raw = object.AddComponent(std::move(component));
        pending_.push_back({&object, raw, type, &c, templateRoot});
    }

    void ApplyFields(const std::vector<std::unique_ptr<SceneObject>>& roots) {
        auto find = [&roots](std::string_view p) -> SceneObject* {
            auto slash = p.find('/');
            std::string_view head = p.substr(0, slash);
            // Roots may share a name, so the search goes on when one of them lacks the rest of the
            // path. "Canvas/Popup/YES" looks for "Popup/YES" under each root called Canvas.
            for (auto& r : roots) {
                if (r->name() != head)
                    continue;
                if (slash == std::string_view::npos)
                    return r.get();
                if (auto* o = r->Find(p.substr(slash + 1)))
                    return o;
            }
            return nullptr;
        };
        SceneLoadContext ctx(file_, registry_, find, content_);
        for (auto& p : pending_) {
            const std::string objectPath = ObjectPath(*p.object);
            // Set for each component, to null as well, so that one template's root does not carry
            // over to objects outside it.
            ctx.SetTemplateRoot(p.templateRoot);
            for (auto& [key, value] : p.json->items()) {
                if (key == "type" || key == "enabled")
                    continue;
                ctx.SetLocation(objectPath, key);
                p.type->Field(key)->read(*p.component, value, ctx);
            }
        }
    }

    // Taken from the finished tree, so a placed object appears under the name its placement gave
    // it. The depth limit bounds the recursion.
    static std::string ObjectPath(const SceneObject& o) {
        return o.parent() ? ObjectPath(*o.parent()) + "/" + o.name() : o.name();
    }

  private:
    // A placement: the template's object with the placement's name, place
    // and overrides, built as a copy of its own.
    std::unique_ptr<SceneObject> Place(const nlohmann::json& j, const std::string& parentPath,
                                       size_t depth) {
        const nlohmann::json& nameValue = j["template"];
        if (!nameValue.is_string())
            Fail(parentPath, "\"template\" must be the name of a template");
        const std::string name = nameValue.get<std::string>();
        std::string path =
            Join(parentPath,
                 j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : name);
        if (content_)
            Fail(path, "downloaded content cannot place the template '" + name + "'");
        // "components" and "children" are refused here too: a placement changes the inside of its
        // template only through "overrides".
        for (auto& [key, _] : j.items()) {
            if (key != "template" && key != "name" && key != "active" && key != "position" &&
                key != "scale" && key != "overrides") {
                Fail(path, "unknown key '" + key + "' of a placed template");
            }
        }
        // Catches indirect loops as well: when A places B and B places A, A is still on the stack,
        // and the load fails instead of recursing.
        for (const auto& open : placing_) {
            if (open == name)
                Fail(path, "the template '" + name + "' places itself");
        }
        // Kept until the fields are applied, which read from it.
        nlohmann::json& copy = copies_.emplace_back(Template(name, path));
        // These replace the template's values whole. One that is left out keeps what the template
        // says, its name included.
        for (const char* key : {"name", "active", "position", "scale"}) {
            if (j.contains(key))
                copy[key] = j[key];
        }
        if (j.contains("overrides")) {
            if (!j["overrides"].is_object())
                Fail(path, "\"overrides\" must map paths to values");
            // Applied to the JSON before anything is built, so an overridden value passes the same
            // checks as one written in the template.
            for (auto& [key, value] : j["overrides"].items())
                Override(copy, key, value, path);
        }
        // Pushed only now, so that a failed override is reported under the enclosing template,
        // whose text contains it.
        placing_.push_back(name);
        // BuildObject replaces the null root with the new copy, so inside a nested template "."
        // means that template's root and not the outer one's.
        auto object = BuildObject(copy, parentPath, depth, nullptr, true);
        placing_.pop_back();
        return object;
    }

    // Reads a template once per load and caches it. The cached document must stay unchanged,
    // because later placements copy it. The reference stays valid, as a map does not move its
    // entries.
    const nlohmann::json& Template(const std::string& name, const std::string& path) {
        if (auto it = templates_.find(name); it != templates_.end())
            return it->second;
        if (!IsTemplateName(name))
            Fail(path, "'" + name + "' is not the name of a template");
        if (!templateSource_)
            Fail(path, "no templates folder for the template '" + name + "'");
        const std::string asset = name + ".json";
        const std::string file = templateSource_->Locate(asset);
        const Result<std::string> text = templateSource_->ReadText(asset);
        if (!text)
            Fail(path, "cannot open the template '" + name + "' (" + text.error().Text() + ")");
        nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_discarded())
            Fail(path, "the template " + file + " is not valid JSON");
        // The root of a template cannot itself be a placement, though its children can.
        if (!doc.is_object() || doc.contains("template")) {
            Fail(path, "the template " + file + " must hold one object");
        }
        return templates_.emplace(name, std::move(doc)).first->second;
    }

    // Sets one value inside a template's copy, named by a path of child
    // names and then "Type.field", "active", "position" or "scale".
    void Override(nlohmann::json& copy, const std::string& key, const nlohmann::json& value,
                  const std::string& path) {
        const auto what = [&](const std::string& why) {
            Fail(path, "override '" + key + "': " + why);
        };
        // For "Popup/YES/Label.text" the walk goes through Popup and YES and leaves "Label.text"
        // as the property. A key without a slash is about the template's root object.
        std::vector<std::string> parts = SplitPath(key);
        const std::string property = parts.back();
        parts.pop_back();
        nlohmann::json* object = &copy;
        for (const std::string& childName : parts) {
            nlohmann::json* next = nullptr;
            if (object->contains("children") && (*object)["children"].is_array()) {
                for (auto& child : (*object)["children"]) {
                    if (child.is_object() && child.value("name", std::string()) == childName) {
                        next = &child;
                        break;
                    }
                }
            }
            if (!next)
                what("no child '" + childName + "'");
            // The JSON of such a child holds only its placement; the children and components of
            // its template are not merged in yet.
            if (next->contains("template"))
                what("'" + childName +
                     "' is a placed template; set its values in its own overrides");
            object = next;
        }
        const size_t dot = property.find('.');
        if (dot == std::string::npos) {
            if (property != "active" && property != "position" && property != "scale")
                what("an object's own values are \"active\", \"position\" and \"scale\"");
            (*object)[property] = value;
            return;
        }
        const std::string typeName = property.substr(0, dot);
        const std::string field = property.substr(dot + 1);
        nlohmann::json* component = nullptr;
        if (object->contains("components") && (*object)["components"].is_array()) {
            for (auto& c : (*object)["components"]) {
                if (!c.is_object() || c.value("type", std::string()) != typeName)
                    continue;
                // Children with the same name resolve to the first one, but a repeated type is
                // refused, since the key cannot tell which component is meant.
                if (component)
                    what("the object has two components '" + typeName + "'");
                component = &c;
            }
        }
        if (!component)
            what("no component '" + typeName + "'");
        // The type must stay as the template has it. "enabled" is accepted, so "Label.enabled" can
        // switch a component off; other names are checked in BuildComponent.
        if (field.empty() || field == "type")
            what("no field to set");
        (*component)[field] = value;
    }

    std::string file_;
    const TypeRegistry& registry_;
    const AssetSource* templateSource_;
    const ContentRules* content_;
    std::vector<PendingFields> pending_;
    // A deque, because adding a copy must not move the earlier ones: queued fields and enclosing
    // placements still refer to them.
    std::deque<nlohmann::json> copies_;  // the placed templates' merged values
    std::map<std::string, nlohmann::json> templates_;
    std::vector<std::string> placing_;
};

}  // namespace

namespace {

// The loader proper: it unwinds with SceneLoadError from any depth of the
// tree; the public functions below hand that out as an Error.
std::unique_ptr<Scene> ReadScene(const std::string& text, const std::string& fileLabel,
                                 const std::string& sceneName, int buildIndex,
                                 const TypeRegistry& registry, const AssetSource* templates) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded())
        throw SceneLoadError(fileLabel + ": (scene): not valid JSON");
    if (!doc.is_object())
        throw SceneLoadError(fileLabel + ": (scene): the file must hold a JSON object");
    Builder builder(fileLabel, registry, templates, nullptr);
    std::vector<std::unique_ptr<SceneObject>> roots;
    try {
        for (auto& [key, _] : doc.items()) {
            if (key != "objects")
                builder.Fail("", "unknown key '" + key + "'");
        }
        if (doc.contains("objects")) {
            if (!doc["objects"].is_array())
                builder.Fail("", "\"objects\" must be a list");
            for (auto& o : doc["objects"])
                roots.push_back(builder.BuildObject(o, "", 1, nullptr));
        }
        // The parsed document must still be alive here, since the queued fields point into it.
        builder.ApplyFields(roots);
    } catch (const SceneLoadError&) {
        throw;
    } catch (const std::exception& e) {
        // A codec or a component's constructor that failed in its own way:
        // still a scene that cannot load, named by its file.
        throw SceneLoadError(fileLabel + ": (scene): " + e.what());
    }
    // Created only after everything was read, so a failed load leaves no partly filled scene; the
    // objects built so far go with the vector.
    auto scene = std::make_unique<Scene>(sceneName, buildIndex);
    for (auto& r : roots)
        scene->AddRoot(std::move(r));
    return scene;
}

// Builds one tree from JSON that the caller must keep alive during the call. The rules given to
// the builder make it refuse placements and component types not allowed in content.
std::unique_ptr<SceneObject> ReadContent(const nlohmann::json& object, const std::string& fileLabel,
                                         const TypeRegistry& registry, const ContentRules& rules) {
    Builder builder(fileLabel, registry, nullptr, &rules);
    std::vector<std::unique_ptr<SceneObject>> roots;
    try {
        if (object.is_object() && object.contains("template"))
            builder.Fail("", "downloaded content cannot place templates");
        // Built as a placed copy, so that paths starting with "." have a root to start from.
        roots.push_back(builder.BuildObject(object, "", 1, nullptr, true));
        builder.ApplyFields(roots);
    } catch (const SceneLoadError&) {
        throw;
    } catch (const std::exception& e) {
        throw SceneLoadError(fileLabel + ": (template): " + e.what());
    }
    return std::move(roots.front());
}

}  // namespace

Result<std::unique_ptr<Scene>> SceneLoader::LoadAsset(const AssetSource& assets,
                                                      const std::string& name,
                                                      const std::string& sceneName, int buildIndex,
                                                      const TypeRegistry& registry,
                                                      const AssetSource* templates) {
    const std::string label = assets.Locate(name);
    const Result<std::string> text = assets.ReadText(name);
    if (!text) {
        // A file that cannot be read is NotFound; one that reads but cannot be built comes back
        // from LoadText as BadData.
        return Error{ErrorKind::NotFound,
                     label + ": (scene): cannot open the scene file (" + text.error().Text() + ")"};
    }
    return LoadText(*text, label, sceneName, buildIndex, registry, templates);
}

Result<std::unique_ptr<Scene>> SceneLoader::LoadText(const std::string& text,
                                                     const std::string& fileLabel,
                                                     const std::string& sceneName, int buildIndex,
                                                     const TypeRegistry& registry,
                                                     const AssetSource* templates) {
    try {
        return ReadScene(text, fileLabel, sceneName, buildIndex, registry, templates);
    } catch (const SceneLoadError& e) {
        // ReadScene has already turned standard exceptions from codecs and constructors into
        // SceneLoadError, so this one handler covers them too.
        return Error{ErrorKind::BadData, e.what()};
    }
}

Result<std::unique_ptr<SceneObject>> SceneLoader::BuildContent(const nlohmann::json& object,
                                                               const std::string& fileLabel,
                                                               const TypeRegistry& registry,
                                                               const ContentRules& rules) {
    try {
        return ReadContent(object, fileLabel, registry, rules);
    } catch (const SceneLoadError& e) {
        return Error{ErrorKind::BadData, e.what()};
    }
}

}  // namespace engine
