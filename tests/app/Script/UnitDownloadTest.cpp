// The parts of a unit's download that need no screen: checking an info file,
// building the remote locations, and telling a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Script/TextFileReader.h"
#include "app/Script/UnitDownload.h"
#include "engine/core/Log.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using download::Failure;

// Runs each check through a real file in a directory made for the test, so the parsing rules of
// TextFileReader apply before those of CheckInfoFile.
class InfoFileCheckTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = engine::test::MakeTempDir("pomlaro-info"); }
    void TearDown() override { fs::remove_all(dir_); }

    // The file's text read as the download reads it, then checked.
    std::optional<download::BundleContents> Check(const std::string& text, std::string* why) {
        const std::string path = dir_ + "/BundleInfo.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it.
        std::ofstream(path, std::ios::binary) << text;
        TextFileReader reader(path);
        return download::CheckInfoFile(reader, why);
    }
    std::string dir_;
};

TEST_F(InfoFileCheckTest, GivesTheVersionAndTheFilesInOrder) {
    std::string why;
    const auto contents =
        Check("[VerSion]\nver = 5\nold = 4\n[Files]\n1 = b.mp4\n2 = a b#1.mp4\n0=영상.mp4\n", &why);
    ASSERT_TRUE(contents.has_value()) << why;
    // The record "ver = 5" gives the version and "old = 4" is passed over. The files keep the
    // order of their lines, not of their keys: the one with key 0 comes last.
    EXPECT_EQ(contents->version, 5);
    EXPECT_EQ(contents->files, (std::vector<std::string>{"b.mp4", "a b#1.mp4", "영상.mp4"}));
}

