// Asset bundles: the file form's checks, a request on a file URL with its
// progress, template loads on the worker, placing copies, unloading, and
// every refused bundle named in the error without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleService.h"
#include "engine/net/HttpClient.h"
#include "engine/render/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/TestEngine.h"
#include "tools/bundle-gen/BundleWriter.h"
#include "tools/wav/WavFile.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using bundle::AssetKind;
using test::TestEngine;

// A short sound file: 0.1 s of silence.
std::vector<uint8_t> SilentWav() {
    return tools::StereoWav(std::vector<int16_t>(2 * 4800, 0), 48000);
}

// Four bytes a pixel: r marks the picture, the second byte counts pixels and wraps at 256, the
// rest are fixed. A test can thus recognise a picture after it has been through a bundle, as with
// the 200 of "face". The width is widened first so that the product is not computed in 32 bits.
std::vector<uint8_t> Pixels(uint32_t w, uint32_t h, uint8_t r) {
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = uint8_t(i / 4);
        p[i + 2] = 7;
        p[i + 3] = 255;
    }
    return p;
}

// The bundle's one template: a canvas with a picture and a button that
// plays the bundle's sound.
const char* kCard = R"({"name": "Card", "components": [{"type": "Canvas"}], "children": [
  {"name": "Face", "components": [{"type": "LayoutBox", "size": [400, 300]},
                                   {"type": "Image", "picture": "face"}]},
  {"name": "Play", "components": [
    {"type": "LayoutBox", "size": [200, 100]},
    {"type": "AudioSource", "clip": "chime"},
    {"type": "Button", "onClick": [{"target": "./Play", "component": "AudioSource", "operation": "Play"}]}]}]})";

// Returns the writer, not a file, so that a test can add to it or replace its manifest before
// writing. The names "face" and "chime" must stay those that kCard refers to, or the template no
// longer loads.
tools::BundleWriter CardBundle() {
    tools::BundleWriter w;
    w.AddTemplate("Card", "templates/Card.json", kCard);
    w.AddPicture("face", "pictures/face.pbp", {40, 30}, Pixels(40, 30, 200));
    w.AddClip("chime", "clips/chime.wav", SilentWav());
    return w;
}

// A file that cannot be opened gives an empty vector and no failure, so a wrong path shows up
// later, in whatever reads the bytes.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class BundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("pomlaro-bundles");
        e_ = std::make_unique<TestEngine>();
    }
    void TearDown() override {
        // The engine goes first, so that none of its work can still be using a bundle file when
        // the folder is removed.
        e_.reset();
        fs::remove_all(dir_);
    }

    // A test that writes several bundles gives each its own name, since the default would write
    // them to the same path.
    std::string Write(const tools::BundleWriter& w, const std::string& name = "card.bundle") {
        const std::string path = dir_ + "/" + name;
        w.Write(path);
        return path;
    }
    // Runs frames until the request is done; the bundle, or null.
    std::shared_ptr<BundleRequest> Fetch(const std::string& path) {
        // The path is joined as it stands, with no escaping, whereas a file URL's label is
        // percent-decoded. A test path with a percent sign in it might therefore not match the
        // label.
        auto request = FetchBundle("file://" + path);
        EXPECT_TRUE(e_->StepUntil([&] { return request->isDone(); }));
        // The request is returned whether it succeeded or not; callers look at assetBundle() and,
        // when that is null, at error().
        return request;
    }
    // Steps the engine because a load finishes on a later frame. A load that fails at once passes
    // through as well, and the caller finds a null asset and the error.
    std::shared_ptr<AssetLoad> Load(AssetBundle& bundle, const std::string& name,
                                    AssetKind kind = AssetKind::Template) {
        auto load = bundle.StartAssetLoad(name, kind);
        EXPECT_TRUE(e_->StepUntil([&] { return load->isDone(); }));
        return load;
    }
    // The error of loading and placing the template "Card" of the bundle at
    // `path`, or "" when it was placed.
    std::string PlaceError(const std::string& path) {
        // Fetching, loading and placing can each refuse a bundle, at different depths: a bad
        // archive at the first, a bad template at the second. The text of the first stage to fail
        // is returned, so one table can cover them all.
        auto request = Fetch(path);
        if (!request->assetBundle())
            return TextOf(request->error());
        auto load = Load(*request->assetBundle(), "Card");
        // The cast gives null for a missing asset as well as for one of another kind, so a single
        // test covers both.
        auto t = std::dynamic_pointer_cast<ObjectTemplate>(load->asset());
        if (!t)
            return TextOf(load->error());
        const Result<SceneObject*> placed = PlaceTemplate(*t);
        return placed ? std::string() : placed.error().Text();
    }
    // Counted before and after a placement, to show that a refused bundle leaves no object behind
    // at the top level.
    size_t Roots() { return e_->scenes().ActiveScene().Roots().size(); }

    std::string dir_;
    std::unique_ptr<TestEngine> e_;
};

