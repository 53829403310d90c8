#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class TextLineReader;
struct Error;
}  // namespace engine

namespace app {

// Reads text in sections of "key = value" records:
//
//   [VerSion]
//   ver = 3
//   [Files]
//   1 = PL_03_07_Chapter_01.mp4
//
// Lines are trimmed first. "[name]" opens a section; a line that starts
// with "[" but does not end with "]" is skipped. Any other line is a record:
// the key is the text before the first "=" (kept as it stands), the value
// the trimmed text up to a second "=". Records before the first section, or
// in a section with an empty name, are dropped.
//
// A record line without "=" (an empty line is one) and a section name met
// twice throw FormatError. A missing file gives no sections. An input/output
// error is logged as "Error : ..." and ends the reading; what was read before
// it stays.
class TextFileReader {
  public:
    struct TFRData {
        std::string Key;
        std::string Value;
    };

    class FormatError : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    explicit TextFileReader(const std::string& Path);

    // Reads `text` as the contents of a file named `name`, as the file
    // reader would; for readers of text already in memory.
    static TextFileReader FromText(std::string_view text, const std::string& name);

    // Section name to its records, in file order.
    std::map<std::string, std::vector<TFRData>> ReturnData;
    // The section being read; after reading, the last one.
    std::string Key;

    // True when an input/output error cut the reading short.
    bool ioFailed() const { return ioFailed_; }

    // The trimming used for lines and values: ASCII and Unicode white space.
    static std::string Trim(const std::string& text);

  private:
    TextFileReader() = default;
    // Stops at a read error, which the reader then holds.
    void Read(engine::TextLineReader& reader, const std::string& path);
    void IoFailed(const engine::Error& error);
    void CloseSection(std::vector<TFRData>& records, const std::string& path);

    bool ioFailed_ = false;
};

}  // namespace app
