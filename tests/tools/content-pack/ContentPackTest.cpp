// content-pack and content-check on the build's publisher sample folder
// (pack-sample: a file to convert, one that fits, one turned a quarter, one
// with key frames 10 s apart): the root it writes, reruns, failures, the
// check's errors on broken roots, and a tour that downloads and plays a
// packed chapter from the local content service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/Script/TextFileReader.h"
#include "app/Script/UnitDownload.h"
#include "app/Script/UnitListReply.h"
#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/TestEngine.h"
#include "tools/content-pack/Digest.h"
#include "tools/content-pack/MediaFacts.h"
#include "tools/content-pack/Packer.h"
#include "tools/content-pack/RootCheck.h"

namespace {

namespace fs = std::filesystem;
using tools::pack::PackedFile;
using tools::pack::Problem;
using Action = PackedFile::Action;

// kSample is built from kBuild, so this one must stay first: variables at namespace scope in one
// file are initialised from top to bottom.
const std::string kBuild = POMLARO_BINARY_DIR;
const std::string kSample = kBuild + "/pack-sample";

// A folder under the temporary folder, removed at the end.
struct TempDir {
    std::string path = engine::test::MakeTempDir("pomlaro-pack");
    ~TempDir() {
        // The error code keeps a failed removal from throwing out of the destructor, which would
        // end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

tools::pack::PackOptions Options(const std::string& from, const std::string& out) {
    tools::pack::PackOptions o;
    o.from = from;
    o.out = out;
    o.ffmpeg = FFMPEG_EXECUTABLE;
    // Quick conversions: what is tested is what they keep, not their quality.
    o.preset = "veryfast";
    return o;
}

// Keyed by source path, so comparisons see the files in sorted order, whatever order the packer
// handled them in.
std::map<std::string, Action> Actions(const tools::pack::PackResult& r) {
    std::map<std::string, Action> out;
    for (const auto& f : r.files)
        out[f.source] = f.action;
    return out;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    // Paths are taken relative to the root, so trees in different places can be compared. Only
    // regular files are entered; an added or lost empty folder does not show.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().lexically_relative(root).string()] = engine::test::FileText(e.path());
    return out;
}

// Returns what the command writes to standard output; standard error is not captured unless the
// command redirects it. `status` gets the exit code, or -1 if the command could not be started or
// did not exit normally.
std::string Shell(const std::string& command, int& status) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    // The pipe is released from its owner before it is closed by hand, because pclose may run only
    // once and its return value is needed here. The owner closes it if the reading above throws.
    status = pipe ? pclose(pipe.release()) : -1;
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The unit folder that the root's list names for a unit.
fs::path UnitFolder(const fs::path& root, int unit) {
    const auto list =
        app::UnitListReply::Read(engine::test::FileText(root / "service/41/list.json"));
    EXPECT_TRUE(list);
    // Records count from 0 and units from 1, so unit 3 is record 2. The folder is looked up
    // through the list because its name changes when the unit's content does, so tests cannot
    // spell it out.
    const auto base = app::download::ContentBase(list->records.at(unit - 1));
    return tools::pack::LocalFolder(root.string(), base.value()).value();
}

TEST(LocalFolderTest, MapsAUnitsLocationOntoTheRootOnlyUnderContent) {
    struct Case {
        const char* base;
        const char* folder;  // "" for none
    };
    // The host plays no part: the placeholder, a domain and an address with a port all map by
    // their path. Refused are a path outside content, one that climbs out of it with "..", a
    // folder that merely begins with the same letters ("contents"), a location without a scheme
    // and one without a path.
    const Case cases[] = {
        {"${HOST}/content/units/03/ab/", "/r/content/units/03/ab/"},
        {"https://cdn.example.org/content/units/03/", "/r/content/units/03/"},
        {"http://127.0.0.1:8080/content/", "/r/content/"},
        {"https://cdn.example.org/other/units/03/", ""},
        {"https://cdn.example.org/content/../service/41/", ""},
        {"${HOST}/contents/units/03/", ""},
        {"cdn.example.org/content/units/03/", ""},
        {"https://cdn.example.org", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const auto folder = tools::pack::LocalFolder("/r", c.base);
        // An empty expected folder means that no folder may be returned at all.
        if (*c.folder)
            EXPECT_EQ(folder.value(), c.folder);
        else
            EXPECT_FALSE(folder) << *folder;
    }
}

// Packing converts video and is slow, so the result of one pack is kept in static members for the
// whole suite. Tests must treat root_ as read-only; those that change a source or a root work on
// their own copy.
class ContentPackTest : public ::testing::Test {
  protected:
    // One pack of the sample, shared by the tests that only read it.
    static void SetUpTestSuite() {
        // A failed assertion leaves this function at once, so no pack is tried without the sample.
        ASSERT_TRUE(fs::exists(kSample + "/units.json")) << "pack-sample did not run";
        shared_ = std::make_unique<TempDir>();
        root_ = shared_->path + "/root";
        result_ = tools::pack::Pack(Options(kSample, root_));
    }
    // Dropping the owner removes the temporary folder, and the shared root inside it, as soon as
    // the suite ends.
    static void TearDownTestSuite() { shared_.reset(); }

    static std::unique_ptr<TempDir> shared_;
    static std::string root_;
    static tools::pack::PackResult result_;
};
std::unique_ptr<TempDir> ContentPackTest::shared_;
std::string ContentPackTest::root_;
tools::pack::PackResult ContentPackTest::result_;

TEST_F(ContentPackTest, CopiesWhatFitsAndConvertsTheRestKeepingShapeAndTurn) {
    // The map is sorted by source path, so the expected pairs must be listed in that order as
    // well.
    EXPECT_THAT(Actions(result_), ::testing::ElementsAre(std::pair{"03/1.mkv", Action::Converted},
                                                         std::pair{"03/2.mp4", Action::Copied},
                                                         std::pair{"03/3.mp4", Action::Converted},
                                                         std::pair{"05/1.mp4", Action::Converted},
                                                         std::pair{"05/2.mp4", Action::Copied},
                                                         std::pair{"05/3.mp4", Action::Copied}));
    const fs::path unit3 = UnitFolder(root_, 3), unit5 = UnitFolder(root_, 5);
    // The copy is the publisher's file itself.
    EXPECT_EQ(engine::test::FileText(unit3 / "PL_03_03_Chapter_02.mp4"),
              engine::test::FileText(kSample + "/03/2.mp4"));
    // Everything written fits the app's profile.
    std::string error;
    // The list mixes a copied chapter with converted ones: a file passed through unchanged has to
    // meet the same profile as one the packer made.
    for (const fs::path& file :
         {unit3 / "PL_03_03_Chapter_01.mp4", unit3 / "PL_03_03_Chapter_02.mp4",
          unit3 / "PL_03_03_Chapter_03.mp4", unit5 / "PL_03_05_Chapter_01.mp4"}) {
        const auto facts = tools::pack::Probe(file.string(), error);
        // Probe reports a failure through `error`, so it must be empty before the facts mean
        // anything.
        ASSERT_EQ(error, "") << file;
        EXPECT_THAT(tools::pack::ProfileMisfits(facts), ::testing::IsEmpty()) << file;
    }
    // 352x200 of 4:3 pixels is shown 469x200: square pixels of that shape.
    const auto wide = tools::pack::Probe((unit3 / "PL_03_03_Chapter_01.mp4").string(), error);
    // 352 columns of 4:3 pixels are 469.33 square ones, and over 200 rows that is an aspect of
    // about 2.347. The tolerance leaves room for rounding to whole pixels: a width of 470 gives
    // 2.35.
    EXPECT_NEAR(wide.ShownAspect(), 352.0 * 4 / 3 / 200, 0.01);
    // Comparing the two numbers accepts any way of writing square pixels, not just 1:1.
    EXPECT_EQ(wide.sarNum, wide.sarDen);
    // Stored on its side and turned by its matrix: upright, as it was shown.
    const auto turned = tools::pack::Probe((unit3 / "PL_03_03_Chapter_03.mp4").string(), error);
    // Taller than wide in the stored size itself, so the picture no longer depends on a rotation
    // being applied by the player.
    EXPECT_EQ(turned.width, 180);
    EXPECT_EQ(turned.height, 320);
    const auto keys = tools::pack::Probe((unit5 / "PL_03_05_Chapter_01.mp4").string(), error);
    // The gap is optional, so it must be known to exist before it is read below.
    ASSERT_TRUE(keys.keyFrameGap);
    // The source has key frames 10 s apart; the conversion must bring them to 2 s or less while
    // keeping the length of about 12 s.
    EXPECT_LE(*keys.keyFrameGap, 2.0);
    EXPECT_NEAR(keys.length, 12.0, 0.1);
}

TEST_F(ContentPackTest, WritesRepliesAndInfoFilesThatTheAppReads) {
    const auto list =
        app::UnitListReply::Read(engine::test::FileText(root_ + "/service/41/list.json"));
    ASSERT_TRUE(list);
    // The flags are indexed from 0, so the ones at positions 2 and 4 are units 3 and 5, the two
    // units in the sample.
    EXPECT_THAT(list->use, ::testing::ElementsAre(0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0));
    // The reply holds the host placeholder and not an address, so the packed root is not tied to
    // one server.
    EXPECT_EQ(list->records[2].at("Url"), "${HOST}/content");
    const fs::path unit3 = UnitFolder(root_, 3);
    app::TextFileReader info((unit3 / "AssetBundleInfo_3.txt").string());
    const auto contents = app::download::CheckInfoFile(info, nullptr);
    ASSERT_TRUE(contents);
    // A first pack starts at version 1; the rerun test below relies on it going up from there.
    EXPECT_EQ(contents->version, 1);
    EXPECT_THAT(contents->files,
                ::testing::ElementsAre("PL_03_03_Chapter_01.mp4", "PL_03_03_Chapter_02.mp4",
                                       "PL_03_03_Chapter_03.mp4"));
    // The digests beside them are those of the files.
    const auto& digests = info.ReturnData.at("Sha256");
    // The count is checked first, because the loop below would pass on an empty list without
    // comparing anything.
    ASSERT_EQ(digests.size(), 3u);
    for (const auto& d : digests)
        EXPECT_EQ(d.Value,
                  tools::pack::FileSha256((unit3 / app::TextFileReader::Trim(d.Key)).string()));

    // The check finds no error; its warnings are the shapes the screen stretches.
    const auto report = tools::pack::CheckRoot(root_);
    EXPECT_EQ(report.Count(Problem::Level::Error), 0) << tools::pack::ReportTable(report);
    // Two units of three chapters each.
    EXPECT_EQ(report.files.size(), 6u);
}

// Packs a private copy of the sample four times into one root: first from scratch, then unchanged,
// then with one chapter replaced, then with another quality setting. Each run builds on the state
// the one before left, so the order of the steps matters.
TEST_F(ContentPackTest, ARerunConvertsOnlyWhatChangedAndKeepsTheLastFolderAGeneration) {
    TempDir dir;
    const std::string from = dir.path + "/from", root = dir.path + "/root";
    fs::copy(kSample, from, fs::copy_options::recursive);
    tools::pack::Pack(Options(from, root));
    const fs::path before = UnitFolder(root, 3);
    // Remembered so that the change to unit 3 further down can be shown to leave unit 5 in its
    // folder.
    const fs::path unit5 = UnitFolder(root, 5);

    // Nothing changed: nothing converted, the same folders, and the same
    // reply files (their times make nginx's ETags).
    const auto listTime = fs::last_write_time(root + "/service/41/list.json");
    auto again = tools::pack::Pack(Options(from, root));
    // All six files are kept, the converted ones as well as the copies, so the packer recognises
    // its own earlier conversions.
    EXPECT_EQ(again.Count(Action::Kept), 6);
    EXPECT_EQ(UnitFolder(root, 3), before);
    EXPECT_EQ(fs::last_write_time(root + "/service/41/list.json"), listTime);

    // A new version of unit 3's chapter 3.
    int status = 0;
    // Has the sample generator rewrite a single source file in another variant; the other five
    // sources stay as they were copied.
    Shell(engine::test::ShellCommand(kBuild + "/tools/content-pack/pack-sample") + " --out '" +
              from + "' --only 03/3.mp4 --variant 1 --ffmpeg '" FFMPEG_EXECUTABLE "'",
          status);
    ASSERT_EQ(status, 0);
    std::ostringstream progress;
    auto options = Options(from, root);
    options.progress = &progress;
    auto changed = tools::pack::Pack(options);
    // The one file's bar and the whole's, which reach their ends.
    EXPECT_THAT(progress.str(), ::testing::HasSubstr("[1/1] convert 03/3.mp4"));
    EXPECT_THAT(progress.str(), ::testing::HasSubstr("100% "));
    EXPECT_THAT(progress.str(), ::testing::HasSubstr("all 100%"));
    EXPECT_THAT(progress.str(), ::testing::HasSubstr("0:00 left"));
    EXPECT_THAT(Actions(changed),
                ::testing::ElementsAre(
                    std::pair{"03/1.mkv", Action::Kept}, std::pair{"03/2.mp4", Action::Kept},
                    std::pair{"03/3.mp4", Action::Converted}, std::pair{"05/1.mp4", Action::Kept},
                    std::pair{"05/2.mp4", Action::Kept}, std::pair{"05/3.mp4", Action::Kept}));
    const fs::path after = UnitFolder(root, 3);
    // Changed content goes to a new folder and leaves the old one in place, so the location of a
    // unit tells its versions apart.
    EXPECT_NE(after, before);
    EXPECT_EQ(UnitFolder(root, 5), unit5);
    app::TextFileReader info((after / "AssetBundleInfo_3.txt").string());
    // One chapter changed, so the version goes from 1 to 2. The unchanged rerun in between did not
    // raise it.
    EXPECT_EQ(app::download::CheckInfoFile(info, nullptr)->version, 2);
    // The kept chapters are the same files; the old folder is still served.
    EXPECT_EQ(engine::test::FileText(after / "PL_03_03_Chapter_01.mp4"),
              engine::test::FileText(before / "PL_03_03_Chapter_01.mp4"));
    // Without this, a pack that only made a new folder and reused the old video would pass.
    EXPECT_NE(engine::test::FileText(after / "PL_03_03_Chapter_03.mp4"),
              engine::test::FileText(before / "PL_03_03_Chapter_03.mp4"));
    EXPECT_TRUE(fs::exists(before / "AssetBundleInfo_3.txt"));
    EXPECT_EQ(tools::pack::CheckRoot(root).Count(Problem::Level::Error), 0);

    // Other conversion settings convert again what was converted, and only that.
    options = Options(from, root);
    options.crf = 30;
    // The setting applies to encoding only, so the three copied files are kept and the three
    // converted ones are made again.
    EXPECT_THAT(
        Actions(tools::pack::Pack(options)),
        ::testing::ElementsAre(
            std::pair{"03/1.mkv", Action::Converted}, std::pair{"03/2.mp4", Action::Kept},
            std::pair{"03/3.mp4", Action::Converted}, std::pair{"05/1.mp4", Action::Converted},
            std::pair{"05/2.mp4", Action::Kept}, std::pair{"05/3.mp4", Action::Kept}));
}

// Each case starts from an intact source, spoils one thing in it and packs onto a root that
// already holds a good pack. The pack must throw an error that names the culprit, and the root
// must afterwards equal the snapshot byte for byte.
TEST_F(ContentPackTest, AFailureNamesTheFileAndLeavesTheRootAsItWas) {
    TempDir dir;
    const std::string from = dir.path + "/from", root = dir.path + "/root";
    fs::copy(kSample, from, fs::copy_options::recursive);
    tools::pack::Pack(Options(from, root));
    // Taken after the good pack; since it holds the files' bytes, even a rewritten reply file with
    // other content would show.
    const auto tree = Tree(root);

    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* message;
    };
    const std::string good = engine::test::FileText(from + "/03/2.mp4");
    const Case cases[] = {
        {"not a video", [&] { std::ofstream(from + "/03/2.mp4") << "not a video at all"; },
         "03/2.mp4: the engine cannot open it"},
        {"cut short",
         [&] {
             // Keeps the first 60 percent of the bytes, so a file of 1000 bytes is cut to 600. The
             // expected message for this case is only the file's name, as the wording of the
             // reason is not pinned down.
             std::ofstream(from + "/03/2.mp4", std::ios::binary)
                 << good.substr(0, good.size() * 6 / 10);
         },
         "03/2.mp4: "},
        {"a chapter missing", [&] { fs::remove(from + "/03/2.mp4"); }, "03/: chapter 2 is missing"},
        {"units.json broken", [&] { std::ofstream(from + "/units.json") << "{"; },
         "units.json: not JSON"},
        {"a unit folder misnamed", [&] { fs::create_directories(from + "/3"); },
         "3/: a unit folder is named"},
        {"a unit in use without a folder",
         [&] { std::ofstream(from + "/units.json") << R"({"units": {"7": {}}})"; },
         "unit 7 is in use but there is no folder 07/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source is built anew for each case, so damage from one does not carry over into the
        // next.
        fs::remove_all(from);
        fs::copy(kSample, from, fs::copy_options::recursive);
        c.spoil();
        try {
            tools::pack::Pack(Options(from, root));
            // Reached only if nothing was thrown. It records the failure without stopping, so the
            // root is still compared below.
            ADD_FAILURE() << "the pack went through";
        } catch (const tools::pack::PackError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
        }
        EXPECT_EQ(Tree(root), tree);
        // No staging folder is left beside the root.
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(dir.path))
            beside.push_back(e.path().filename());
        // Directory order is unspecified, so the names are compared without regard to it.
        EXPECT_THAT(beside, ::testing::UnorderedElementsAre("from", "root"));
    }
    // A folder that is not a packed root is not replaced.
    fs::create_directories(dir.path + "/other/keep");
    // The target exists but holds only a foreign folder, which would be lost if the packer took it
    // for an earlier root and replaced it.
    EXPECT_THROW(tools::pack::Pack(Options(kSample, dir.path + "/other")), tools::pack::PackError);
    EXPECT_TRUE(fs::exists(dir.path + "/other/keep"));
}

// A copy of the packed root with one thing broken, and the file that the
// check must name with an error.
TEST_F(ContentPackTest, TheCheckFailsNamingTheFile) {
    // Paths relative to the shared root fit every copy made below, and the check reports files in
    // the same form.
    const fs::path unit3 = fs::path(UnitFolder(root_, 3)).lexically_relative(root_);
    const std::string chapter2 = (unit3 / "PL_03_03_Chapter_02.mp4").string();
    const std::string chapter3 = (unit3 / "PL_03_03_Chapter_03.mp4").string();
    const std::string info = (unit3 / "AssetBundleInfo_3.txt").string();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"a cut file",
         [&](const fs::path& r) {
             const std::string bytes = engine::test::FileText(r / chapter2);
             fs::remove(r / chapter2);
             std::ofstream(r / chapter2, std::ios::binary)
                 << bytes.substr(0, bytes.size() * 6 / 10);
         },
         chapter2, "does not play to its end"},
        {"a file the engine cannot decode",
         [&](const fs::path& r) {
             // The pictures' data made noise, the file's boxes left whole.
             std::string bytes = engine::test::FileText(r / chapter2);
             // Skipping the four letters of the tag puts the first changed byte right behind it.
             // The noise depends only on the position, so it is the same on each run for the same
             // file: at i = 100 the product is 700, and the low byte of the result is 0x19.
             const size_t mdat = bytes.find("mdat");
             // Inside a lambda this leaves only the lambda. The case would go on with an undamaged
             // copy and then also fail because no problem is reported.
             ASSERT_NE(mdat, std::string::npos);
             for (size_t i = mdat + 4; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
             fs::remove(r / chapter2);
             std::ofstream(r / chapter2, std::ios::binary) << bytes;
         },
         chapter2, "does not play to its end"},
        {"a missing listed file", [&](const fs::path& r) { fs::remove(r / chapter3); }, chapter3,
         "missing"},
        {"a malformed info file",
         [&](const fs::path& r) { std::ofstream(r / info, std::ios::app) << "no equals sign\r\n"; },
         info, "malformed"},
        {"a list naming a unit with no info file",
         [&](const fs::path& r) {
             std::string list = engine::test::FileText(r / "service/41/list.json");
             // Flips the flag of unit 7 alone; the captured text before it is put back by $1. The
             // pattern depends on the exact spacing of the list, and if that changes nothing is
             // replaced and the expected error does not appear.
             list =
                 std::regex_replace(list, std::regex("(\"/units/07/\", \"use\": )false"), "$1true");
             std::ofstream(r / "service/41/list.json") << list;
         },
         "content/units/07/AssetBundleInfo_7.txt", "no info file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path copy = dir.path + "/root";
        fs::copy(root_, copy, fs::copy_options::recursive);
        c.spoil(copy);
        const auto report = tools::pack::CheckRoot(copy.string());
        // One and the same problem has to be an error, name the file and contain the message.
        // Further problems are allowed, since one kind of damage may cause several.
        bool named = false;
        for (const auto& p : report.problems)
            named |= p.level == Problem::Level::Error && p.file == c.file &&
                     p.message.find(c.message) != std::string::npos;
        EXPECT_TRUE(named) << tools::pack::ReportTable(report);
        // The program says so in its table and its exit status.
        int status = 0;
        // The same damaged copy is given to the command-line program, whose exit status 1 means
        // that errors were found.
        const std::string table =
            Shell(engine::test::ShellCommand(kBuild + "/tools/content-pack/content-check") + " '" +
                      copy.string() + "'",
                  status);
        EXPECT_EQ(status, 1);
        EXPECT_THAT(table, ::testing::HasSubstr("error:   " + c.file + ": "));
    }
}

TEST_F(ContentPackTest, TheCheckProgramPrintsJsonAndPassesAGoodRoot) {
    int status = 0;
    // Goes through content-pack with --check, not the separate check program. Standard error is
    // left out of the captured text, because anything besides the JSON would make the parse below
    // throw.
    const std::string out =
        Shell(engine::test::ShellCommand(kBuild + "/tools/content-pack/content-pack") +
                  " --check '" + root_ + "' --json",
              status);
    EXPECT_EQ(status, 0) << out;
    const auto json = nlohmann::json::parse(out);
    // Warnings do not count as errors: the stretching looked for below is listed as a problem
    // while this stays 0 and the exit status is 0.
    EXPECT_EQ(json["errors"], 0);
    EXPECT_EQ(json["files"].size(), 6u);
    // The key frames 10 s apart were converted away; the shapes stay (and
    // are warned of).
    bool stretched = false;
    for (const auto& p : json["problems"])
        stretched |= p["message"].get<std::string>().find("stretching") != std::string::npos;
    EXPECT_TRUE(stretched);
}

// The first-run tour against the local content service serving the packed
// root: unit 3 downloads and its chapter 2, packed as a copy, plays to its end.
TEST_F(ContentPackTest, TheFirstRunTourDownloadsAndPlaysAPackedChapter) {
    const std::string out = kBuild + "/tests/tools/content-pack/tour";
    // The output folder lies in the build tree and outlives the test, so it is cleared first;
    // files of an earlier run could otherwise satisfy the comparison at the end.
    fs::remove_all(out);
    int status = 0;
    // Standard error is merged into the log, so the script's own messages are shown if the tour
    // fails.
    const std::string log = Shell(engine::test::LauncherEnvironment() +
                                      "'" POMLARO_SOURCE_DIR "/scripts/lib/run-tours' --build '" +
                                      kBuild + "' --out '" + out + "' --content '" + root_ +
                                      "' '" POMLARO_SOURCE_DIR "/tests/tours/first-run.json' 2>&1",
                                  status);
    ASSERT_EQ(status, 0) << log;
    const fs::path data = fs::path(out) / "first-run/data/03";
    const fs::path unit3 = UnitFolder(root_, 3);
    // All three chapters of the unit must have arrived byte for byte, including the two that the
    // packer converted, not just the one that is played.
    for (const char* name :
         {"PL_03_03_Chapter_01.mp4", "PL_03_03_Chapter_02.mp4", "PL_03_03_Chapter_03.mp4"})
        EXPECT_EQ(engine::test::FileText(data / name), engine::test::FileText(unit3 / name))
            << name;
}

}  // namespace