TEST(BundleFormatTest, EntryNamesThatLeaveTheBundle) {
    // Dots inside a part of the name are fine, as in "c..d"; it is a whole part of "." or ".."
    // that gets refused, along with empty parts, backslashes and a drive prefix.
    for (const char* inside : {"a", "pictures/face.pbp", "a.b/c..d", "x/y/z.json"})
        EXPECT_TRUE(bundle::IsInsideName(inside)) << inside;
    for (const char* outside : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a/",
                                "..\\x", "c:x", "a/..", "."}) {
        EXPECT_FALSE(bundle::IsInsideName(outside)) << outside;
    }
    // The length is given because a plain C string would end at the zero byte and be checked as
    // "a", which is accepted.
    EXPECT_FALSE(bundle::IsInsideName(std::string("a\0b", 3)));
}

TEST(BundleFormatTest, PictureHeaders) {
    const auto encoded = bundle::EncodePicture({3, 2}, Pixels(3, 2, 1));
    // Three by two pixels at four bytes each make the 24 bytes after the header.
    ASSERT_EQ(encoded.size(), bundle::kPictureHeaderSize + 24);
    const auto size = bundle::ReadPictureHeader(encoded);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 3u);
    EXPECT_EQ(size->height, 2u);
    auto bad = encoded;
    bad[0] = 'X';
    EXPECT_FALSE(bundle::ReadPictureHeader(bad));
    auto zero = bundle::EncodePicture({1, 1}, Pixels(1, 1, 1));
    // Byte 4 is the lowest byte of the width, stored little-endian, so this turns a width of 1
    // into 0.
    zero[4] = 0;
    EXPECT_FALSE(bundle::ReadPictureHeader(zero));
    auto huge = encoded;
    // Byte 7 is the highest byte of the same field: the width becomes 0x7F000003, and the header
    // alone is enough to refuse it.
    huge[7] = 0x7F;  // a width of about two thousand million
    EXPECT_FALSE(bundle::ReadPictureHeader(huge));
    // Eight bytes end right after the width, so the header is incomplete and must be refused
    // without reading on.
    EXPECT_FALSE(bundle::ReadPictureHeader(std::span(encoded).first(8)));
    // Pixels that do not match the size, 24 bytes where 36 are needed, are the caller's mistake
    // and throw; bad bytes read from a bundle give an empty result instead.
    EXPECT_THROW(bundle::EncodePicture({3, 3}, Pixels(3, 2, 1)), std::logic_error);
}

