// Makes the broken media files of the video tests from good ones:
//   MakeFixture truncate IN OUT PERCENT   the first PERCENT % of IN
//   MakeFixture garbage OUT BYTES SEED    pseudo-random bytes
//   MakeFixture patch IN OUT FROM TO      IN with every FROM replaced by TO (same length)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

namespace {

// An empty file is a success with empty data; a file that cannot be opened leaves `out` untouched.
bool ReadAll(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool WriteAll(const char* path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int Fail(const std::string& why) {
    std::cerr << "MakeFixture: " << why << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Without arguments the mode is empty and control falls through to the usage message, as it
    // does for a known mode with the wrong argument count.
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string data;
    if (mode == "truncate" && argc == 5) {
        if (!ReadAll(argv[2], data))
            return Fail(std::string("cannot read ") + argv[2]);
        // Multiplying before dividing keeps the precision: 1050 bytes at 33 % give 34650 / 100 =
        // 346, where dividing first would give 330.
        data.resize(data.size() * static_cast<size_t>(std::atoi(argv[4])) / 100);
        return WriteAll(argv[3], data) ? 0 : Fail(std::string("cannot write ") + argv[3]);
    }
    if (mode == "garbage" && argc == 5) {
        // The standard fixes the sequence of mt19937, so the same size and seed give the same
        // bytes on each run.
        std::mt19937 rng(static_cast<unsigned>(std::atoi(argv[4])));
        data.resize(static_cast<size_t>(std::atoi(argv[3])));
        for (char& c : data)
            c = static_cast<char>(rng() & 0xff);
        return WriteAll(argv[2], data) ? 0 : Fail(std::string("cannot write ") + argv[2]);
    }
    if (mode == "patch" && argc == 6) {
        const std::string from = argv[4], to = argv[5];
        // Equal lengths keep all byte offsets inside the file valid. An empty FROM would match at
        // the same position forever.
        if (from.size() != to.size() || from.empty())
            return Fail("FROM and TO must have the same length");
        if (!ReadAll(argv[2], data))
            return Fail(std::string("cannot read ") + argv[2]);
        size_t hits = 0;
        // The search resumes behind the replacement, so written bytes are not matched again:
        // "aaaa" with "aa" to "ba" becomes "baba" in two hits.
        for (size_t at = data.find(from); at != std::string::npos;
             at = data.find(from, at + to.size())) {
            data.replace(at, to.size(), to);
            ++hits;
        }
        // No match is a failure and writes no output, so an unpatched copy cannot pass for a
        // broken file.
        if (hits == 0)
            return Fail("nothing to patch in " + std::string(argv[2]));
        return WriteAll(argv[3], data) ? 0 : Fail(std::string("cannot write ") + argv[3]);
    }
    return Fail("usage: truncate IN OUT PERCENT | garbage OUT BYTES SEED | patch IN OUT FROM TO");
}
