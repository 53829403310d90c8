/*
 * Checks the reader of sectioned text files, in which "[name]" lines open sections and "key=value"
 * lines fill them. Most tests write bytes to a file in a fresh directory, read it and flatten
 * ReturnData into plain maps for comparison; many run the same text through FromText too, so both
 * ways in must agree. Malformed text throws FormatError, while a missing file or a failed read
 * ends normally, and a memory sink shows what was logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Script/TextFileReader.h"
#include "engine/core/Log.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::pair<std::string, std::string>>;
using Sections = std::map<std::string, Records>;

class TextFileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/')
            pattern += '/';
        // mkdtemp replaces the six X in place, so the pattern must end with them and be writable;
        // afterwards it holds the path of the new directory.
        pattern += "pomlaro-tfr-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        sink_ = std::make_shared<engine::MemoryLogSink>();
        engine::Log::Current().AddSink(sink_);
    }
    void TearDown() override {
        // The log is not the fixture's own, so a sink left on it could go on gathering lines after
        // this test.
        engine::Log::Current().RemoveSink(sink_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& bytes) {
        const std::string path = dir_ + "/BundleInfo.txt";
        // Binary mode keeps the CR, NUL and mark bytes as given, and trunc lets a loop write each
        // case over the one before. The stream closes on return, so a reader opened on the path
        // finds all the bytes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return path;
    }

    static Sections Flatten(const TextFileReader& r) {
        Sections out;
        for (const auto& [name, records] : r.ReturnData) {
            // Indexing creates the entry even when there are no records, so an empty section still
            // shows in the comparison.
            Records& list = out[name];
            for (const auto& d : records)
                list.emplace_back(d.Key, d.Value);
        }
        return out;
    }

    std::string dir_;
    std::shared_ptr<engine::MemoryLogSink> sink_;
};

struct ReadCase {
    const char* name;
    std::string text;
    Sections sections;
};

TEST_F(TextFileReaderTest, ReadsSectionsAndRecords) {
    // Records are compared in order, sections by name. A line is trimmed as a whole and its value
    // once more, but not the key: "  k =  v" gives the key "k " with its last space, which a
    // lookup must include. The UTF-16 text holds NUL bytes, so its length is given: 2 for the mark
    // and 2 for each of 8 characters make 18.
    const ReadCase cases[] = {
        {"an info file",
         "[VerSion]\nver=3\n[Files]\n1=a.mp4\n2=b.mp4\n",
         {{"VerSion", {{"ver", "3"}}}, {"Files", {{"1", "a.mp4"}, {"2", "b.mp4"}}}}},
        {"CR and CRLF line ends", "[A]\r\nk=v\rl=w\r\n", {{"A", {{"k", "v"}, {"l", "w"}}}}},
        {"outer white space of a value goes, the key keeps its space",
         "[A]\n  k =  \t v w \t \n",
         {{"A", {{"k ", "v w"}}}}},
        {"two \"=\" keep only the text between them", "[A]\nk=v=dropped\n", {{"A", {{"k", "v"}}}}},
        {"an empty value", "[A]\nk=\n", {{"A", {{"k", ""}}}}},
        {"a header keeps its inner spaces", "[ Files ]\n1=a\n", {{" Files ", {{"1", "a"}}}}},
        {"a header line is trimmed first", "  [Files]  \n1=a\n", {{"Files", {{"1", "a"}}}}},
        {"a header without \"]\" is skipped",
         "[A]\nk=v\n[B\nl=w\n",
         {{"A", {{"k", "v"}, {"l", "w"}}}}},
        {"records before the first header are dropped", "k=v\nl=w\n", {}},
        {"records before a header are dropped, the section stays",
         "k=v\n[A]\nl=w\n",
         {{"A", {{"l", "w"}}}}},
        {"an empty section name drops its records", "[]\nk=v\n[A]\nl=w\n", {{"A", {{"l", "w"}}}}},
        {"a section without records", "[Files]\n", {{"Files", {}}}},
        {"names are case-sensitive", "[Files]\n[files]\n", {{"Files", {}}, {"files", {}}}},
        {"a UTF-8 mark and Korean text",
         "\xEF\xBB\xBF[Files]\n파일 = 영상.mp4\n",
         {{"Files", {{"파일 ", "영상.mp4"}}}}},
        {"no-break spaces are white space", "[A]\nk=\xC2\xA0v\xC2\xA0\n", {{"A", {{"k", "v"}}}}},
        {"a UTF-16 mark selects UTF-16",
         std::string("\xFF\xFE[\0A\0]\0\n\0k\0=\0v\0\n\0", 18),
         {{"A", {{"k", "v"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFileReader reader(Write(c.text));
        EXPECT_EQ(Flatten(reader), c.sections);
        EXPECT_FALSE(reader.ioFailed());
        // The same text from memory reads the same.
        EXPECT_EQ(Flatten(TextFileReader::FromText(c.text, "BundleInfo.txt")), c.sections);
    }
}

TEST_F(TextFileReaderTest, KeyNamesTheLastSection) {
    TextFileReader reader(Write("[VerSion]\nv=1\n[Files]\n1=a\n"));
    // Key moves on with each header, and without any header it stays empty.
    EXPECT_EQ(reader.Key, "Files");
    TextFileReader none(Write("k=v\n"));
    EXPECT_EQ(none.Key, "");
}

TEST_F(TextFileReaderTest, RejectsRecordLinesWithoutEqualsAndRepeatedSections) {
    // A line without "=" is refused even before the first header, where a proper record would only
    // be dropped. The line end that closes the text does not count as an empty line.
    const std::pair<const char*, std::string> cases[] = {
        {"an empty line among records", "[Files]\n1=a\n\n2=b\n"},
        {"a line of blanks", "[Files]\n1=a\n   \n"},
        {"a word without \"=\"", "[VerSion]\nthree\n"},
        {"an empty line before the first header", "\n[Files]\n1=a\n"},
        {"a repeated section", "[Files]\n1=a\n[VerSion]\nv=1\n[Files]\n2=b\n"},
        {"a repeated section right after itself", "[Files]\n[Files]\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(TextFileReader reader(Write(text)), TextFileReader::FormatError);
        EXPECT_THROW(TextFileReader::FromText(text, "BundleInfo.txt"),
                     TextFileReader::FormatError);
    }
}

TEST_F(TextFileReaderTest, TheRefusedLineIsCutInTheMessage) {
    const std::string word(5000, 'w');
    const std::string cut = std::string(engine::kLogValueLimit, 'w') + "... (5000 bytes in all)";
    for (const auto& [text, expected] :
         {std::pair{"[VerSion]\n" + word + "\n", ":2: a record line needs \"=\": " + cut},
          std::pair{"[" + word + "]\n[" + word + "]\n",
                    ": the section \"" + cut + "\" occurs twice"}}) {
        try {
            TextFileReader reader(Write(text));
            ADD_FAILURE() << "no error for " << expected;
        } catch (const TextFileReader::FormatError& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.ends_with(expected)) << what.substr(0, 400);
        }
    }
}

TEST_F(TextFileReaderTest, MissingFileGivesNothingAndLogsNothing) {
    // The second path is the directory itself: it exists, but it is treated like an absent file.
    for (const std::string& path : {dir_ + "/absent.txt", dir_}) {
        TextFileReader reader(path);
        EXPECT_TRUE(reader.ReturnData.empty());
        EXPECT_FALSE(reader.ioFailed());
    }
    EXPECT_TRUE(sink_->Lines().empty());
}

TEST_F(TextFileReaderTest, InputOutputErrorIsLoggedAndEndsNormally) {
    // A regular file whose first read fails with EIO, for any user.
    const std::string path = "/proc/self/mem";
    std::unique_ptr<TextFileReader> reader;
    // A failed read must not throw. ReturnData is empty here just as for a missing file, so
    // ioFailed() is what tells the two apart.
    ASSERT_NO_THROW(reader = std::make_unique<TextFileReader>(path));
    EXPECT_TRUE(reader->ReturnData.empty());
    EXPECT_TRUE(reader->ioFailed());
    const auto lines = sink_->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].text, ::testing::StartsWith("Error : "));
    EXPECT_THAT(lines[0].text, ::testing::HasSubstr(path));
}

TEST(TextFileReaderTrimTest, TrimsAsciiAndUnicodeSpaceOnly) {
    EXPECT_EQ(TextFileReader::Trim(" \t\r\n a b \v\f"), "a b");
    // The spaces U+3000 in front and U+2003 behind take three bytes each in UTF-8 and must go
    // whole.
    EXPECT_EQ(TextFileReader::Trim("\xE3\x80\x80"
                                   "단원\xE2\x80\x83"),
              "단원");
    EXPECT_EQ(TextFileReader::Trim("\xC2\xA0"), "");
    // A lone 0xC2 is the first byte of a no-break space but no character by itself, so it stays.
    EXPECT_EQ(TextFileReader::Trim("x\xC2"), "x\xC2");
    EXPECT_EQ(TextFileReader::Trim(""), "");
}

}  // namespace
}  // namespace app