TEST(BundleFormatTest, ManifestsThatAreRefused) {
    const bundle::ManifestEntry card{"Card", AssetKind::Template, "templates/Card.json"};
    // What WriteManifest produces must be accepted, so that the refusals below come from their own
    // flaw and not from the reader turning everything down.
    EXPECT_EQ(bundle::ReadManifest(bundle::WriteManifest({card}), "b").at(0).file, card.file);
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[]", "not a JSON object"},
        {R"({"format": "zip", "version": 2, "assets": []})", "\"format\" is not"},
        {R"({"format": 1, "version": 2, "assets": []})", "\"format\" is not"},
        {R"({"format": "pomlaro-bundle", "version": "2", "assets": []})", "only \"version\" 2"},
        {R"({"format": "pomlaro-bundle", "version": 3, "assets": []})", "only \"version\" 2"},
        {R"({"format": "pomlaro-bundle", "version": 1, "assets": []})",
         "\"version\" 1 is no longer read"},
        {R"({"format": "pomlaro-bundle", "version": 2})", "\"assets\" must be a list"},
        {R"({"format": "pomlaro-bundle", "version": 2, "assets": [{"name": "a"}]})",
         "needs a \"name\", a \"kind\" and a \"file\""},
        {R"({"format": "pomlaro-bundle", "version": 2, "assets": [{"name": "a", "kind": "script", "file": "a.lua"}]})",
         "unknown kind 'script'"},
        {R"({"format": "pomlaro-bundle", "version": 2, "assets": [{"name": "a", "kind": "picture", "file": "../a"}]})",
         "leaves the bundle"},
        {R"({"format": "pomlaro-bundle", "version": 2, "assets": [{"name": "a", "kind": "clip", "file": "a"}, {"name": "a", "kind": "clip", "file": "b"}]})",
         "two assets are named 'a'"},
    };
    for (const Case& c : cases) {
        // ReadManifest reports by throwing, so getting past the call is itself the failure. An
        // exception of another type is not caught here and fails the test as well.
        try {
            bundle::ReadManifest(c.text, "my.bundle");
            ADD_FAILURE() << c.text;
        } catch (const BundleError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Finding the prefix at position 0 means the message starts with it: the bundle first,
            // then the entry within it, then the reason.
            EXPECT_EQ(std::string(e.what()).rfind("my.bundle: manifest.json: ", 0), 0u);
        }
    }
}

