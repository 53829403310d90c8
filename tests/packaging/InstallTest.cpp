// The app installed as a user installs it: `cmake --install` into a prefix,
// the prefix moved elsewhere, and the installed app run from there with
// nothing naming its assets, once with the assets as a folder and once as
// assets.zip; the desktop entry and the metainfo pass their validators.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The exit code of a shell command, its output in `log`.
int Shell(const std::string& command, const fs::path& log) {
    const int status = std::system((command + " >" + Quote(log.string()) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PNG's width and height from its header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& file) {
    const std::string bytes = engine::test::FileText(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto at = [&](size_t i) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | static_cast<uint8_t>(bytes[i + k]);
        return v;
    };
    return {at(16), at(20)};
}

struct Layout {
    const char* name;
    std::vector<std::string> components;  // empty: a plain install
    const char* assets;                   // what the run's log names
};

class InstallTest : public ::testing::TestWithParam<Layout> {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pomlaro-install-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Installs into root/first and moves it to root/moved, which it returns.
    fs::path InstallAndMove() {
        const fs::path first = root_ / "first";
        std::vector<std::string> components = GetParam().components;
        if (components.empty())
            components.push_back("");
        for (const std::string& c : components) {
            std::string command = Quote(POMLARO_CMAKE) + " --install " + Quote(POMLARO_BINARY_DIR) +
                                  " --prefix " + Quote(first.string());
            if (!c.empty())
                command += " --component " + c;
            EXPECT_EQ(Shell(command, root_ / "install.log"), 0)
                << engine::test::FileText(root_ / "install.log");
        }
        const fs::path moved = root_ / "moved";
        fs::rename(first, moved);
        return moved;
    }

    fs::path root_;
};

TEST_P(InstallTest, TheMovedInstallRunsToTheMainScreenAndItsFilesValidate) {
    const fs::path prefix = InstallAndMove();
    const fs::path share = prefix / "share";
    const fs::path script = root_ / "to-main.json";
    std::ofstream(script) << R"({"steps": [{"waitScene": "Intro", "timeout": 30},
        {"key": "A"}, {"waitScene": "Main", "timeout": 30}]})";
    // Nothing names the assets; the folders are the test's own.
    const std::string run =
        "env -u POMLARO_ASSETS XDG_DATA_HOME=" + Quote((root_ / "data").string()) +
        " XDG_STATE_HOME=" + Quote((root_ / "state").string()) + " " +
        engine::test::ShellCommand((prefix / "bin" / "pomlaro").string()) +
        " --headless --offline --script " + Quote(script.string());
    ASSERT_EQ(Shell(run, root_ / "run.txt"), 0) << engine::test::FileText(root_ / "run.txt");
    const std::string log = engine::test::FileText(root_ / "state" / "pomlaro" / "pomlaro.log");
    EXPECT_NE(log.find(std::string("packaged assets: ") + GetParam().assets + " " +
                       (share / "pomlaro").string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("script: passed"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(root_ / "data" / "pomlaro" / "prefs.sqlite"));

    EXPECT_EQ(Shell("desktop-file-validate " +
                        Quote((share / "applications" / "pomlaro.desktop").string()),
                    root_ / "desktop.txt"),
              0)
        << engine::test::FileText(root_ / "desktop.txt");
    EXPECT_EQ(Shell("appstreamcli validate --no-net " +
                        Quote((share / "metainfo" / "org.pomlaro.Pomlaro.metainfo.xml").string()),
                    root_ / "metainfo.txt"),
              0)
        << engine::test::FileText(root_ / "metainfo.txt");
    for (uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(PngSize(share / "icons" / "hicolor" / folder / "apps" / "pomlaro.png"),
                  std::make_pair(size, size))
            << folder;
    }
    EXPECT_TRUE(fs::exists(share / "man" / "man1" / "pomlaro.1.gz"));
    const std::string notices = engine::test::FileText(share / "doc" / "pomlaro" / "copyright");
    EXPECT_NE(notices.find("SIL OPEN FONT LICENSE"), std::string::npos) << notices;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstallTest,
    ::testing::Values(Layout{"folder", {}, "folder"},
                      // The archive ends in assets.zip: the log names "…/share/pomlaro/assets.zip".
                      Layout{"archive", {"app", "assets_archive"}, "archive"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
