#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/storage/Storage.h"
#include "tests/engine/storage/TempFolder.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::TempFolder;

struct JoinCase {
    const char* a;
    const char* b;
    const char* joined;
};

TEST(StorageJoinTest, JoinsWithExactlyOneSlash) {
    const JoinCase cases[] = {
        {"/data/app", "01", "/data/app/01"},
        {"/data/app/", "01", "/data/app/01"},
        {"/data/app//", "01/BundleInfo.txt", "/data/app/01/BundleInfo.txt"},
        {"/", "01", "/01"},
        {"relative", "01", "relative/01"},
        {"/data/app", "/abs/file", "/abs/file"},
        {"", "01", "01"},
        {"/data/app", "", "/data/app"},
        {"", "", ""},
        {"/data/app", "01/", "/data/app/01/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Storage::Join(c.a, c.b), c.joined)
            << "Join(\"" << c.a << "\", \"" << c.b << "\")";
    }
}

class StorageTest : public ::testing::Test {
  protected:
    Paths MakePaths() const {
        Paths paths;
        paths.dataDir = temp_ / "data";
        return paths;
    }
    std::string StagingDir() const { return temp_ / "data/.staging"; }

    TempFolder temp_;
};

TEST_F(StorageTest, ConstructionCreatesDataAndStagingFolders) {
    Paths paths;
    paths.dataDir = temp_ / "deep/er/data";
    Storage storage(paths);
    EXPECT_TRUE(storage.DirectoryExists(temp_ / "deep/er/data"));
    EXPECT_TRUE(storage.DirectoryExists(temp_ / "deep/er/data/.staging"));
    EXPECT_EQ(storage.paths().stagingDir, temp_ / "deep/er/data/.staging");
}

TEST_F(StorageTest, ConstructionEmptiesTheStagingFolderOnly) {
    std::filesystem::create_directories(StagingDir() + "/half-done");
    TempFolder::WriteFile(StagingDir() + "/123-abc-0.tmp", "partial");
    TempFolder::WriteFile(StagingDir() + "/half-done/x", "partial");
    TempFolder::WriteFile(temp_ / "data/keep.txt", "kept");

    Storage storage(MakePaths());

    EXPECT_TRUE(storage.DirectoryExists(StagingDir()));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
    EXPECT_EQ(storage.ReadAllText(temp_ / "data/keep.txt"), "kept");
}

TEST_F(StorageTest, EmptyDataFolderPathIsAnError) {
    EXPECT_THROW(Storage(Paths{}), IoError);
}

TEST_F(StorageTest, FilesAndFoldersAreToldApart) {
    Storage storage(MakePaths());
    const std::string dir = temp_ / "data/03";
    const std::string file = dir + "/BundleInfo.txt";
    storage.CreateDirectory(dir);
    TempFolder::WriteFile(file, "x");

    EXPECT_TRUE(storage.DirectoryExists(dir));
    EXPECT_FALSE(storage.FileExists(dir));
    EXPECT_TRUE(storage.FileExists(file));
    EXPECT_FALSE(storage.DirectoryExists(file));
    EXPECT_FALSE(storage.FileExists(dir + "/missing"));
    EXPECT_FALSE(storage.DirectoryExists(dir + "/missing"));
}

TEST_F(StorageTest, CreateDirectoryIsRecursiveAndRepeatable) {
    Storage storage(MakePaths());
    const std::string nested = temp_ / "data/a/b/c";
    storage.CreateDirectory(nested);
    storage.CreateDirectory(nested);
    storage.CreateDirectory(nested + "/");
    EXPECT_TRUE(storage.DirectoryExists(nested));
}

TEST_F(StorageTest, CreateDirectoryOverAFileFails) {
    Storage storage(MakePaths());
    const std::string file = temp_ / "data/file";
    TempFolder::WriteFile(file, "x");
    for (const std::string& path : {file, file + "/below"}) {
        try {
            storage.CreateDirectory(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const IoError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path));
            EXPECT_EQ(e.path(), path);
        }
    }
}

TEST_F(StorageTest, ListFilesGivesSortedFilesWithoutFolders) {
    Storage storage(MakePaths());
    const std::string dir = temp_ / "data/05";
    storage.CreateDirectory(dir + "/sub");
    TempFolder::WriteFile(dir + "/b.mp4", "b");
    TempFolder::WriteFile(dir + "/BundleInfo.txt", "i");
    TempFolder::WriteFile(dir + "/a.mp4", "a");
    TempFolder::WriteFile(dir + "/sub/inner.txt", "not listed");

    EXPECT_THAT(storage.ListFiles(dir),
                ElementsAre(dir + "/BundleInfo.txt", dir + "/a.mp4", dir + "/b.mp4"));
    EXPECT_THAT(storage.ListFiles(dir + "/sub/"), ElementsAre(dir + "/sub/inner.txt"));
    EXPECT_THAT(storage.ListFiles(temp_ / "data"), IsEmpty());  // staging is a folder
}

