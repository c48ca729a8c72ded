#pragma once
// Small helpers shared by every test suite.
#include <cstddef>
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

// A disk of its own at an existing folder, for what a full or read-only disk does to a save:
// a tmpfs of `bytes` mounted there in a mount namespace that only this test's thread (and
// the threads it starts) is in, so nothing outside the test sees it. Mounting needs root;
// elsewhere reason() says why there is none. The mount goes with the value.
class PrivateDisk {
public:
    PrivateDisk(std::filesystem::path at, std::size_t bytes);
    ~PrivateDisk();
    PrivateDisk(const PrivateDisk&) = delete;
    PrivateDisk& operator=(const PrivateDisk&) = delete;

    bool ready() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    // Takes the disk's last free byte (a filler file), and gives the room back.
    void fill();
    void unfill();
    // From now on nothing on it may be written.
    void makeReadOnly();

private:
    std::filesystem::path at_;
    std::string reason_;
};

}  // namespace talvo::test
