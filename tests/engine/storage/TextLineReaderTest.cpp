/*
 * Checks that TextLineReader splits text into the right lines and decodes it to UTF-8, whatever
 * the line breaks, byte order mark or position of the read boundaries. Tables of raw bytes go
 * through two routes, a file on disk and a buffer in memory, and both must give the same lines.
 * The ReadAll helpers drain a reader and also check that it ended without an error, since ReadLine
 * returns false both at the end and on failure. The last tests cover files that cannot be opened
 * or read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/storage/TextLineReader.h"
#include "tests/engine/storage/TempFolder.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using testing_support::TempFolder;

// UTF-16 code units as little- or big-endian bytes.
std::string Utf16(std::u16string_view units, bool littleEndian) {
    std::string bytes;
    for (char16_t u : units) {
        // Splits the unit by value, so the result does not depend on the byte order of the
        // machine. For 0xAC00, low is 0x00 and high is 0xAC, which gives 00 AC in little-endian
        // and AC 00 in big-endian order.
        char low = static_cast<char>(u & 0xFF);
        char high = static_cast<char>(u >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

// The marks are added to the test data by hand, because Utf16 writes just the units it is given.
const std::string kBomUtf8 = "\xEF\xBB\xBF";
const std::string kBomUtf16Le = "\xFF\xFE";
const std::string kBomUtf16Be = "\xFE\xFF";

// Takes the reader by value and uses it up, so callers with an opened reader move it in.
std::vector<std::string> ReadAll(TextLineReader reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(line);
    EXPECT_FALSE(reader.ReadLine(line)) << "the end stays the end";
    // A false result from ReadLine does not say whether the text ended or a read failed, so the
    // error is checked separately. The message is evaluated only when the check fails, which is
    // when there is an error to dereference.
    EXPECT_FALSE(reader.error()) << reader.error()->Text();
    return lines;
}

std::vector<std::string> ReadAll(const std::string& path) {
    Result<TextLineReader> reader = TextLineReader::Open(path);
    if (!reader) {
        // ASSERT macros need a function that returns void, so the failure is recorded with
        // ADD_FAILURE and an empty list is returned.
        ADD_FAILURE() << reader.error().Text();
        return {};
    }
    return ReadAll(std::move(reader).value());
}

// The same bytes in memory give the same lines as in the file.
std::vector<std::string> ReadAllFromMemory(const std::string& bytes) {
    return ReadAll(TextLineReader::FromMemory(bytes, "memory.txt"));
}

struct LineCase {
    const char* name;
    // A std::string and not a C string, because the UTF-16 rows contain zero bytes that would end
    // a C string early.
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(TextLineReaderTest, SplitsLinesAndDecodesByByteOrderMark) {
    // A break ends a line and does not start another, so "\r\n" gives one empty line and an empty
    // file gives none. In "a\r\r\nb" the first CR is a break and CR LF is the second, hence the
    // empty line between. Two bytes of a mark are plain text. Unpaired surrogates and an odd last
    // byte become U+FFFD (EF BF BD). The expected text "a...b" is split into two literals so that
    // the hex escape does not take in the "b".
    const LineCase cases[] = {
        {"LF", "[VerSion]\nv=3\n", {"[VerSion]", "v=3"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"CRLF", "a\r\nb\r\n", {"a", "b"}},
        {"mixed", "a\nb\r\nc\rd\n", {"a", "b", "c", "d"}},
        {"no final break", "a\nlast", {"a", "last"}},
        {"empty file", "", {}},
        {"lone CRLF", "\r\n", {""}},
        {"lone CR", "\r", {""}},
        {"CR CR LF is two breaks", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"empty line in the middle", "a\n\nb\n", {"a", "", "b"}},
        {"UTF-8 without a mark", "학습\n단원", {"학습", "단원"}},
        {"UTF-8 mark is skipped", kBomUtf8 + "[Files]\r\n파일=a.mp4", {"[Files]", "파일=a.mp4"}},
        {"UTF-8 mark alone", kBomUtf8, {}},
        {"shorter than a mark", "\xEF\xBB", {"\xEF\xBB"}},
        {"UTF-16LE", kBomUtf16Le + Utf16(u"가나\r\nb\rc", true), {"가나", "b", "c"}},
        {"UTF-16BE", kBomUtf16Be + Utf16(u"가나\nb\r\n", false), {"가나", "b"}},
        {"UTF-16 surrogate pair",
         kBomUtf16Le + Utf16(u"a\U0001F600b", true),
         {"a\xF0\x9F\x98\x80"
          "b"}},
        {"UTF-16 unpaired surrogates",
         kBomUtf16Le + Utf16(u"\xD800x\xDC00", true),
         {"\xEF\xBF\xBDx\xEF\xBF\xBD"}},
        {"UTF-16 odd last byte",
         kBomUtf16Be + Utf16(u"ab", false) + std::string(1, '\0'),
         {"ab\xEF\xBF\xBD"}},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / "case.txt";
        TempFolder::WriteFile(path, c.bytes);
        EXPECT_EQ(ReadAll(path), c.lines);
        EXPECT_EQ(ReadAllFromMemory(c.bytes), c.lines);
    }
}

// Break pairs and surrogate pairs split across two reads of the file.
TEST(TextLineReaderTest, JoinsWhatAReadBoundarySplits) {
    constexpr size_t kChunk = TextLineReader::kReadChunk;
    // The filler leaves one byte free in the first chunk, so a "\n" after the "\r" arrives with
    // the next read. The reader has to remember the CR and drop that "\n", but must keep an
    // ordinary character in the same place.
    const std::string filler8(kChunk - 1, 'x');           // "\r" is the chunk's last byte
    // With a chunk of 16 bytes this would be 6 units, or 12 bytes. Together with the mark that
    // makes 14, so the next unit, a CR or the first half of a surrogate pair, fills the last two
    // bytes and its partner falls into the next chunk.
    const std::u16string filler16(kChunk / 2 - 2, u'y');  // after the two mark bytes
    const LineCase cases[] = {
        {"UTF-8 CRLF", filler8 + "\r\nnext", {filler8, "next"}},
        {"UTF-8 CR then text", filler8 + "\rnext", {filler8, "next"}},
        {"UTF-16 CRLF",
         kBomUtf16Le + Utf16(filler16 + u"\r\nnext", true),
         {std::string(filler16.size(), 'y'), "next"}},
        {"UTF-16 surrogate pair",
         kBomUtf16Le + Utf16(filler16 + u"\U0001F600", true),
         {std::string(filler16.size(), 'y') + "\xF0\x9F\x98\x80"}},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / "boundary.txt";
        TempFolder::WriteFile(path, c.bytes);
        EXPECT_EQ(ReadAll(path), c.lines);
        EXPECT_EQ(ReadAllFromMemory(c.bytes), c.lines);
    }
}

TEST(TextLineReaderTest, ReadsAFileOfManyChunks) {
    std::string bytes;
    std::vector<std::string> expected;
    const char* breaks[] = {"\n", "\r\n", "\r"};
    for (int i = 0; i < 60000; ++i) {
        expected.push_back("line " + std::to_string(i) + std::string(i % 7, '='));
        bytes += expected.back() + breaks[i % 3];
    }
    // Guards the purpose of the test: if the chunk size grew too far, this would fail instead of
    // quietly covering fewer boundaries.
    ASSERT_GT(bytes.size(), 8 * TextLineReader::kReadChunk);
    TempFolder temp;
    TempFolder::WriteFile(temp / "long.txt", bytes);
    EXPECT_EQ(ReadAll(temp / "long.txt"), expected);
    EXPECT_EQ(ReadAllFromMemory(bytes), expected);
}

TEST(TextLineReaderTest, OpeningAMissingFileOrAFolderFails) {
    TempFolder temp;
    const std::string missing = temp / "BundleInfo.txt";
    const auto none = TextLineReader::Open(missing);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), (Error{ErrorKind::NotFound,
                                   "cannot open \"" + missing + "\": No such file or directory"}));
    // The folder must be refused at Open and not at the first ReadLine, so the message says
    // "cannot open".
    const auto folder = TextLineReader::Open(temp.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(),
              (Error{ErrorKind::Io, "cannot open \"" + temp.path() + "\": Is a directory"}));
}

TEST(TextLineReaderTest, AFailedReadEndsTheLinesAndSaysWhy) {
    // A regular file whose first read fails with EIO, for any user.
    const std::string path = "/proc/self/mem";
    Result<TextLineReader> reader = TextLineReader::Open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().Text();
    // Starts with text in it to show that a failed read clears the line and leaves no old content
    // that could pass for a result.
    std::string line = "before";
    EXPECT_FALSE(reader->ReadLine(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(reader->error());
    // Opening succeeded, so the message says "cannot read". The assertion above has to come first
    // because the error is dereferenced here.
    EXPECT_EQ(*reader->error(),
              (Error{ErrorKind::Io, "cannot read \"" + path + "\": Input/output error"}));
    EXPECT_FALSE(reader->ReadLine(line)) << "a failed reader stays failed";
}

}  // namespace
}  // namespace engine
