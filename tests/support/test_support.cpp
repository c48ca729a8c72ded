#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talvo::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path sourceDir() {
    if (const char* s = std::getenv("TALVO_SOURCE_DIR")) return s;
    return TALVO_SOURCE_DIR_DEFAULT;
}

std::filesystem::path buildDir() {
    if (const char* s = std::getenv("TALVO_BUILD_DIR")) return s;
    return TALVO_BUILD_DIR_DEFAULT;
}

std::filesystem::path snapshotDir(const std::string& area) {
    auto dir = buildDir() / "snapshots" / area;
    std::filesystem::create_directories(dir);
    return dir;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace talvo::test
