/*
 * Gives a test a folder of its own on disk, and helpers that read, write and list files. The
 * folder's path is fixed on construction, the other methods join names onto it, and the whole tree
 * is deleted on destruction.
 */
#include "tests/engine/net/TempFolder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace engine::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pomlaro-net-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so afterwards pattern holds the real
    // name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder from " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::Sub(const std::string& name) const {
    return path_ + "/" + name;
}

std::string TempFolder::MakeFolder(const std::string& name) const {
    const std::string dir = Sub(name);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::ostringstream out;
    // An empty file puts only the stream into a failed state; the result is still "".
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace engine::test