TEST_F(InfoFileCheckTest, GivesTheDigestsOfTheListedFiles) {
    const std::string a(64, 'a');
    // Six letters and 58 zeros make 64 digits. Upper case is accepted, and the result holds the
    // digest in lower case.
    const std::string upper = "ABCDEF" + std::string(58, '0');
    std::string why;
    const auto contents = Check(
        "[VerSion]\nver = 2\n[Files]\n1 = a.mp4\n2 = b.mp4\n3 = c.mp4\n"
        "[Sha256]\na.mp4 = " +
            a + "\nb.mp4=" + upper + "\nnot-listed.mp4 = zz\n",
        &why);
    ASSERT_TRUE(contents.has_value()) << why;
    EXPECT_EQ(contents->files, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    // A digest is optional: c.mp4 has none and gets no entry. The record for not-listed.mp4 is
    // left out, and its value "zz", which is no digest, does not make the check fail.
    EXPECT_EQ(contents->sha256, (std::map<std::string, std::string>{
                                    {"a.mp4", a}, {"b.mp4", "abcdef" + std::string(58, '0')}}));

    // Dropping the first character leaves 63 digits, one too few, and for a listed file that
    // refuses the whole info file.
    EXPECT_FALSE(
        Check("[VerSion]\nver=1\n[Files]\n1=a.mp4\n[Sha256]\na.mp4 = " + a.substr(1) + "\n", &why));
    EXPECT_EQ(why, "its SHA-256 of \"a.mp4\" is not 64 hex digits");
}

// A value far longer than a log line shows of it, and what it shows.
const std::string kLong(5000, 'v');
const std::string kLongCut = std::string(engine::kLogValueLimit, 'v') + "... (5000 bytes in all)";

TEST_F(InfoFileCheckTest, MalformedFilesSayWhy) {
    // Where several things are wrong, the order of the checks decides the message: the empty text
    // lacks both sections and is reported for "VerSion". "[ Files ]" counts as another name
    // because a header keeps its inner blanks. In the long file name, 4998 letters and "/a" make
    // 5000 bytes again, so kLongCut fits there too.
    const std::pair<std::string, std::string> cases[] = {
        {"[VerSion]\nver=1\n", "it has no \"Files\" section"},
        {"[VerSion]\nver=1\n[Files]\n", "its \"Files\" section lists no file"},
        {"[Files]\n1=a.mp4\n[VerSion]\n", "it has no \"VerSion\" record"},
        {"[Files]\n1=a.mp4\n", "it has no \"VerSion\" record"},
        {"[VerSion]\nver=1.5\n[Files]\n1=a.mp4\n", "its version \"1.5\" is not a whole number"},
        {"[VerSion]\nver=\n[Files]\n1=a.mp4\n", "its version \"\" is not a whole number"},
        {"[VerSion]\nver=1\n[ Files ]\n1=a.mp4\n", "it has no \"Files\" section"},
        {"[VerSion]\nver=1\n[Files]\n1=a.mp4\n2=b.mp4\n3=a.mp4\n", "it lists \"a.mp4\" twice"},
        {"[VerSion]\nver=1\n[Files]\n1=sub/a.mp4\n",
         "it names \"sub/a.mp4\", which is not a plain file name"},
        {"[VerSion]\nver=1\n[Files]\n1=a.mp4\n2=..\n",
         "it names \"..\", which is not a plain file name"},
        {"[VerSion]\nver=1\n[Files]\n1=\n", "it names \"\", which is not a plain file name"},
        {"", "it has no \"VerSion\" record"},
        // Values go into the log: long ones are cut.
        {"[VerSion]\nver=" + kLong + "\n[Files]\n1=a.mp4\n",
         "its version \"" + kLongCut + "\" is not a whole number"},
        {"[VerSion]\nver=1\n[Files]\n1=" + kLong.substr(2) + "/a\n",
         "it names \"" + kLongCut + "\", which is not a plain file name"},
        {"[VerSion]\nver=1\n[Files]\n1=" + kLong + "\n2=" + kLong + "\n",
         "it lists \"" + kLongCut + "\" twice"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_FALSE(Check(text, &why).has_value());
        EXPECT_EQ(why, expected);
    }
}

TEST(UnitDownloadNamesTest, PlainFileNames) {
    // Two dots are refused only when they are the whole name or lead a path: "..a" and "a.." are
    // ordinary names. A slash of either kind is refused, which keeps a name within one folder.
    for (const char* ok :
         {"PL_03_07_Chapter_01.mp4", "a", "..a", "a..", "영상.mp4", "a b#1?.mp4"}) {
        EXPECT_TRUE(download::IsPlainFileName(ok)) << ok;
    }
    for (std::string bad : {"", ".", "..", "../x", "a/b", "/abs", "a\\b", "dir/"}) {
        EXPECT_FALSE(download::IsPlainFileName(bad)) << bad;
    }
    // The explicit length keeps the NUL inside the string; without it the string would end after
    // "a" and be accepted.
    EXPECT_FALSE(download::IsPlainFileName(std::string("a\0b", 3)));
}

TEST(UnitDownloadNamesTest, EachAddedSegmentIsPercentEncoded) {
    // Letters, digits and "-._~" stay as they are; the other bytes become "%" and two upper-case
    // hex digits. This goes byte by byte, so a Korean syllable of three UTF-8 bytes turns into
    // nine characters. A "%" is encoded as well: "%41" becomes "%2541", so a name is never taken
    // as encoded already.
    const std::pair<std::string, std::string> cases[] = {
        {"PL_03_07_Chapter_01.mp4", "PL_03_07_Chapter_01.mp4"},
        {"Az09-._~", "Az09-._~"},
        {"a b#1.mp4", "a%20b%231.mp4"},
        {"what?.mp4", "what%3F.mp4"},
        {"100%.mp4", "100%25.mp4"},
        {"%41.mp4", "%2541.mp4"},
        {"a+b&c=d;e,f'g!h(i)j*k$l@m:n.mp4",
         "a%2Bb%26c%3Dd%3Be%2Cf%27g%21h%28i%29j%2Ak%24l%40m%3An.mp4"},
        {"영상.mp4", "%EC%98%81%EC%83%81.mp4"},
        {std::string("\x01\x7F\xFF", 3), "%01%7F%FF"},
        {"", ""},
    };
    for (const auto& [name, encoded] : cases)
        EXPECT_EQ(download::EncodePathSegment(name), encoded) << name;
}

TEST(UnitDownloadNamesTest, LocationsJoinTheRecordAndTheEncodedName) {
    BookRecord record{{"BookNum", "7"},
                      {"Url", "http://host:8080/content"},
                      {"Path", "/units/07/"},
                      {"use", "true"}};
    const auto base = download::ContentBase(record);
    // The test has to stop here on nullopt, because the lines below read *base.
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(*base, "http://host:8080/content/units/07/");
    // The unit number without leading zeros, as the host names it.
    EXPECT_EQ(download::InfoFileName(7), "AssetBundleInfo_7.txt");
    EXPECT_EQ(download::InfoFileName(11), "AssetBundleInfo_11.txt");
    EXPECT_EQ(download::InfoFileUrl(*base, 7),
              "http://host:8080/content/units/07/AssetBundleInfo_7.txt");
    // Only the name is encoded. The base goes in unchanged, so its slashes and the colon before
    // the port survive.
    EXPECT_EQ(download::ContentFileUrl(*base, "a b#1.mp4"),
              "http://host:8080/content/units/07/a%20b%231.mp4");
    // The parts are joined as they stand: no separator is added or taken away.
    EXPECT_EQ(download::ContentFileUrl("http://h/x", "f.mp4"), "http://h/xf.mp4");

    // This record has the key "Path" without a value, while noUrl lacks its key altogether; in
    // both cases there is no base.
    BookRecord noPath{{"Url", "http://h"}, {"Path", std::nullopt}};
    EXPECT_FALSE(download::ContentBase(noPath).has_value());
    BookRecord noUrl{{"Path", "/p/"}};
    EXPECT_FALSE(download::ContentBase(noUrl).has_value());
}

// Builds a failure of the third of three files in unit 7. Only the cause, the request failure and
// the status vary, so the expected texts can share one beginning; the defaults serve causes that
// involve no request.
Failure At(Failure::Cause cause, engine::HttpFailure http = engine::HttpFailure::None,
           long status = 0) {
    Failure f;
    f.cause = cause;
    f.unit = 7;
    f.file = "PL_03_07_Chapter_03.mp4";
    f.place = 3;
    f.count = 3;
    f.http = http;
    f.status = status;
    f.detail = "why";
    return f;
}

TEST(UnitDownloadFailureTest, SaysWhichFileAndWhy) {
    using Cause = Failure::Cause;
    using engine::HttpFailure;
    const std::string file = "unit 7, file 3 of 3 \"PL_03_07_Chapter_03.mp4\": ";
    // A local write error or a full device reads the same whether the cause says so itself or is
    // Transfer with the reason in http. The detail "why" follows in brackets, except for a stop by
    // the user, which leaves it out.
    const std::pair<Failure, std::string> cases[] = {
        {At(Cause::Transfer, HttpFailure::Status, 404),
         file + "the content host answered HTTP 404, not the file (why)"},
        {At(Cause::Transfer, HttpFailure::Transfer),
         file + "the transfer failed on the network (why)"},
        {At(Cause::Transfer, HttpFailure::Released),
         file + "the transfer was let go before it finished (why)"},
        {At(Cause::Transfer, HttpFailure::Refused), file + "the transfer was refused (why)"},
        {At(Cause::LocalFile), file + "it could not be stored in the unit folder (why)"},
        {At(Cause::Transfer, HttpFailure::LocalFile),
         file + "it could not be stored in the unit folder (why)"},
        {At(Cause::Store), file + "the unit's state could not be saved (why)"},
        {At(Cause::Stopped), file + "stopped by the user"},
        {At(Cause::NoSpace), file + "the device has too little free space for it (why)"},
        {At(Cause::Transfer, HttpFailure::NoSpace),
         file + "the device has too little free space for it (why)"},
    };
    for (const auto& [failure, text] : cases)
        EXPECT_EQ(download::Describe(failure), text);

    // A malformed info file is not one of the numbered files: place is 0, the text says "the info
    // file" instead of "file 3 of 3", and the detail follows a colon rather than standing in
    // brackets.
    Failure info = At(Cause::BadInfo);
    info.file = "AssetBundleInfo_7.txt";
    info.place = 0;
    info.detail = "its \"Files\" section lists no file";
    EXPECT_EQ(download::Describe(info),
              "unit 7, the info file \"AssetBundleInfo_7.txt\": the info file is malformed: its "
              "\"Files\" section lists no file");
    // With the file name cleared, the text names the unit alone, although place and count are
    // still 3.
    Failure none = At(Cause::NoRecord);
    none.file.clear();
    EXPECT_EQ(download::Describe(none), "unit 7: the unit list gives no location for it (why)");
    Failure longName = At(Cause::Stopped);
    // The name is cut like other long values, so a description stays short enough for the log.
    longName.file = kLong;
    EXPECT_EQ(download::Describe(longName),
              "unit 7, file 3 of 3 \"" + kLongCut + "\": stopped by the user");
}

TEST(UnitDownloadFailureTest, AFullDiskIsAFailureOfItsOwnKind) {
    using Cause = Failure::Cause;
    using engine::HttpFailure;
    // The two local failures get causes of their own. The other four remain Transfer, and the
    // finer reason has to be read from http.
    const std::pair<HttpFailure, Cause> cases[] = {
        {HttpFailure::NoSpace, Cause::NoSpace},  {HttpFailure::LocalFile, Cause::LocalFile},
        {HttpFailure::Status, Cause::Transfer},  {HttpFailure::Transfer, Cause::Transfer},
        {HttpFailure::Refused, Cause::Transfer}, {HttpFailure::Released, Cause::Transfer},
    };
    for (const auto& [http, cause] : cases)
        EXPECT_EQ(download::CauseOfRequestFailure(http), cause) << static_cast<int>(http);
}

// The overlay tells a person what happened: a stop, no connection, files the
// host has not got, a full device, or anything else.
TEST(UnitDownloadFailureTest, EachFailureHasTheKindThatThePersonIsTold) {
    using Cause = Failure::Cause;
    using Kind = download::FailureKind;
    using engine::HttpFailure;
    // Takes the failure by value and returns the changed copy. The detail carries the system's
    // text for a full disk, which KindOf has to recognise even where the cause or the request
    // failure says only LocalFile.
    auto full = [](Failure f) {
        f.detail = "cannot write: No space left on device";
        return f;
    };
    // For a host's answer the status decides: 403 and 404 count as not on the host, 503 as Other.
    // A LocalFile failure is Other with the plain detail "why" and becomes NoSpace through the
    // detail that full() sets.
    const std::pair<Failure, Kind> cases[] = {
        {At(Cause::Stopped), Kind::Stopped},
        {At(Cause::Transfer, HttpFailure::Transfer), Kind::NoConnection},
        {At(Cause::Transfer, HttpFailure::Status, 404), Kind::NotOnHost},
        {At(Cause::Transfer, HttpFailure::Status, 403), Kind::NotOnHost},
        {At(Cause::NoRecord), Kind::NotOnHost},
        {At(Cause::Transfer, HttpFailure::Status, 503), Kind::Other},
        {At(Cause::NoSpace), Kind::NoSpace},
        {full(At(Cause::LocalFile)), Kind::NoSpace},
        {full(At(Cause::Transfer, HttpFailure::LocalFile)), Kind::NoSpace},
        {At(Cause::LocalFile), Kind::Other},
        {At(Cause::BadInfo), Kind::Other},
        {At(Cause::Transfer, HttpFailure::Refused), Kind::Other},
        {At(Cause::Transfer, HttpFailure::NoSpace), Kind::NoSpace},
    };
    for (const auto& [failure, kind] : cases)
        EXPECT_EQ(download::KindOf(failure), kind) << download::Describe(failure);
    // Each kind says something of its own.
    std::set<std::string> messages;
    // The set drops equal texts, so five entries show that no two kinds share a message. A kind
    // added later has to go into this list, and the count has to grow with it.
    for (Kind k : {Kind::Stopped, Kind::NoConnection, Kind::NotOnHost, Kind::NoSpace, Kind::Other})
        messages.insert(download::FailureMessage(k));
    EXPECT_EQ(messages.size(), 5u);
}

}  // namespace
}  // namespace app