TEST_F(BundleTest, AFileRequestGivesTheBundleWithItsProgress) {
    const std::string path = Write(CardBundle());
    auto request = FetchBundle("file://" + path);
    // No frame has run since the request was made, so nothing can have arrived yet.
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(request->progress(), 0.0f);
    std::vector<float> seen;
    ASSERT_TRUE(e_->StepUntil([&] {
        // The sample is taken before isDone is asked, so the finishing frame is in the list too.
        // Progress may stand still from one frame to the next but must not fall back.
        seen.push_back(request->progress());
        return request->isDone();
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(TextOf(request->error()), "");
    EXPECT_EQ(request->label(), path);
    ASSERT_TRUE(request->assetBundle());
    const auto& assets = request->assetBundle()->assets();
    ASSERT_EQ(assets.size(), 3u);
    // The assets keep the order in which the writer added them, and "Card" was the first.
    EXPECT_EQ(assets[0].name, "Card");
    request->Release();
    // The bundle stays for whoever holds it.
    EXPECT_FALSE(request->assetBundle()->unloaded());
}

TEST_F(BundleTest, ATemplateLoadsOnALaterFrameAndPlacesCopiesAtTheTopLevel) {
    auto request = Fetch(Write(CardBundle()));
    auto bundle = request->assetBundle();
    ASSERT_TRUE(bundle);
    auto load = bundle->StartAssetLoad("Card", AssetKind::Template);
    // Checked before any step: starting a load must not do the work on the spot and hold up the
    // caller's frame.
    EXPECT_FALSE(load->isDone());
    ASSERT_TRUE(e_->StepUntil([&] { return load->isDone(); }));
    auto t = std::dynamic_pointer_cast<ObjectTemplate>(load->asset());
    ASSERT_TRUE(t) << TextOf(load->error());
    const size_t before = Roots();
    SceneObject* first = PlaceTemplate(*t).value();
    SceneObject* second = PlaceTemplate(*t).value();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Two copies of one template are two separate roots of the active scene, each without a
    // parent.
    EXPECT_EQ(Roots(), before + 2);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(first->scene(), &e_->scenes().ActiveScene());
    auto* face = first->Find("Face")->FindComponent<Image>();
    ASSERT_TRUE(face->pixels);
    EXPECT_EQ(face->pixels->width(), 40);
    EXPECT_EQ(face->pixels->height(), 30);
    // The first byte of the first pixel is the 200 given in CardBundle, so the picture came
    // through the bundle unchanged.
    EXPECT_EQ(face->pixels->planes().data[0][0], 200);
    // Both copies show the same decoded picture.
    EXPECT_EQ(second->Find("Face")->FindComponent<Image>()->pixels, face->pixels);
    // The button plays the bundle's sound on its own object.
    e_->Step();
    auto* source = first->Find("Play")->FindComponent<AudioSource>();
    ASSERT_TRUE(source->clip());
    EXPECT_EQ(source->clip()->name(), "chime");
    // Placing the template gives the source its clip but does not start it; the sound waits for
    // the button.
    EXPECT_FALSE(source->isPlaying());
    // The handler's target "./Play" is looked up among the copy's own objects, so the click
    // reaches the source beside the button.
    first->Find("Play")->FindComponent<Button>()->onClick.Invoke();
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(BundleTest, UnloadKeepsWhatWasPlacedAndLoadedAndRefusesNewLoads) {
    auto bundle = Fetch(Write(CardBundle()))->assetBundle();
    ASSERT_TRUE(bundle);
    auto t = std::dynamic_pointer_cast<ObjectTemplate>(Load(*bundle, "Card")->asset());
    ASSERT_TRUE(t);
    // Placed before the unload, while the template is used again after it: both the copy on the
    // scene and the loaded template must hold on to what they need by themselves.
    SceneObject* placed = PlaceTemplate(*t).value();
    bundle->Unload();
    EXPECT_TRUE(bundle->unloaded());
    // A few frames pass, so that anything the unload lets go of later would be gone before the
    // picture is checked.
    e_->Step(3);
    auto* face = placed->Find("Face")->FindComponent<Image>();
    ASSERT_TRUE(face->pixels);
    EXPECT_TRUE(face->pixels->HasPixels());
    const Result<SceneObject*> again = PlaceTemplate(*t);
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_NE(*again, nullptr);
    auto late = bundle->StartAssetLoad("Card", AssetKind::Template);
    // A load asked of an unloaded bundle is done without a single step, so a caller waiting on
    // isDone is not left waiting.
    EXPECT_TRUE(late->isDone());
    EXPECT_EQ(late->asset(), nullptr);
    EXPECT_NE(TextOf(late->error()).find("unloaded"), std::string::npos);
}

TEST_F(BundleTest, AnAssetOfAnotherKindOrNameGivesNone) {
    auto bundle = Fetch(Write(CardBundle()))->assetBundle();
    ASSERT_TRUE(bundle);
    // Load asks for a template unless told otherwise, so here the name is found but its kind is
    // wrong. The error says so, and differs from that of a name that does not exist.
    auto picture = Load(*bundle, "face");
    EXPECT_EQ(picture->asset(), nullptr);
    EXPECT_NE(TextOf(picture->error()).find("the asset 'face' is a picture, not a template"),
              std::string::npos);
    auto missing = Load(*bundle, "Nothing");
    EXPECT_EQ(missing->asset(), nullptr);
    EXPECT_NE(TextOf(missing->error()).find("no asset 'Nothing'"), std::string::npos);
    auto asPicture = Load(*bundle, "face", AssetKind::Picture);
    auto p = std::dynamic_pointer_cast<PictureAsset>(asPicture->asset());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->texture->width(), 40);
}

// Changes the declared unpacked size of every entry named `name` in both
// of the zip's headers, so that it unpacks to more than it declares.
void Understate(std::vector<uint8_t>& zip, const std::string& name, uint32_t size) {
    const auto put = [&](size_t at) {
        // Zip fields are little-endian, lowest byte first: a size of 10 is written as 10, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            zip[at + i] = uint8_t(size >> (8 * i));
    };
    // The central header's fixed part is 46 bytes, the longer of the two, so this bound keeps
    // every fixed field read below inside the file for either kind.
    for (size_t i = 0; i + 46 < zip.size(); ++i) {
        const bool local = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4;
        const bool central =
            zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2;
        // The name follows the fixed part, 30 bytes in a local header and 46 in a central one, and
        // its 16-bit length sits at 26 or 28.
        const size_t nameAt = local ? i + 30 : i + 46;
        const size_t nameLength =
            local ? zip[i + 26] | zip[i + 27] << 8 : zip[i + 28] | zip[i + 29] << 8;
        // The length has to be checked against the file before the name is read, since the
        // signature bytes can also turn up by chance in packed data.
        if ((!local && !central) || nameAt + nameLength > zip.size())
            continue;
        if (std::string(zip.begin() + nameAt, zip.begin() + nameAt + nameLength) != name)
            continue;
        // The unpacked size is at 22 in a local header and at 24 in a central one. Both are
        // changed so that the two agree on the wrong size.
        put(local ? i + 22 : i + 24);
    }
}

TEST_F(BundleTest, RefusedBundlesPlaceNothingAndNameTheFile) {
    // A small limit, so that a bundle past it stays small.
    e_->engine().Require<BundleService>().settings().maxUnpackedBytes = 4 << 20;
    const std::string good = Write(CardBundle(), "good.bundle");
    const std::vector<uint8_t> goodBytes = ReadAll(good);
    struct Case {
        const char* name;
        // Run from the loop and not while the table is built, so each file is made just before it
        // is tried.
        std::function<std::string()> make;  // the bundle's path
        const char* message;
    };
    const auto bytes = [&](const std::string& file, std::vector<uint8_t> b) {
        WriteAll(dir_ + "/" + file, b);
        return dir_ + "/" + file;
    };
    // Starts from the good bundle and changes one thing, so the refusal can be put down to that
    // change.
    const auto writer = [&](const std::string& file,
                            std::function<void(tools::BundleWriter&)> edit) {
        tools::BundleWriter w = CardBundle();
        edit(w);
        return Write(w, file);
    };
    const Case cases[] = {
        {"Missing", [&] { return dir_ + "/missing.bundle"; }, "cannot read the bundle"},
        {"Truncated",
         [&] {
             // A zip's directory stands at its end, so half the file has lost it and cannot be
             // recognised as an archive.
             return bytes(
                 "cut.bundle",
                 std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + goodBytes.size() / 2));
         },
         "not a zip archive"},
        {"NotAZip",
         [&] {
             return bytes("text.bundle", {'h', 'e', 'l', 'l', 'o'});
         },
         "not a zip archive"},
        {"Empty", [&] { return bytes("empty.bundle", {}); }, "not a zip archive"},
        {"EntryLeavesTheBundle",
         [&] {
             // The card itself is intact and never refers to this entry; one name that leaves the
             // bundle is enough to refuse the whole.
             return writer("up.bundle", [](auto& w) { w.AddRawEntry("../../escape.txt", {'x'}); });
         },
         "the entry name '../../escape.txt' leaves the bundle"},
        {"AbsoluteEntry",
         [&] { return writer("abs.bundle", [](auto& w) { w.AddRawEntry("/etc/evil", {'x'}); }); },
         "the entry name '/etc/evil' leaves the bundle"},
        {"BackslashEntry",
         [&] { return writer("back.bundle", [](auto& w) { w.AddRawEntry("..\\evil", {'x'}); }); },
         "leaves the bundle"},
        {"UnpacksPastTheLimit",
         [&] {
             // A few kilobytes that would unpack to 8 MiB.
             return writer("bomb.bundle", [](auto& w) {
                 w.AddRawEntry("zeros.bin", std::vector<uint8_t>(size_t(8) << 20, 0));
             });
         },
         "its entries would unpack to more than the limit of 4 MiB"},
        {"UnpacksToMoreThanItDeclares",
         [&] {
             auto b = goodBytes;
             // Ten bytes declared keeps the sum well under the limit, so the check on declared
             // sizes passes and the refusal has to come while the entry is being unpacked.
             Understate(b, "templates/Card.json", 10);
             return bytes("liar.bundle", b);
         },
         "'templates/Card.json' cannot be unpacked"},
        {"NoManifest",
         [&] { return writer("bare.bundle", [](auto& w) { w.ReplaceManifest(""); }); },
         "no manifest.json"},
        {"ManifestNamesAMissingEntry",
         [&] {
             return writer("gap.bundle", [](auto& w) {
                 w.ReplaceManifest(
                     bundle::WriteManifest({{"Card", AssetKind::Template, "nowhere.json"}}));
             });
         },
         "names the entry 'nowhere.json', which the bundle lacks"},
        {"NoTemplateOfTheName",
         [&] {
             // This bundle opens without complaint; it is the load of "Card" that fails.
             tools::BundleWriter w;
             w.AddTemplate("Other", "t.json", kCard);
             return Write(w, "other.bundle");
         },
         "no asset 'Card'"},
        {"TemplateNotJson",
         [&] {
             tools::BundleWriter w;
             w.AddTemplate("Card", "t.json", "{\"name\": ");
             return Write(w, "json.bundle");
         },
         "the template 'Card' (t.json) is not one object in JSON"},
        {"PictureOfTheWrongSize",
         [&] {
             tools::BundleWriter w;
             w.AddTemplate("Card", "t.json", kCard);
             // EncodePicture throws when pixels and size disagree, so the picture is encoded
             // correctly and cut afterwards. It should hold 64 bytes of pixels and holds 60, one
             // pixel short.
             auto picture = bundle::EncodePicture({4, 4}, Pixels(4, 4, 1));
             picture.resize(picture.size() - 4);
             w.AddRawEntry("p.pbp", picture);
             w.ReplaceManifest(bundle::WriteManifest(
                 {{"Card", AssetKind::Template, "t.json"}, {"face", AssetKind::Picture, "p.pbp"}}));
             return Write(w, "short.bundle");
         },
         "does not hold 4 x 4 pixels"},
        {"ClipThatIsNoSound",
         [&] {
             tools::BundleWriter w;
             w.AddTemplate("Card", "t.json", kCard);
             w.AddClip("chime", "c.wav", {'n', 'o', 'p', 'e'});
             return Write(w, "mute.bundle");
         },
         "c.wav"},
        {"ClipThatDecodesPastTheLimit",
         [&] {
             // 1 MiB of sound at 8 kHz, which decodes to 12 MiB of samples at 48 kHz.
             tools::BundleWriter w;
             w.AddTemplate("Card", "t.json", kCard);
             // The picture that kCard names is supplied, so the clip is what stops this template.
             w.AddPicture("face", "f.pbp", {4, 4}, Pixels(4, 4, 1));
             // The 2^19 samples are 262144 stereo frames. Going from 8 to 48 kHz makes six times
             // as many, 1572864, at 8 bytes each in floats. The entry unpacks to about 1 MiB,
             // under the limit of 4, so the limit has to hold for decoding too.
             w.AddClip("chime", "long.wav",
                       tools::StereoWav(std::vector<int16_t>(size_t(1) << 19, 0), 8000));
             return Write(w, "long.bundle");
         },
         "the clip 'chime' (long.wav) decodes to more than the bundle's limit of 4 MiB"},
        {"TemplateNamesSomethingOutside",
         [&] {
             tools::BundleWriter w;
             w.AddTemplate("Card", "t.json", R"({"name": "Card", "components": [{"type": "Button",
                 "onClick": [{"target": "DataManager", "component": "DataManager", "operation": "GoToLoad"}]}]})");
             return Write(w, "reach.bundle");
         },
         "downloaded content names only its own objects"},
        {"TemplateWithAnUnknownPicture",
         [&] {
             tools::BundleWriter w;
             // The bundle holds no picture at all, and the name must not be looked up among assets
             // outside it.
             w.AddTemplate(
                 "Card", "t.json",
                 R"({"name": "Card", "components": [{"type": "Image", "picture": "unit_tile"}]})");
             return Write(w, "pic.bundle");
         },
         "no picture 'unit_tile' in the bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        // Taken afresh for each case, after the file is made, so that the comparison covers the
        // placement alone.
        const size_t before = Roots();
        const std::string error = PlaceError(path);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << "the error names the file: " << error;
        EXPECT_EQ(Roots(), before);
    }
}

