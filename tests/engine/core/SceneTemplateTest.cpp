// Object templates in scene files: placement, overrides by path, paths from
// the placed copy, nesting, every malformed placement named; and trees of
// downloaded content, which name only their own objects and allowed types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/ControlEvent.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/SceneLoader.h"
#include "tests/engine/core/CoreFixture.h"

namespace engine::test {
namespace {

// Carries a text, a number, an object reference and an event, so one template can exercise each of
// them. pressedWith is left out of Reflect: scene data cannot set it, and it stays null until
// Press runs.
class Part : public Component {
  public:
    std::string label;
    int size = 0;
    Ref<SceneObject> self;
    ControlEvent onPress;
    SceneObject* pressedWith = nullptr;

    void Press(SceneObject* g) { pressedWith = g; }

    static void Reflect(TypeBuilder<Part>& t) {
        t.Field("label", &Part::label)
            .Field("size", &Part::size)
            .Field("self", &Part::self)
            .Field("onPress", &Part::onPress)
            .Operation("Press", &Part::Press);
    }
};

// Allowed in downloaded content; Part is not.
class Sticker : public Component {
  public:
    std::string label;
    // Reflected like Part::self, so the content test can point it at an object inside the tree or
    // at a name outside it.
    Ref<SceneObject> target;
    static void Reflect(TypeBuilder<Sticker>& t) {
        t.Field("label", &Sticker::label).Field("target", &Sticker::target);
    }
};

// A tile: a root with a Part whose press names the tile itself, and a
// child "Caption" with a Part of its own.
const char* kTile = R"({"name": "Tile", "position": [1, 2, 0], "components": [
    {"type": "Part", "label": "tile", "size": 3, "self": ".",
     "onPress": [{"target": ".", "component": "Part", "operation": "Press", "argument": {"object": "./Caption"}}]}],
  "children": [{"name": "Caption", "active": false, "components": [{"type": "Part", "label": "caption"}]}]})";

class SceneTemplateTest : public CoreFixture {
  protected:
    void SetUp() override {
        // The base fixture is set up first, because the template folder is made under the
        // inherited dir_.
        CoreFixture::SetUp();
        TypeRegistry::Global().Add<Part>("Part");
        TypeRegistry::Global().Add<Sticker>("Sticker");
        // Only Sticker goes on the content list. Part is registered but not allowed, which lets
        // the content test tell a forbidden type from an unknown one.
        TypeRegistry::Global().AllowInContent("Sticker");
        templates_ = dir_ / "templates";
        std::filesystem::create_directories(templates_);
        WriteTemplate("Tile", kTile);
    }

    // The temporary stream closes at the end of the statement, so the file is complete before any
    // load that follows. Writing a name again replaces the old file, which the test of edited
    // templates relies on.
    void WriteTemplate(const std::string& name, const std::string& json) {
        std::ofstream(templates_ / (name + ".json")) << json;
    }
    // Wraps a JSON array of objects into a whole scene text and loads it under the name
    // "test.json", which error messages then start with. The asset source is a temporary opened
    // anew for each call. It lives until the return statement ends, so the raw pointer to it is
    // good during LoadText.
    Result<std::unique_ptr<Scene>> TryLoad(const std::string& objects) {
        return SceneLoader::LoadText(R"({"objects": )" + objects + "}", "test.json", "T", 0,
                                     TypeRegistry::Global(),
                                     AssetSource::Open(templates_.string()).value().get());
    }
    std::unique_ptr<Scene> Load(const std::string& objects) {
        Result<std::unique_ptr<Scene>> loaded = TryLoad(objects);
        if (!loaded) {
            // ADD_FAILURE records the load's error without ending the test, so the null return is
            // what tells the caller that there is no scene.
            ADD_FAILURE() << loaded.error().Text();
            return nullptr;
        }
        return std::move(loaded).value();
    }
    // The load's error, or "" when it loads.
    std::string LoadError(const std::string& objects) {
        // The empty string for a successful load contains none of the expected messages, so a
        // malformed placement that loads after all fails its case.
        const Result<std::unique_ptr<Scene>> loaded = TryLoad(objects);
        return loaded ? std::string() : loaded.error().Text();
    }

    std::filesystem::path templates_;
};

