/*
 * Runs Storage against real folders and checks what ends up on disk as well as what each call
 * returns. Most tests open a Storage over a fresh temporary folder, place files there directly
 * through TempFolder, run an operation and then look at the disk again. New content passes through
 * a staging folder before it reaches its target, so many tests end by checking that this folder is
 * empty, after failures as well as successes. Failures are checked by error kind and by text,
 * because the message has to name the path the caller asked for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/storage/Storage.h"
#include "tests/engine/storage/TempFolder.h"
#include "tests/harness/ErrorText.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::TempFolder;

// One row of the join table: two inputs and the exact text expected from them.
struct JoinCase {
    const char* a;
    const char* b;
    const char* joined;
};

TEST(StorageJoinTest, JoinsWithExactlyOneSlash) {
    // The rows fix the edge rules. Slashes at the end of the left part collapse to one, so
    // "/data/app//" and "01/BundleInfo.txt" meet at a single slash. An absolute right part
    // replaces the left one, an empty part adds no slash, and a slash at the end of the right part
    // is kept.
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

// The storage of `paths`, which must open.
std::unique_ptr<Storage> OpenStorage(Paths paths) {
    // On failure this returns null after recording the error text as a test failure. The check
    // does not stop the calling test, so callers assert on the pointer before they dereference it.
    Result<std::unique_ptr<Storage>> opened = Storage::Open(std::move(paths));
    EXPECT_EQ(TextOf(opened), "");
    return opened ? std::move(opened).value() : nullptr;
}

// GoogleTest builds a new fixture for each test, so no files carry over from one test to the next.
// The folder goes with the fixture, after the locals of the test body, including its Storage, are
// destroyed.
class StorageTest : public ::testing::Test {
  protected:
    // Sets the data folder and leaves the staging folder unset, so that Storage derives it.
    // Nothing is created on disk here, which lets a test prepare the folder, or block it with a
    // file, before opening.
    Paths MakePaths() const {
        Paths paths;
        paths.dataDir = temp_ / "data";
        return paths;
    }
    // Has to match the staging folder Storage derives from MakePaths(). It does not apply to a
    // test that sets its own stagingDir.
    std::string StagingDir() const { return temp_ / "data/.staging"; }

    TempFolder temp_;
};

TEST_F(StorageTest, ConstructionCreatesDataAndStagingFolders) {
    Paths paths;
    // Neither "deep" nor "er" exists yet, so opening has to create the whole chain of parents.
    paths.dataDir = temp_ / "deep/er/data";
    const auto opened = OpenStorage(paths);
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    EXPECT_TRUE(storage.DirectoryExists(temp_ / "deep/er/data"));
    EXPECT_TRUE(storage.DirectoryExists(temp_ / "deep/er/data/.staging"));
    // stagingDir was left unset above, so paths() must report the derived value and not the paths
    // as passed in.
    EXPECT_EQ(storage.paths().stagingDir, temp_ / "deep/er/data/.staging");
}

TEST_F(StorageTest, ConstructionEmptiesTheStagingFolderOnly) {
    // Leftovers have to be in place before the storage opens, because opening is what clears them.
    // This call also creates the data folder, which the writes below need since WriteFile creates
    // no folders. A folder with a file in it shows that the clearing is recursive.
    std::filesystem::create_directories(StagingDir() + "/half-done");
    TempFolder::WriteFile(StagingDir() + "/123-abc-0.tmp", "partial");
    TempFolder::WriteFile(StagingDir() + "/half-done/x", "partial");
    TempFolder::WriteFile(temp_ / "data/keep.txt", "kept");

    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;

    EXPECT_TRUE(storage.DirectoryExists(StagingDir()));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
    // This file sits one level above staging, so it would be lost if the clearing started at the
    // data folder.
    EXPECT_EQ(storage.ReadAllText(temp_ / "data/keep.txt").value(), "kept");
}

TEST_F(StorageTest, OpeningFailsWithoutADataFolder) {
    // An empty path is reported as a usage error, unlike the file system failure further down,
    // which is an Io error.
    const auto empty = Storage::Open(Paths{});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), (Error{ErrorKind::Usage, "the data folder path is empty"}));

    // A file where the data folder belongs.
    TempFolder::WriteFile(temp_ / "data", "x");
    const auto blocked = Storage::Open(MakePaths());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind, ErrorKind::Io);
    // The "/" operator binds tighter than "+", so the path is built first and then appended. The
    // expected text has no closing quote, so it also matches a message that names a folder below
    // the data folder.
    EXPECT_THAT(blocked.error().Text(), HasSubstr("cannot create folder \"" + temp_ / "data"));
}

TEST_F(StorageTest, FilesAndFoldersAreToldApart) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string dir = temp_ / "data/03";
    const std::string file = dir + "/BundleInfo.txt";
    ASSERT_EQ(TextOf(storage.CreateDirectory(dir)), "");
    TempFolder::WriteFile(file, "x");

    // Both queries answer false for the wrong type of entry and for a missing one, so a false
    // answer alone does not mean that the path is free.
    EXPECT_TRUE(storage.DirectoryExists(dir));
    EXPECT_FALSE(storage.FileExists(dir));
    EXPECT_TRUE(storage.FileExists(file));
    EXPECT_FALSE(storage.DirectoryExists(file));
    EXPECT_FALSE(storage.FileExists(dir + "/missing"));
    EXPECT_FALSE(storage.DirectoryExists(dir + "/missing"));
}

TEST_F(StorageTest, CreateDirectoryIsRecursiveAndRepeatable) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string nested = temp_ / "data/a/b/c";
    EXPECT_EQ(TextOf(storage.CreateDirectory(nested)), "");
    // Creating a folder that already exists counts as success, also when the path is spelt with a
    // trailing slash, so callers need no existence check first.
    EXPECT_EQ(TextOf(storage.CreateDirectory(nested)), "");
    EXPECT_EQ(TextOf(storage.CreateDirectory(nested + "/")), "");
    EXPECT_TRUE(storage.DirectoryExists(nested));
    const auto empty = storage.CreateDirectory("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, ErrorKind::Usage);
}

TEST_F(StorageTest, CreateDirectoryOverAFileFails) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string file = temp_ / "data/file";
    TempFolder::WriteFile(file, "x");
    // The file blocks creation in two ways: as the requested folder itself and as a parent of it.
    // In both cases the message must name the requested path, so for "file/below" it is not enough
    // to name "file".
    for (const std::string& path : {file, file + "/below"}) {
        const auto made = storage.CreateDirectory(path);
        ASSERT_FALSE(made.ok()) << path;
        EXPECT_EQ(made.error().kind, ErrorKind::Io);
        EXPECT_THAT(made.error().Text(), HasSubstr("cannot create folder \"" + path + "\""));
    }
}

TEST_F(StorageTest, ListFilesGivesSortedFilesWithoutFolders) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string dir = temp_ / "data/05";
    // Creates "05" and "sub" in one call. The files are then written out of order, so a listing in
    // creation order would fail the check below.
    ASSERT_EQ(TextOf(storage.CreateDirectory(dir + "/sub")), "");
    TempFolder::WriteFile(dir + "/b.mp4", "b");
    TempFolder::WriteFile(dir + "/BundleInfo.txt", "i");
    TempFolder::WriteFile(dir + "/a.mp4", "a");
    TempFolder::WriteFile(dir + "/sub/inner.txt", "not listed");

    // Sorting goes by byte value, not by alphabet: "B" (0x42) comes before "a" (0x61), which puts
    // BundleInfo.txt ahead of a.mp4. The results are full paths, and neither "sub" nor the file
    // inside it appears.
    EXPECT_THAT(storage.ListFiles(dir).value(),
                ElementsAre(dir + "/BundleInfo.txt", dir + "/a.mp4", dir + "/b.mp4"));
    // The slash at the end of the argument must not turn into a double slash in the listed paths.
    EXPECT_THAT(storage.ListFiles(dir + "/sub/").value(), ElementsAre(dir + "/sub/inner.txt"));
    EXPECT_THAT(storage.ListFiles(temp_ / "data").value(), IsEmpty());  // staging is a folder
}

TEST_F(StorageTest, ListFilesOfAMissingFolderFails) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string missing = temp_ / "data/11";
    const auto listed = storage.ListFiles(missing);
    ASSERT_FALSE(listed.ok());
    // A missing folder and a path that is not a folder give different kinds, NotFound here and Io
    // below, so a caller can treat absence as a normal case.
    EXPECT_EQ(listed.error().kind, ErrorKind::NotFound);
    EXPECT_THAT(listed.error().Text(), HasSubstr("cannot list folder \"" + missing + "\""));
    TempFolder::WriteFile(temp_ / "data/plain", "x");
    const auto plain = storage.ListFiles(temp_ / "data/plain");
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().kind, ErrorKind::Io);
}

TEST_F(StorageTest, WriteReplacesContentAndLeavesNoOtherFile) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string dir = temp_ / "data/02";
    const std::string target = dir + "/BundleInfo.txt";
    ASSERT_EQ(TextOf(storage.CreateDirectory(dir)), "");

    EXPECT_EQ(TextOf(storage.WriteAllText(target, "[VerSion]\nv=1\n[Files]\nf1=a.mp4\n")), "");
    EXPECT_EQ(storage.ReadAllText(target).value(), "[VerSion]\nv=1\n[Files]\nf1=a.mp4\n");
    // The second text is 5 bytes against 31 in the first, so an overwrite in place without
    // truncation would leave a visible tail.
    EXPECT_EQ(TextOf(storage.WriteAllText(target, "short")), "");
    EXPECT_EQ(storage.ReadAllText(target).value(), "short");

    EXPECT_THAT(storage.ListFiles(dir).value(), ElementsAre(target));
    // ListFiles skips folders, so it could not show a leftover folder. Entries reads the directory
    // itself and shows both files and folders.
    EXPECT_THAT(TempFolder::Entries(dir), ElementsAre("BundleInfo.txt"));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, WriteBytesRoundTripsBinaryAndEmptyContent) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string target = temp_ / "data/blob.bin";
    // Zero bytes would cut the content short if it were handled as a C string, and 0x0D 0x0A would
    // change under newline conversion. The leading zero makes such a cut lose everything.
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x0D, 0x0A, 0x00, 0x7F};
    EXPECT_EQ(TextOf(storage.WriteAllBytes(target, bytes)), "");
    EXPECT_EQ(storage.ReadAllBytes(target).value(), bytes);

    // Writing nothing must leave an existing file of length zero. It neither removes the target
    // nor keeps the old bytes.
    EXPECT_EQ(TextOf(storage.WriteAllBytes(target, {})), "");
    EXPECT_TRUE(storage.FileExists(target));
    EXPECT_THAT(storage.ReadAllBytes(target).value(), IsEmpty());
}

TEST_F(StorageTest, WriteIntoAMissingFolderFailsAndLeavesNothing) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    // Folder "07" is never created. A write does not make parent folders, so callers have to call
    // CreateDirectory first.
    const std::string target = temp_ / "data/07/PL_07_01_Chapter_01.mp4";
    const auto written = storage.WriteAllText(target, "video");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::NotFound);
    // The whole message is compared, so it must name the target and not the temporary file in
    // staging that the content passed through.
    EXPECT_EQ(written.error().Text(), "cannot write \"" + target + "\": No such file or directory");
    EXPECT_FALSE(storage.DirectoryExists(temp_ / "data/07"));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, WriteOverAFolderFailsAndKeepsTheFolder) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string dir = temp_ / "data/04";
    ASSERT_EQ(TextOf(storage.CreateDirectory(dir)), "");
    // A file cannot replace a folder, so the write fails at its target. The folder must survive,
    // and the content already prepared must not stay behind in staging.
    const auto written = storage.WriteAllText(dir, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::Io);
    EXPECT_THAT(written.error().Text(), HasSubstr("cannot write \"" + dir + "\""));
    EXPECT_TRUE(storage.DirectoryExists(dir));
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, ReadingAMissingFileOrAFolderFails) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string missing = temp_ / "data/none.txt";
    const auto none = storage.ReadAllText(missing);
    ASSERT_FALSE(none.ok());
    // Comparing whole Error values checks the kind and the text together.
    EXPECT_EQ(none.error(), (Error{ErrorKind::NotFound,
                                   "cannot read \"" + missing + "\": No such file or directory"}));
    const auto folder = storage.ReadAllBytes(temp_ / "data");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(),
              (Error{ErrorKind::Io, "cannot read \"" + temp_ / "data" + "\": Is a directory"}));
}

TEST_F(StorageTest, AReadWithALimitTakesFilesUpToItAndRefusesLongerOnes) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string path = temp_ / "data/limited.txt";
    struct Case {
        size_t size;
        uint64_t limit;
        bool read;
    };
    // The limit is inclusive: with a limit of 10, a file of 10 bytes is read and one of 11 is
    // refused. A limit of 0 means no limit, as the row with 200000 bytes shows. The large rows
    // repeat the boundary at a size where a read may take several steps.
    const Case cases[] = {
        {0, 10, true},     {10, 10, true},         {11, 10, false},
        {200000, 0, true}, {200000, 200000, true}, {200001, 200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        // WriteFile truncates, so the same path can serve every row, even when a smaller file
        // follows a larger one.
        TempFolder::WriteFile(path, std::string(c.size, 'a'));
        const auto text = storage.ReadAllText(path, c.limit);
        if (c.read) {
            // Stops the whole test on failure, not just this row, because the next line
            // dereferences the result.
            ASSERT_EQ(TextOf(text), "");
            EXPECT_EQ(text->size(), c.size);
        } else {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error().kind, ErrorKind::TooLarge);
            EXPECT_THAT(text.error().Text(), HasSubstr("longer than the limit of " +
                                                       std::to_string(c.limit) + " bytes"));
        }
    }
}

TEST_F(StorageTest, StagedFileIsCommittedIntoPlace) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string target = temp_ / "data/clip.mp4";
    TempFolder::WriteFile(target, "old");

    // NewStagingPath hands out a name and creates no file. The second call must give a different
    // name although nothing exists under the first, so uniqueness cannot depend on finding the
    // file on disk.
    const std::string staged = storage.NewStagingPath();
    EXPECT_EQ(std::filesystem::path(staged).parent_path().string(), StagingDir());
    EXPECT_FALSE(storage.FileExists(staged));
    EXPECT_NE(storage.NewStagingPath(), staged);

    // The caller fills the staged file itself. The commit then replaces the old target and
    // consumes the staged file.
    TempFolder::WriteFile(staged, "downloaded");
    EXPECT_EQ(TextOf(storage.CommitStaged(staged, target)), "");
    EXPECT_EQ(storage.ReadAllText(target).value(), "downloaded");
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, FailedCommitRemovesTheStagedFile) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string staged = storage.NewStagingPath();
    TempFolder::WriteFile(staged, "downloaded");
    const std::string missing = temp_ / "data/missing/clip.mp4";
    // A failed commit uses up the staged file too, so callers have nothing to clean up but also
    // cannot retry with the same file. The message has the same form as that of a failed write.
    EXPECT_EQ(TextOf(storage.CommitStaged(staged, missing)),
              "cannot write \"" + missing + "\": No such file or directory");
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());

    // A transfer that never created its file has nothing to commit.
    const std::string target = temp_ / "data/clip.mp4";
    // A missing source has its own wording, "cannot commit staged file", which tells it apart from
    // a target folder that is missing.
    EXPECT_EQ(TextOf(storage.CommitStaged(storage.NewStagingPath(), target)),
              "cannot commit staged file to \"" + target + "\": No such file or directory");
    EXPECT_FALSE(storage.FileExists(temp_ / "data/clip.mp4"));
}

TEST_F(StorageTest, MovedFilesReplaceTheirTargetAndRemovedOnesGo) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    // The source lies outside the staging folder, which CommitStaged would refuse. MoveFile
    // accepts it.
    const std::string from = temp_ / "data/03/.update/clip.mp4";
    const std::string target = temp_ / "data/03/clip.mp4";
    ASSERT_EQ(TextOf(storage.CreateDirectory(temp_ / "data/03/.update")), "");
    TempFolder::WriteFile(from, "new");
    TempFolder::WriteFile(target, "old");
    EXPECT_EQ(TextOf(storage.MoveFile(from, target)), "");
    EXPECT_EQ(storage.ReadAllText(target).value(), "new");
    EXPECT_FALSE(storage.FileExists(from));
    // Into a missing folder: an error naming it, and the source is gone.
    TempFolder::WriteFile(from, "newer");
    const std::string missing = temp_ / "data/missing/clip.mp4";
    // The move fails because the target folder is missing, yet the source is removed as well.
    // Callers must not count on getting the file back after an error.
    EXPECT_THAT(TextOf(storage.MoveFile(from, missing)), HasSubstr(missing));
    EXPECT_FALSE(storage.FileExists(from));

    EXPECT_EQ(TextOf(storage.RemoveFile(target)), "");
    EXPECT_FALSE(storage.FileExists(target));
    // Removing a file that is already gone succeeds, so the call can be repeated. A folder is
    // refused with an Io error instead.
    EXPECT_EQ(TextOf(storage.RemoveFile(target)), "");
    const auto folder = storage.RemoveFile(temp_ / "data/03");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, ErrorKind::Io);
    EXPECT_THAT(folder.error().Text(), HasSubstr("cannot remove \"" + temp_ / "data/03" + "\""));
}

TEST_F(StorageTest, DiscardRemovesStagedFilesAndToleratesMissingOnes) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string staged = storage.NewStagingPath();
    TempFolder::WriteFile(staged, "partial");
    storage.DiscardStaged(staged);
    // This path was handed out but never written, as when a transfer stops before its first byte.
    // Discarding it must not throw.
    storage.DiscardStaged(storage.NewStagingPath());
    EXPECT_THAT(TempFolder::Entries(StagingDir()), IsEmpty());
}

TEST_F(StorageTest, StagedOperationsRefusePathsOutsideStaging) {
    const auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string outside = temp_ / "data/keep.txt";
    TempFolder::WriteFile(outside, "kept");
    // A source outside staging is treated as a programming error and throws instead of returning
    // an Error. The read at the end of the test shows that the file survived this call too.
    EXPECT_THROW(storage.CommitStaged(outside, temp_ / "data/other.txt"), std::logic_error);

    auto sink = std::make_shared<MemoryLogSink>();
    // DiscardStaged has no result to check here, so its refusal is observed through the log. The
    // sink has to be removed again because the log outlives this test, while the shared pointer
    // keeps it readable afterwards.
    Log::Current().AddSink(sink);
    storage.DiscardStaged(outside);
    Log::Current().RemoveSink(sink);
    EXPECT_TRUE(sink->Contains(outside));
    EXPECT_EQ(storage.ReadAllText(outside).value(), "kept");
}

// The rename cannot cross filesystems; the write copies next to the target.
TEST_F(StorageTest, WriteAcrossFilesystemsStillReplacesInOneStep) {
    struct stat tmpStat, shmStat;
    // Comparing device numbers tells whether the two folders are on different filesystems. Without
    // that, a plain rename would work and the copying path would not run, so the test is skipped.
    if (::stat(temp_.path().c_str(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        tmpStat.st_dev == shmStat.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another filesystem than " << temp_.path();
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/dev/shm/pomlaro-staging-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string staging = pattern;
    // The fixture does not own this folder, so the destructor removes it, also when an ASSERT
    // returns early. It is declared before the storage and therefore runs after the storage is
    // gone.
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() { std::filesystem::remove_all(path); }
    } cleanup{staging};

    Paths paths = MakePaths();
    // CommitStaged checks that its source lies in staging, and that check has to hold for this
    // spelling as well.
    paths.stagingDir = staging + "/";  // spelt with a trailing slash
    const auto opened = OpenStorage(paths);
    ASSERT_TRUE(opened);
    Storage& storage = *opened;
    const std::string dir = temp_ / "data";
    const std::string target = dir + "/Pomlaro_MovieIntro1.mp4";
    TempFolder::WriteFile(target, "old");

    EXPECT_EQ(TextOf(storage.WriteAllText(target, "copied across")), "");
    EXPECT_EQ(storage.ReadAllText(target).value(), "copied across");

    const std::string staged = storage.NewStagingPath();
    TempFolder::WriteFile(staged, "streamed across");
    EXPECT_EQ(TextOf(storage.CommitStaged(staged, target)), "");
    EXPECT_EQ(storage.ReadAllText(target).value(), "streamed across");

    // Finding just the target shows that the copy made next to it is gone, and also that no
    // default ".staging" folder was created once stagingDir was set.
    EXPECT_THAT(TempFolder::Entries(dir), ElementsAre("Pomlaro_MovieIntro1.mp4"));
    EXPECT_THAT(TempFolder::Entries(staging), IsEmpty());

    // The copy cannot even be started in a missing folder. Both folders must look the same
    // afterwards as before.
    EXPECT_THAT(TextOf(storage.WriteAllText(dir + "/missing/x", "x")),
                HasSubstr("cannot write \"" + dir + "/missing/x\""));
    EXPECT_THAT(TempFolder::Entries(dir), ElementsAre("Pomlaro_MovieIntro1.mp4"));
    EXPECT_THAT(TempFolder::Entries(staging), IsEmpty());
}

TEST_F(StorageTest, AccessorFindsTheEngineService) {
    Engine engine(EngineConfig{});
    // The engine exists but has no storage service yet, so the accessor throws instead of
    // returning something unusable.
    EXPECT_THROW(storage(), std::logic_error);
    auto opened = OpenStorage(MakePaths());
    ASSERT_TRUE(opened);
    // Ownership moves to the engine, and the raw pointer stays valid while the engine holds the
    // service. Comparing addresses shows that the accessor returns that same object and not a
    // copy.
    Storage* added = engine.AddService(std::move(opened));
    EXPECT_EQ(&storage(), added);
}

}  // namespace
}  // namespace engine
