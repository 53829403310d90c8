// The first-run tour, headless, from launch to the return to "Main", against
// the local content service, as scripts/tour runs it; then what it left: the
// scenes in the order the log names them, the unit folder, and chapter 2
// shown frame by frame to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuild = POMLARO_BINARY_DIR;
const std::string kOut = kBuild + "/tests/tours/first-run-checked";
const std::string kUnitContent = kBuild + "/content/content/units/03";

// The standard output of a shell command; empty when it fails.
std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    return out;
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1].str());
    return out;
}

TEST(FirstRunTourTest, RunsFromLaunchToTheReturnToMainAndPlaysChapter2ToItsEnd) {
    fs::remove_all(kOut);
    const std::string command = engine::test::LauncherEnvironment() + "'" +
                                std::string(POMLARO_SOURCE_DIR) +
                                "/scripts/lib/run-tours' --build '" + kBuild + "' --out '" + kOut +
                                "' '" + POMLARO_SOURCE_DIR + "/tests/tours/first-run.json'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path tour = fs::path(kOut) / "first-run";
    const std::string log = engine::test::FileText(tour / "pomlaro.log");

    EXPECT_THAT(Matches(log, "Loaded scene \"([A-Za-z]+)\""),
                ::testing::ElementsAre("Permission", "Start", "Intro", "Main", "Unit", "Media",
                                       "Unit", "Main"));

    // The unit folder holds the info file and the three chapters, as served.
    const fs::path unit = tour / "data" / "03";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(unit))
        names.push_back(e.path().filename());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("BundleInfo.txt", "PL_03_03_Chapter_01.mp4",
                                                       "PL_03_03_Chapter_02.mp4",
                                                       "PL_03_03_Chapter_03.mp4"));
    EXPECT_EQ(engine::test::FileText(unit / "BundleInfo.txt"),
              engine::test::FileText(kUnitContent + "/AssetBundleInfo_3.txt"));
    for (int c = 1; c <= 3; ++c) {
        const std::string name = "PL_03_03_Chapter_0" + std::to_string(c) + ".mp4";
        EXPECT_EQ(engine::test::FileText(unit / name),
                  engine::test::FileText(kUnitContent + "/" + name))
            << name;
    }

    // Chapter 2 played every one of its frames, none skipped, to its end.
    const fs::path chapter = unit / "PL_03_03_Chapter_02.mp4";
    EXPECT_NE(log.find("url : file://" + unit.string() + "/PL_03_03_Chapter_02.mp4"),
              std::string::npos);
    const std::string frames = Output(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" +
        chapter.string() + "'");
    ASSERT_FALSE(frames.empty()) << "ffprobe could not count the frames";
    const int inFile = std::stoi(frames);
    ASSERT_GT(inFile, 10);
    const auto ended = Matches(log, R"(chapter video ended: (\d+ frames shown, \d+ skipped))");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], std::to_string(inFile) + " frames shown, 0 skipped");
    // The click, then the unit screen.
    const size_t end = log.find("chapter video ended");
    const size_t click = log.find("종료이벤트", end);
    ASSERT_NE(click, std::string::npos);
    EXPECT_NE(log.find("Loaded scene \"Unit\"", click), std::string::npos);
}

}  // namespace
