#include "engine/core/SceneLoader.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/Component.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/SceneLoadContext.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

namespace {

struct PendingFields {
    SceneObject* object;
    Component* component;
    const TypeInfo* type;
    const nlohmann::json* json;
};

std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

// Objects nest no deeper than this. The tree is built, woken and torn down
// by recursion, so a file must not be able to exhaust the stack.
constexpr size_t kMaxObjectDepth = 64;

class Builder {
  public:
    Builder(std::string file, const TypeRegistry& registry)
        : file_(std::move(file)), registry_(registry) {}

    [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
        throw SceneLoadError(file_ + ": " + (path.empty() ? "(scene)" : path) + ": " + what);
    }

    std::unique_ptr<SceneObject> BuildObject(const nlohmann::json& j, const std::string& parentPath,
                                             size_t depth) {
        if (!j.is_object())
            Fail(parentPath, "an object must be a JSON object");
        if (!j.contains("name") || !j["name"].is_string())
            Fail(parentPath, "an object needs a \"name\" text");
        const std::string name = j["name"].get<std::string>();
        const std::string path = Join(parentPath, name);
        if (depth > kMaxObjectDepth) {
            Fail(path, "objects nest deeper than " + std::to_string(kMaxObjectDepth) + " levels");
        }
        auto object = std::make_unique<SceneObject>(name);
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
                    BuildComponent(*object, c, path);
            } else if (key == "children") {
                if (!value.is_array())
                    Fail(path, "\"children\" must be a list");
                for (auto& child : value)
                    object->AddChild(BuildObject(child, path, depth + 1));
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
        return {v[0].get<float>(), v[1].get<float>(), v.size() == 3 ? v[2].get<float>() : 0.0f};
    }

    void BuildComponent(SceneObject& object, const nlohmann::json& c, const std::string& path) {
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
            Fail(path, "a component needs a \"type\" text");
        }
        const std::string typeName = c["type"].get<std::string>();
        const TypeInfo* type = registry_.Find(typeName);
        if (!type)
            Fail(path, "unknown component '" + typeName + "'");
        if (!type->create)
            Fail(path, "component '" + typeName + "' cannot be created from a scene");
        for (auto& [key, value] : c.items()) {
            if (key == "type" || key == "enabled")
                continue;
            if (!type->Field(key))
                Fail(path, "unknown field '" + key + "' of " + typeName);
        }
        if (c.contains("enabled") && !c["enabled"].is_boolean())
            Fail(path, "\"enabled\" must be true or false");
        auto component = registry_.Create(*type);
        if (c.contains("enabled"))
            component->SetEnabled(c["enabled"].get<bool>());
        Component* raw = object.AddComponent(std::move(component));
        pending_.push_back({&object, raw, type, &c});
    }

    void ApplyFields(const std::vector<std::unique_ptr<SceneObject>>& roots) {
        auto find = [&roots](std::string_view p) -> SceneObject* {
            auto slash = p.find('/');
            std::string_view head = p.substr(0, slash);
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
        SceneLoadContext ctx(file_, registry_, find);
        for (auto& p : pending_) {
            const std::string objectPath = ObjectPath(*p.object);
            for (auto& [key, value] : p.json->items()) {
                if (key == "type" || key == "enabled")
                    continue;
                ctx.SetLocation(objectPath, key);
                p.type->Field(key)->read(*p.component, value, ctx);
            }
        }
    }

    static std::string ObjectPath(const SceneObject& o) {
        return o.parent() ? ObjectPath(*o.parent()) + "/" + o.name() : o.name();
    }

  private:
    std::string file_;
    const TypeRegistry& registry_;
    std::vector<PendingFields> pending_;
};

}  // namespace

std::unique_ptr<Scene> SceneLoader::LoadFile(const std::string& path, const std::string& sceneName,
                                             int buildIndex, const TypeRegistry& registry) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SceneLoadError(path + ": (scene): cannot open the scene file");
    std::stringstream text;
    text << in.rdbuf();
    return LoadText(text.str(), path, sceneName, buildIndex, registry);
}

std::unique_ptr<Scene> SceneLoader::LoadText(const std::string& text, const std::string& fileLabel,
                                             const std::string& sceneName, int buildIndex,
                                             const TypeRegistry& registry) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded())
        throw SceneLoadError(fileLabel + ": (scene): not valid JSON");
    if (!doc.is_object())
        throw SceneLoadError(fileLabel + ": (scene): the file must hold a JSON object");
    Builder builder(fileLabel, registry);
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
                roots.push_back(builder.BuildObject(o, "", 1));
        }
        builder.ApplyFields(roots);
    } catch (const SceneLoadError&) {
        throw;
    } catch (const std::exception& e) {
        // A codec or a component's constructor that failed in its own way:
        // still a scene that cannot load, named by its file.
        throw SceneLoadError(fileLabel + ": (scene): " + e.what());
    }
    auto scene = std::make_unique<Scene>(sceneName, buildIndex);
    for (auto& r : roots)
        scene->AddRoot(std::move(r));
    return scene;
}

}  // namespace engine