TEST_F(BundleTest, OpeningSaysWhetherABundleIsBrokenOrTooLarge) {
    // These bytes go straight to AssetBundle::Open, with no request and no frames, so the kind of
    // each error can be read directly.
    const std::vector<uint8_t> good = ReadAll(Write(CardBundle(), "open.bundle"));
    BundleSettings settings;
    const auto opened = AssetBundle::Open(good, "open.bundle", settings);
    ASSERT_TRUE(opened) << opened.error().Text();
    // The size measured on the good bundle sets the edge: a limit one byte below it must already
    // refuse. The last case goes lower still, to one byte less than the file itself.
    const uint64_t unpacked = (*opened)->unpackedBytes();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t limit;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"not a zip",
         {'n', 'o', 't', ' ', 'z', 'i', 'p'},
         settings.maxUnpackedBytes,
         ErrorKind::BadData},
        {"empty", {}, settings.maxUnpackedBytes, ErrorKind::BadData},
        {"entries past the limit", good, unpacked - 1, ErrorKind::TooLarge},
        {"file past the limit", good, good.size() - 1, ErrorKind::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleSettings limited;
        // The limit is the one setting that changes, so the same good bytes that opened above are
        // now refused as too large and not as broken.
        limited.maxUnpackedBytes = c.limit;
        const auto refused = AssetBundle::Open(c.bytes, "my.bundle", limited);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, c.kind) << refused.error().Text();
        EXPECT_EQ(refused.error().Text().rfind("my.bundle: ", 0), 0u) << refused.error().Text();
    }
}