TEST_F(SceneTemplateTest, EachPlacementIsACopyWithItsOwnNamePlaceAndOverrides) {
    // Each copy changes a different part of the tile. A replaces the position, two labels and the
    // child's active flag; B replaces the scale and the size; the third gives nothing but the
    // template. "Caption/Part.label" walks to the child, then to its component, then to the field,
    // while "Caption/active" ends at a value of the object itself.
    auto scene = Load(R"([{"name": "Board", "children": [
        {"template": "Tile", "name": "A", "position": [10, 20, 0],
         "overrides": {"Part.label": "first", "Caption/Part.label": "one", "Caption/active": true}},
        {"template": "Tile", "name": "B", "scale": [2, 2, 1], "overrides": {"Part.size": 7}},
        {"template": "Tile"}]}])");
    SceneObject* a = scene->Find("Board/A");
    SceneObject* b = scene->Find("Board/B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->localPosition().x, 10);
    EXPECT_EQ(a->FindComponent<Part>()->label, "first");
    // A does not override the size, so the template's 3 must survive beside the overridden label.
    EXPECT_EQ(a->FindComponent<Part>()->size, 3);
    EXPECT_EQ(a->Find("Caption")->FindComponent<Part>()->label, "one");
    EXPECT_TRUE(a->Find("Caption")->isActive());
    // The second copy keeps the template's values where it does not override them.
    EXPECT_EQ(b->localPosition().x, 1);
    EXPECT_EQ(b->localScale().x, 2);
    EXPECT_EQ(b->FindComponent<Part>()->label, "tile");
    EXPECT_EQ(b->FindComponent<Part>()->size, 7);
    EXPECT_FALSE(b->Find("Caption")->isActive());
    EXPECT_EQ(b->Find("Caption")->FindComponent<Part>()->label, "caption");
    // Without a name the copy takes the template's.
    EXPECT_NE(scene->Find("Board/Tile"), nullptr);
}

TEST_F(SceneTemplateTest, PathsFromThePlacedCopyNameThatCopysObjects) {
    // Two copies are needed here: if "." were resolved once for the template or from the scene's
    // root, at least one of them would point at the wrong tile.
    auto scene = Load(R"([{"template": "Tile", "name": "A"}, {"template": "Tile", "name": "B"}])");
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        SceneObject* tile = scene->Find(name);
        Part* part = tile->FindComponent<Part>();
        EXPECT_EQ(part->self.Get(), tile);
        // The event's target is "." and its argument is "./Caption". Press therefore leaves this
        // copy's own Caption in pressedWith only if both paths were resolved inside the copy.
        part->onPress.Invoke();
        EXPECT_EQ(part->pressedWith, tile->Find("Caption"));
    }
}

TEST_F(SceneTemplateTest, TemplatesPlaceOtherTemplates) {
    // Row overrides the label of Left alone. Both copies of Row are read at different children, so
    // Top/Left must show "left" while Bottom/Right keeps the tile's own "tile".
    WriteTemplate("Row", R"({"name": "Row", "children": [
        {"template": "Tile", "name": "Left", "overrides": {"Part.label": "left"}},
        {"template": "Tile", "name": "Right"}]})");
    auto scene =
        Load(R"([{"template": "Row", "name": "Top"}, {"template": "Row", "name": "Bottom"}])");
    EXPECT_EQ(scene->Find("Top/Left")->FindComponent<Part>()->label, "left");
    EXPECT_EQ(scene->Find("Bottom/Right")->FindComponent<Part>()->label, "tile");
    // "." inside the inner template is the inner copy.
    EXPECT_EQ(scene->Find("Top/Right")->FindComponent<Part>()->self.Get(),
              scene->Find("Top/Right"));
}

TEST_F(SceneTemplateTest, AnEditedTemplateChangesEveryCopy) {
    const std::string objects =
        R"([{"template": "Tile", "name": "A"}, {"template": "Tile", "name": "B"}])";
    // Pins the value before the edit, so the 9 seen later can only come from the rewritten file.
    // This scene is a temporary and is gone when the statement ends.
    EXPECT_EQ(Load(objects)->Find("B")->FindComponent<Part>()->size, 3);
    std::string edited = kTile;
    // The 9 is the length of the text "size": 3 with its quotes and space. If kTile stopped
    // containing that text, find would give npos and replace would throw, so the test cannot pass
    // on an unedited template.
    edited.replace(edited.find("\"size\": 3"), 9, "\"size\": 9");
    WriteTemplate("Tile", edited);
    auto scene = Load(objects);
    EXPECT_EQ(scene->Find("A")->FindComponent<Part>()->size, 9);
    EXPECT_EQ(scene->Find("B")->FindComponent<Part>()->size, 9);
}

