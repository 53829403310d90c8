#pragma once

#include <string>
#include <vector>

namespace engine::test {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // A path inside the folder.
    std::string Sub(const std::string& name) const;
    // Creates a sub-folder and returns its path.
    std::string MakeFolder(const std::string& name) const;

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// The names of the entries of a folder, sorted.
std::vector<std::string> FileNames(const std::string& dir);

}  // namespace engine::test