TEST_F(BundleTest, ABundleFileOverTheLimitIsRefusedWhileItArrives) {
    e_->engine().Require<BundleService>().settings().maxUnpackedBytes = 64 << 10;
    tools::BundleWriter w = CardBundle();
    // Pixels that deflate cannot shrink, so the file itself is large.
    std::vector<uint8_t> noise(size_t(256) * 256 * 4);
    uint32_t x = 12345;
    for (auto& b : noise) {
        // A fixed seed gives the same bytes on each run, and the unsigned arithmetic wraps at 2^32
        // by definition. The top byte is used because the low bits of such a generator repeat
        // after short cycles.
        x = x * 1103515245 + 12345;
        b = uint8_t(x >> 24);
    }
    // These pixels are 256 KiB, four times the limit of 64 KiB, so the file passes it even before
    // its other entries are counted.
    w.AddPicture("noise", "noise.pbp", {256, 256}, noise);
    const std::string path = Write(w, "large.bundle");
    auto request = Fetch(path);
    EXPECT_EQ(request->assetBundle(), nullptr);
    EXPECT_NE(TextOf(request->error()).find(path), std::string::npos) << TextOf(request->error());
    // The wording differs from that for entries that would unpack to too much, so it shows that
    // the size of the file itself was what got refused.
    EXPECT_NE(TextOf(request->error()).find("larger than the limit"), std::string::npos)
        << TextOf(request->error());
}

TEST_F(BundleTest, NoLocationFailsAtOnce) {
    auto request = FetchBundle("");
    // No step is taken: without a location there is nothing to wait for, and the request is made
    // already failed.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->assetBundle(), nullptr);
    EXPECT_EQ(TextOf(request->error()), "no bundle location to request");
}

TEST(BundleLabelTest, AFileUrlIsNamedByItsPath) {
    // The label is what errors show, so a file URL is cut down to a path that can be opened. Extra
    // leading slashes shrink to one and %20 becomes a space, while a URL of another scheme is kept
    // whole.
    EXPECT_EQ(BundleRequest::LabelOf("file:///data/04/a.bundle"), "/data/04/a.bundle");
    EXPECT_EQ(BundleRequest::LabelOf("file:////data/04/a.bundle"), "/data/04/a.bundle");
    EXPECT_EQ(BundleRequest::LabelOf("file:///my%20data/a.bundle"), "/my data/a.bundle");
    EXPECT_EQ(BundleRequest::LabelOf("http://host/a.bundle"), "http://host/a.bundle");
}

}  // namespace
}  // namespace engine