TEST_F(StorageTest, ListFilesOfAMissingFolderFails) {
    Storage storage(MakePaths());
    const std::string missing = temp_ / "data/11";
    try {
        storage.ListFiles(missing);
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_THAT(e.what(), HasSubstr(missing));
    }
    TempFolder::WriteFile(temp_ / "data/plain", "x");
    EXPECT_THROW(storage.ListFiles(temp_ / "data/plain"), IoError);
}

TEST_F(StorageTest, WriteReplacesContentAndLeavesNoOtherFile) {
    Storage storage(MakePaths());
    const std::string dir = temp_ / "data/02";
    const std::string target = dir + "/BundleInfo.txt";
    storage.CreateDirectory(dir);

    storage.WriteAllText(target, "[VerSion]\nv=1\n[Files]\nf1=a.mp4\n");
    EXPECT_EQ(storage.ReadAllText(target), "[VerSion]\nv=1\n[Files]\nf1=a.mp4\n");
    storage.WriteAllText(target, "short");
    EXPECT_EQ(storage.ReadAllText(target), "short");

    EXPECT_THAT(storage.ListFiles(dir), ElementsAre(target));
    EXPECT_THAT(TempFolder::Entries(dir), ElementsAre("BundleInfo.txt"));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, WriteBytesRoundTripsBinaryAndEmptyContent) {
    Storage storage(MakePaths());
    const std::string target = temp_ / "data/blob.bin";
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x0D, 0x0A, 0x00, 0x7F};
    storage.WriteAllBytes(target, bytes);
    EXPECT_EQ(storage.ReadAllBytes(target), bytes);

    storage.WriteAllBytes(target, {});
    EXPECT_TRUE(storage.FileExists(target));
    EXPECT_THAT(storage.ReadAllBytes(target), IsEmpty());
}

