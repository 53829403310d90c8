// The packaged assets from a folder and from a zip archive of the same tree:
// the same names read the same bytes, a name that leaves the assets is
// refused, and a damaged archive or a missing asset is an error naming it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/AssetSource.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A few files, one with bytes that text handling would spoil.
const std::map<std::string, std::string> kFiles = {
    {"settings/app.json", R"({"a": 1})"},
    {"named/pic.png", std::string("\x89PNG\0\r\n\x1a\n", 9)},
    {"scenes/deep/er/Main.json", "{}"},
    {"empty.txt", ""},
};

// Gives each test its own temporary tree holding the same files twice, as a plain folder and as a
// zip.
class AssetSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // files.
        root_ = fs::temp_directory_path() /
                ("asset-source-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        for (const auto& [name, bytes] : kFiles) {
            fs::create_directories((Folder() / name).parent_path());
            // The temporary stream closes at the end of the statement, so the file is complete on
            // disk before anything reads it. Binary mode keeps the line-ending bytes as they are.
            std::ofstream(Folder() / name, std::ios::binary) << bytes;
        }
        WriteZip(Archive(), ZIP_CM_DEFLATE);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Folder() const { return root_ / "assets"; }
    fs::path Archive() const { return root_ / "assets.zip"; }

    // The tree as a zip, with its folders as entries too, as zip tools write it.
    void WriteZip(const fs::path& path, zip_int32_t method) {
        // ZIP_TRUNCATE lets a test call this again after SetUp and get a new archive in place of
        // the first one.
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        // Only "settings" gets an entry of its own. The other folders exist just as prefixes of
        // file names.
        zip_dir_add(z, "settings", ZIP_FL_ENC_UTF_8);
        for (const auto& [name, bytes] : kFiles) {
            // The last argument 0 leaves the buffer with the caller. libzip reads it as late as
            // zip_close, so the bytes must live until then, which kFiles does.
            zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
            const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(index, 0) << name;
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), method, 0);
        }
        // The archive is written here, so a failure to write shows in this result and not in the
        // calls above.
        ASSERT_EQ(zip_close(z), 0);
    }

    // gtest's ASSERT macros need a void function, so a failed open is recorded with EXPECT and
    // null is returned.
    static std::shared_ptr<const AssetSource> Open(const fs::path& location) {
        Result<std::shared_ptr<const AssetSource>> opened = AssetSource::Open(location.string());
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().Text());
        return opened ? std::move(opened).value() : nullptr;
    }
    std::vector<std::shared_ptr<const AssetSource>> Sources() {
        return {Open(Folder()), Open(Archive())};
    }

    fs::path root_;
};

TEST_F(AssetSourceTest, AFolderAndItsArchiveReadTheSameBytes) {
    for (const auto& source : Sources()) {
        SCOPED_TRACE(source->Describe());
        for (const auto& [name, bytes] : kFiles) {
            EXPECT_TRUE(source->Contains(name)) << name;
            const Result<std::vector<uint8_t>> read = source->Read(name);
            ASSERT_TRUE(read) << name;
            // Building the string from the iterators keeps the zero byte inside pic.png. For
            // empty.txt the read must succeed with no bytes, which is different from a missing
            // asset.
            EXPECT_EQ(std::string(read->begin(), read->end()), bytes) << name;
        }
        EXPECT_EQ(source->ReadText("settings/app.json").value(), R"({"a": 1})");
        // A folder is not an asset.
        EXPECT_FALSE(source->Contains("settings"));
        EXPECT_FALSE(source->Contains("settings/missing.json"));
        const Result<std::vector<uint8_t>> missing = source->Read("settings/missing.json");
        ASSERT_FALSE(missing) << "a missing asset was read";
        EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
        EXPECT_NE(missing.error().Text().find(source->Locate("settings/missing.json")),
                  std::string::npos)
            << missing.error().Text();
    }
}

TEST_F(AssetSourceTest, AFoldersFilesAreListedByFullNameInOrder) {
    for (const auto& source : Sources()) {
        SCOPED_TRACE(source->Describe());
        // Listed names are full asset names, so they can be passed back to Read on the same
        // source.
        EXPECT_EQ(source->List("scenes/deep/er"),
                  std::vector<std::string>{"scenes/deep/er/Main.json"});
        // Only what is directly in the folder, and no folders.
        EXPECT_TRUE(source->List("scenes").empty());
        EXPECT_TRUE(source->List("nothing").empty());
        // On disk "../assets" would lead back to this very folder. The name still leaves the
        // assets, so the list is empty.
        EXPECT_TRUE(source->List("../assets").empty());
        // A source narrowed to a folder lists names relative to that folder, without "scenes/".
        EXPECT_EQ(AssetSource::Within(source, "scenes")->List("deep/er"),
                  std::vector<std::string>{"deep/er/Main.json"});
    }
    // Written after app.json but expected before it: the order is by name, not by creation.
    std::ofstream(Folder() / "settings" / "a.json") << "{}";
    EXPECT_EQ(Open(Folder())->List("settings"),
              (std::vector<std::string>{"settings/a.json", "settings/app.json"}));
}

