#pragma once
// Small helpers shared by every test suite.
#include <filesystem>
#include <string>

namespace talvo::test {

// A fresh folder removed again when the value goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The repository's root and the build folder (set by the test runner).
std::filesystem::path sourceDir();
std::filesystem::path buildDir();
// build/snapshots/<area>, created on demand.
std::filesystem::path snapshotDir(const std::string& area);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace talvo::test