TEST_F(StorageTest, WriteIntoAMissingFolderFailsAndLeavesNothing) {
    Storage storage(MakePaths());
    const std::string target = temp_ / "data/07/PL_07_01_Chapter_01.mp4";
    try {
        storage.WriteAllText(target, "video");
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_THAT(e.what(), HasSubstr(target));
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    EXPECT_FALSE(storage.DirectoryExists(temp_ / "data/07"));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, WriteOverAFolderFailsAndKeepsTheFolder) {
    Storage storage(MakePaths());
    const std::string dir = temp_ / "data/04";
    storage.CreateDirectory(dir);
    EXPECT_THROW(storage.WriteAllText(dir, "x"), IoError);
    EXPECT_TRUE(storage.DirectoryExists(dir));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, ReadingAMissingFileOrAFolderFails) {
    Storage storage(MakePaths());
    const std::string missing = temp_ / "data/none.txt";
    try {
        storage.ReadAllText(missing);
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_THAT(e.what(), HasSubstr(missing));
    }
    EXPECT_THROW(storage.ReadAllBytes(temp_ / "data"), IoError);
}

TEST_F(StorageTest, AReadWithALimitTakesFilesUpToItAndRefusesLongerOnes) {
    Storage storage(MakePaths());
    const std::string path = temp_ / "data/limited.txt";
    struct Case {
        size_t size;
        uint64_t limit;
        bool read;
    };
    const Case cases[] = {
        {0, 10, true},     {10, 10, true},         {11, 10, false},
        {200000, 0, true}, {200000, 200000, true}, {200001, 200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        TempFolder::WriteFile(path, std::string(c.size, 'a'));
        if (c.read) {
            EXPECT_EQ(storage.ReadAllText(path, c.limit).size(), c.size);
        } else {
            try {
                storage.ReadAllText(path, c.limit);
                ADD_FAILURE() << "no error";
            } catch (const IoError& e) {
                EXPECT_THAT(e.what(), HasSubstr("longer than the limit of " +
                                                std::to_string(c.limit) + " bytes"));
            }
        }
    }
}

TEST_F(StorageTest, StagedFileIsCommittedIntoPlace) {
    Storage storage(MakePaths());
    const std::string target = temp_ / "data/clip.mp4";
    TempFolder::WriteFile(target, "old");

    const std::string staged = storage.NewStagingPath();
    EXPECT_EQ(std::filesystem::path(staged).parent_path().string(), StagingDir());
    EXPECT_FALSE(storage.FileExists(staged));
    EXPECT_NE(storage.NewStagingPath(), staged);

    TempFolder::WriteFile(staged, "downloaded");
    storage.CommitStaged(staged, target);
    EXPECT_EQ(storage.ReadAllText(target), "downloaded");
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, FailedCommitRemovesTheStagedFile) {
    Storage storage(MakePaths());
    const std::string staged = storage.NewStagingPath();
    TempFolder::WriteFile(staged, "downloaded");
    EXPECT_THROW(storage.CommitStaged(staged, temp_ / "data/missing/clip.mp4"), IoError);
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());

    // A transfer that never created its file has nothing to commit.
    EXPECT_THROW(storage.CommitStaged(storage.NewStagingPath(), temp_ / "data/clip.mp4"), IoError);
    EXPECT_FALSE(storage.FileExists(temp_ / "data/clip.mp4"));
}

TEST_F(StorageTest, MovedFilesReplaceTheirTargetAndRemovedOnesGo) {
    Storage storage(MakePaths());
    const std::string from = temp_ / "data/03/.update/clip.mp4";
    const std::string target = temp_ / "data/03/clip.mp4";
    storage.CreateDirectory(temp_ / "data/03/.update");
    TempFolder::WriteFile(from, "new");
    TempFolder::WriteFile(target, "old");
    storage.MoveFile(from, target);
    EXPECT_EQ(storage.ReadAllText(target), "new");
    EXPECT_FALSE(storage.FileExists(from));
    // Into a missing folder: an error naming it, and the source is gone.
    TempFolder::WriteFile(from, "newer");
    EXPECT_THROW(storage.MoveFile(from, temp_ / "data/missing/clip.mp4"), IoError);
    EXPECT_FALSE(storage.FileExists(from));

    storage.RemoveFile(target);
    EXPECT_FALSE(storage.FileExists(target));
    EXPECT_NO_THROW(storage.RemoveFile(target));
    EXPECT_THROW(storage.RemoveFile(temp_ / "data/03"), IoError);
}

TEST_F(StorageTest, DiscardRemovesStagedFilesAndToleratesMissingOnes) {
    Storage storage(MakePaths());
    const std::string staged = storage.NewStagingPath();
    TempFolder::WriteFile(staged, "partial");
    storage.DiscardStaged(staged);
    storage.DiscardStaged(storage.NewStagingPath());
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, StagedOperationsRefusePathsOutsideStaging) {
    Storage storage(MakePaths());
    const std::string outside = temp_ / "data/keep.txt";
    TempFolder::WriteFile(outside, "kept");
    EXPECT_THROW(storage.CommitStaged(outside, temp_ / "data/other.txt"), std::logic_error);

    auto sink = std::make_shared<MemoryLogSink>();
    Log::Current().AddSink(sink);
    storage.DiscardStaged(outside);
    Log::Current().RemoveSink(sink);
    EXPECT_TRUE(sink->Contains(outside));
    EXPECT_EQ(storage.ReadAllText(outside), "kept");
}

// The rename cannot cross filesystems; the write copies next to the target.
TEST_F(StorageTest, WriteAcrossFilesystemsStillReplacesInOneStep) {
    struct stat tmpStat, shmStat;
    if (::stat(temp_.path().c_str(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        tmpStat.st_dev == shmStat.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another filesystem than " << temp_.path();
    }
    char pattern[] = "/dev/shm/pomlaro-staging-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string staging = pattern;
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() { std::filesystem::remove_all(path); }
    } cleanup{staging};

    Paths paths = MakePaths();
    paths.stagingDir = staging + "/";  // spelt with a trailing slash
    Storage storage(paths);
    const std::string dir = temp_ / "data";
    const std::string target = dir + "/Pomlaro_MovieIntro1.mp4";
    TempFolder::WriteFile(target, "old");

    storage.WriteAllText(target, "copied across");
    EXPECT_EQ(storage.ReadAllText(target), "copied across");

    const std::string staged = storage.NewStagingPath();
    TempFolder::WriteFile(staged, "streamed across");
    storage.CommitStaged(staged, target);
    EXPECT_EQ(storage.ReadAllText(target), "streamed across");

    EXPECT_THAT(TempFolder::Entries(dir), ElementsAre("Pomlaro_MovieIntro1.mp4"));
    EXPECT_THAT(TempFolder::Entries(staging), IsEmpty());

    EXPECT_THROW(storage.WriteAllText(dir + "/missing/x", "x"), IoError);
    EXPECT_THAT(TempFolder::Entries(dir), ElementsAre("Pomlaro_MovieIntro1.mp4"));
    EXPECT_THAT(TempFolder::Entries(staging), IsEmpty());
}

TEST_F(StorageTest, AccessorFindsTheEngineService) {
    Engine engine(EngineConfig{});
    EXPECT_THROW(storage(), std::logic_error);
    Storage* added = engine.AddService(std::make_unique<Storage>(MakePaths()));
    EXPECT_EQ(&storage(), added);
}

}  // namespace
}  // namespace engine