TEST_F(SceneTemplateTest, MalformedPlacementsAreNamed) {
    // Loop places itself, Broken stops in the middle of its JSON, and Nested holds a placed Tile
    // called Inner. An override on Nested that reaches into Inner is refused, because Inner is
    // itself a placed template.
    WriteTemplate("Loop", R"({"name": "Loop", "children": [{"template": "Loop"}]})");
    WriteTemplate("Broken", R"({"name": )");
    WriteTemplate("Nested",
                  R"({"name": "Nested", "children": [{"template": "Tile", "name": "Inner"}]})");
    // The message is only a part of the expected error, so a case fixes the words that matter and
    // not the whole text.
    struct Case {
        const char* objects;
        const char* message;
    };
    // The cases go from the template's name, through the keys of the placement and the override
    // paths, to the values. An unknown field is reported against the template, as "Tile (in
    // template 'Tile')", while a value of the wrong type is reported against the placed copy A.
    // The last case places no template at all: a path starting with "." is refused in a plain
    // scene object.
    const Case cases[] = {
        {R"([{"template": "Missing"}])", "cannot open the template 'Missing'"},
        {R"([{"template": "../Tile"}])", "'../Tile' is not the name of a template"},
        {R"([{"template": 5}])", "\"template\" must be the name of a template"},
        {R"([{"template": "Broken"}])", "is not valid JSON"},
        {R"([{"template": "Loop"}])", "the template 'Loop' places itself"},
        {R"([{"template": "Tile", "color": 1}])", "unknown key 'color' of a placed template"},
        {R"([{"template": "Tile", "overrides": []}])", "\"overrides\" must map paths to values"},
        {R"([{"template": "Tile", "overrides": {"Nope/Part.label": "x"}}])",
         "override 'Nope/Part.label': no child 'Nope'"},
        {R"([{"template": "Tile", "overrides": {"Image.color": "x"}}])",
         "override 'Image.color': no component 'Image'"},
        {R"([{"template": "Tile", "overrides": {"colour": 1}}])",
         "override 'colour': an object's own values are"},
        {R"([{"template": "Nested", "overrides": {"Inner/Part.label": "x"}}])",
         "'Inner' is a placed template"},
        {R"([{"template": "Tile", "overrides": {"Part.unknown": 1}}])",
         "Tile (in template 'Tile'): unknown field 'unknown' of Part"},
        {R"([{"template": "Tile", "name": "A", "overrides": {"Part.size": "big"}}])",
         "test.json: A: field 'size': expected a number"},
        {R"([{"name": "Loose", "components": [{"type": "Part", "self": "."}]}])",
         "field 'self': the path '.' starts with \".\", which only a template may"},
    };
    for (const Case& c : cases) {
        const std::string error = LoadError(c.objects);
        // A soft expectation lets the remaining cases run after one fails, and the printed JSON
        // tells which one it was.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.objects << "\n  gave: " << error;
    }
}

TEST_F(SceneTemplateTest, ContentNamesOnlyItsOwnObjectsAndAllowedTypes) {
    const ContentRules rules;
    // json::parse throws on broken text, so every case here is well-formed JSON and its error
    // comes from BuildContent. [1] for example parses well but is an array, not an object.
    auto build = [&](const std::string& json) {
        return SceneLoader::BuildContent(nlohmann::json::parse(json), "unit.bundle",
                                         TypeRegistry::Global(), rules);
    };
    // Content is one object tree without the "objects" list of a scene. "./Child" starts at the
    // object that holds the Sticker, here the root.
    auto built = build(R"({"name": "Root", "components": [{"type": "Sticker", "target": "./Child"}],
                          "children": [{"name": "Child"}]})");
    ASSERT_TRUE(built) << built.error().Text();
    const std::unique_ptr<SceneObject>& tree = *built;
    EXPECT_EQ(tree->FindComponent<Sticker>()->target.Get(), tree->Find("Child"));
    struct Case {
        const char* json;
        const char* message;
    };
    // The Tile template was written by SetUp and Part is registered, so these refusals come from
    // the rules for content and not from something that cannot be found. A template is refused
    // both as a child and as the root, with different messages.
    const Case cases[] = {
        {R"({"name": "R", "components": [{"type": "Sticker", "target": "DataManager"}]})",
         "downloaded content names only its own objects"},
        {R"({"name": "R", "components": [{"type": "Part"}]})",
         "component 'Part' is not allowed in downloaded content"},
        {R"({"name": "R", "children": [{"template": "Tile"}]})",
         "downloaded content cannot place the template 'Tile'"},
        {R"({"template": "Tile"})", "downloaded content cannot place templates"},
        {R"([1])", "an object must be a JSON object"},
    };
    for (const Case& c : cases) {
        const auto refused = build(c.json);
        ASSERT_FALSE(refused) << c.json;
        const std::string error = refused.error().Text();
        EXPECT_NE(error.find(c.message), std::string::npos) << c.json << "\n  gave: " << error;
        // rfind with position 0 can match only at the very start, so this checks that the error
        // begins with the bundle's name.
        EXPECT_EQ(error.rfind("unit.bundle: ", 0), 0u) << error;
    }
}

}  // namespace
}  // namespace engine::test