TEST_F(AssetSourceTest, OnlyTheFolderHasFilesOfItsOwn) {
    const auto folder = Open(Folder());
    const auto archive = Open(Archive());
    EXPECT_EQ(folder->FilePath("settings/app.json"), (Folder() / "settings/app.json").string());
    // An empty path stands for "no such file on disk", both for a missing asset and for one that
    // lies in an archive.
    EXPECT_EQ(folder->FilePath("settings/missing.json"), "");
    EXPECT_EQ(archive->FilePath("settings/app.json"), "");
    EXPECT_EQ(folder->Describe(), "folder " + Folder().string());
    EXPECT_EQ(archive->Describe(), "archive " + Archive().string());
    // Locate only composes the text: the archive has no scenes/Main.json, and its location is
    // still given.
    EXPECT_EQ(archive->Locate("scenes/Main.json"), Archive().string() + ":scenes/Main.json");
}

TEST_F(AssetSourceTest, NamesThatLeaveTheAssetsAreRefused) {
    // A file beside the assets that a name must not reach.
    std::ofstream(root_ / "secret.txt") << "no";
    for (const auto& source : Sources()) {
        SCOPED_TRACE(source->Describe());
        // The last two would reach an existing file on disk if passed on as paths. They are
        // refused all the same, as are the empty name, absolute paths and backslashes.
        for (const char* name :
             {"", "../secret.txt", "settings/../../secret.txt", "/etc/hostname",
              "settings\\app.json", "./settings/app.json", "settings//app.json"}) {
            EXPECT_FALSE(IsAssetName(name)) << name;
            EXPECT_FALSE(source->Contains(name)) << name;
            const Result<std::vector<uint8_t>> read = source->Read(name);
            ASSERT_FALSE(read) << name;
            // Refused and not NotFound: the name itself is the error, whatever may lie at that
            // place.
            EXPECT_EQ(read.error().kind, ErrorKind::Refused) << name;
        }
    }
    EXPECT_TRUE(IsAssetName("scenes/Main.json"));
    // Two dots inside a longer part are ordinary characters; a part that is exactly ".." is what
    // climbs out.
    EXPECT_TRUE(IsAssetName("a..b/c"));
}

TEST_F(AssetSourceTest, WithinAFolderNamesAreTakenFromThere) {
    for (const auto& source : Sources()) {
        SCOPED_TRACE(source->Describe());
        const auto scenes = AssetSource::Within(source, "scenes");
        EXPECT_EQ(scenes->ReadText("deep/er/Main.json").value(), "{}");
        EXPECT_TRUE(scenes->Contains("deep/er/Main.json"));
        // The name is taken below "scenes", where there is no settings folder, although the
        // underlying source has this asset.
        EXPECT_FALSE(scenes->Contains("settings/app.json"));
        EXPECT_EQ(scenes->Locate("x.json"), source->Locate("scenes/x.json"));
        // The target exists in the underlying source, but the name climbs out of the narrowed
        // folder, so it is refused and not looked up one level higher.
        const Result<std::vector<uint8_t>> outside = scenes->Read("../settings/app.json");
        ASSERT_FALSE(outside);
        EXPECT_EQ(outside.error().kind, ErrorKind::Refused);
        // Narrowing can be repeated: "deep" is taken inside "scenes", so this reads
        // scenes/deep/er/Main.json.
        EXPECT_EQ(AssetSource::Within(scenes, "deep")->ReadText("er/Main.json").value(), "{}");
    }
}

TEST_F(AssetSourceTest, WhatIsNeitherAFolderNorAZipIsAnError) {
    std::ofstream(root_ / "not-a-zip.zip") << "just text";
    // The two failures differ in kind: nothing at the location is NotFound, while a file that
    // exists but is no zip is BadData.
    const std::pair<fs::path, ErrorKind> cases[] = {
        {root_ / "nothing-here", ErrorKind::NotFound},
        {root_ / "not-a-zip.zip", ErrorKind::BadData},
    };
    for (const auto& [location, kind] : cases) {
        const Result<std::shared_ptr<const AssetSource>> opened =
            AssetSource::Open(location.string());
        ASSERT_FALSE(opened) << location << " opened";
        EXPECT_EQ(opened.error().kind, kind) << location;
        EXPECT_NE(opened.error().Text().find(location.string()), std::string::npos)
            << opened.error().Text();
    }
}

TEST_F(AssetSourceTest, ADamagedEntryIsAnErrorNotShortData) {
    // Stored, so that the entry's bytes lie in the file as they are; one is
    // changed and its checksum no longer matches.
    WriteZip(Archive(), ZIP_CM_STORE);
    std::string zip;
    {
        std::ifstream in(Archive(), std::ios::binary);
        zip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = zip.find(R"({"a": 1})");
    ASSERT_NE(at, std::string::npos);
    // Overwrites the quote after the brace. The length stays the same, so the archive's offsets
    // and sizes still fit and the checksum alone gives the damage away.
    zip[at + 1] = 'X';
    std::ofstream(Archive(), std::ios::binary | std::ios::trunc) << zip;
    // Opening still succeeds; the damage comes to light when the entry is read.
    const auto archive = Open(Archive());
    const Result<std::vector<uint8_t>> damaged = archive->Read("settings/app.json");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, ErrorKind::BadData);
    // The other entries are whole.
    EXPECT_EQ(archive->ReadText("scenes/deep/er/Main.json").value(), "{}");
}

TEST_F(AssetSourceTest, AnArchiveIsReadFromSeveralThreadsAtOnce) {
    const auto archive = Open(Archive());
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const Result<std::string> text = archive->ReadText("settings/app.json");
                if (!text || *text != R"({"a": 1})")
                    ++wrong[t];
            }
        });
    }
    // Joining comes before the check, so that all counts are final and no thread still uses the
    // locals.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace engine
