#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "engine/core/Engine.h"
#include "engine/storage/PreferenceStore.h"
#include "tests/engine/storage/TempFolder.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using testing_support::TempFolder;

class PreferenceStoreTest : public ::testing::Test {
  protected:
    std::string DatabasePath() const { return temp_ / "prefs.sqlite"; }

    TempFolder temp_;
};

TEST_F(PreferenceStoreTest, SetGetHasDelete) {
    PreferenceStore prefs(DatabasePath());
    EXPECT_FALSE(prefs.HasKey("Use"));
    EXPECT_EQ(prefs.GetString("Use"), "");
    EXPECT_EQ(prefs.GetString("Use", "none"), "none");

    prefs.SetString("Use", "1_0_0");
    EXPECT_TRUE(prefs.HasKey("Use"));
    EXPECT_EQ(prefs.GetString("Use", "none"), "1_0_0");

    prefs.SetString("Use", "0_1");
    EXPECT_EQ(prefs.GetString("Use"), "0_1");

    // An empty value is a value, not a missing key.
    prefs.SetString("Version", "");
    EXPECT_TRUE(prefs.HasKey("Version"));
    EXPECT_EQ(prefs.GetString("Version", "none"), "");

    prefs.DeleteKey("Use");
    EXPECT_FALSE(prefs.HasKey("Use"));
    EXPECT_EQ(prefs.GetString("Use", "none"), "none");
    prefs.DeleteKey("Use");
    EXPECT_TRUE(prefs.HasKey("Version"));
}

TEST_F(PreferenceStoreTest, ValuesSurviveClosingAndReopening) {
    {
        PreferenceStore prefs(DatabasePath());
        prefs.SetString("DownLoadState", "1_1_0_0_0_0_0_0_0_0_0");
        prefs.SetString("인사", "안녕하세요");
        prefs.SetString("gone", "x");
        prefs.DeleteKey("gone");
        prefs.Save();
    }
    PreferenceStore prefs(DatabasePath());
    EXPECT_EQ(prefs.GetString("DownLoadState"), "1_1_0_0_0_0_0_0_0_0_0");
    EXPECT_EQ(prefs.GetString("인사"), "안녕하세요");
    EXPECT_FALSE(prefs.HasKey("gone"));
}

TEST_F(PreferenceStoreTest, KeysAndValuesAreStoredVerbatim) {
    const std::string key = "k'); DROP TABLE prefs; --\"";
    const std::string value = "v' OR '1'='1\"; DELETE FROM prefs;";
    const std::string withNul("a\0b", 3);
    {
        PreferenceStore prefs(DatabasePath());
        prefs.SetString("IsPermissionSave", "1");
        prefs.SetString(key, value);
        prefs.SetString(withNul, withNul);
    }
    PreferenceStore prefs(DatabasePath());
    EXPECT_EQ(prefs.GetString(key), value);
    EXPECT_EQ(prefs.GetString(withNul), withNul);
    EXPECT_FALSE(prefs.HasKey("k"));
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_EQ(prefs.GetString("IsPermissionSave"), "1");
}

// The value must be on disk when SetString returns: the child is killed
// before it could close or flush anything.
TEST_F(PreferenceStoreTest, ValueSurvivesKillRightAfterSet) {
    {
        PreferenceStore prefs(DatabasePath());
        prefs.SetString("Version", "1_1_1_1_1_1_1_1_1_1_1");
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            PreferenceStore prefs(DatabasePath());
            prefs.SetString("Version", "2_1_1_1_1_1_1_1_1_1_1");
            prefs.SetString("IsPermissionSave", "1");
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    PreferenceStore prefs(DatabasePath());
    EXPECT_EQ(prefs.GetString("Version"), "2_1_1_1_1_1_1_1_1_1_1");
    EXPECT_EQ(prefs.GetString("IsPermissionSave"), "1");
}

TEST_F(PreferenceStoreTest, DamagedOrUnopenableFileFailsAtConstruction) {
    std::string garbage;
    while (garbage.size() < 8192)
        garbage += "this is not a database file. ";
    TempFolder::WriteFile(DatabasePath(), garbage);
    const std::string missingFolder = temp_ / "missing/prefs.sqlite";
    for (const std::string& path : {DatabasePath(), missingFolder}) {
        try {
            PreferenceStore prefs(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const PreferenceStoreError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path));
        }
    }
}

TEST_F(PreferenceStoreTest, DamagedPagesFailAtConstruction) {
    {
        PreferenceStore prefs(DatabasePath());
        // Enough rows for the table to span several pages.
        for (int i = 0; i < 400; ++i) {
            prefs.SetString("key" + std::to_string(i), std::string(100, 'v'));
        }
        prefs.Save();
    }
    // Overwrite the middle of the file, past the header and the schema page.
    std::string bytes;
    {
        std::ifstream in(DatabasePath(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 3 * 4096u);
    for (size_t i = 4096 + 8; i < 2 * 4096; ++i)
        bytes[i] = '\x5A';
    TempFolder::WriteFile(DatabasePath(), bytes);

    try {
        PreferenceStore prefs(DatabasePath());
        FAIL() << "no error";
    } catch (const PreferenceStoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr(DatabasePath()));
    }
}

TEST_F(PreferenceStoreTest, AccessorFindsTheEngineService) {
    Engine engine(EngineConfig{});
    EXPECT_THROW(prefs(), std::logic_error);
    auto* added = engine.AddService(std::make_unique<PreferenceStore>(DatabasePath()));
    EXPECT_EQ(&prefs(), added);
}

}  // namespace
}  // namespace engine
