// The companion stand-in's server: the token check, the path rules and the answers of
// the companion's interface over one folder.
#include "tools/companion-standin/companion.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace talvo::companion {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Folds only A to Z, with no locale, so bytes of a multi-byte character pass unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// HTTP header names match whatever their case, so "authorization" finds "Authorization". Unequal
// lengths are settled first, which keeps the index into b in range.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Compares without leaking where the first difference is.
bool sameSecret(const std::string& a, const std::string& b) {
    // A length difference is recorded here and the loop still runs over all of a, gathering
    // differing bits into diff instead of stopping at the first one.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // The index wraps round b, so a longer a never reads past its end. With b empty the modulus
    // becomes 1, which avoids a division by zero and reads the string's terminator.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.empty() ? 1 : b.size())]);
    // An empty b matches nothing, not even an empty a: a server set up without a token refuses all
    // requests.
    return diff == 0 && !b.empty();
}

// Malformed escapes are kept as they stand: "%4" and "%zz" come back unchanged, while "%41" gives
// "A". A plus sign stays a plus and is not read as a space, which agrees with encodeComponent
// writing a space as "%20".
std::string percentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Empty pieces are dropped, so "/v1//status/" gives "v1" and "status". The pieces are still
// percent-encoded: an encoded slash inside a workspace name does not split it, and route decodes
// that piece afterwards.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Splits on "&" and "=" before decoding, so an encoded "&" inside a value stays part of it. The
// first of repeated names wins: "path=a&path=b" gives "a". A name without "=" gets an empty value.
std::map<std::string, std::string> queryMap(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const std::size_t eq = item.find('=');
        // Without "=", eq is npos and substr takes the whole item as the name.
        const std::string name = percentDecode(item.substr(0, eq));
        if (!out.count(name)) out[name] = eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

// Always UTC, as the closing Z says. gmtime_r fills a local struct, which matters because requests
// run on several threads and gmtime would share one buffer.
std::string isoTime(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Uses lstat, so a symlink reports its own time and not its target's. An entry that cannot be
// read, for example one removed while a folder is being listed, gets the current time instead of
// failing the whole answer.
std::string modifiedAt(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return isoTime(std::time(nullptr));
    return isoTime(st.st_mtime);
}

// What an action hands back to handle: the HTTP status and the JSON to send. Refusals travel the
// same way as results, so nothing here is thrown to signal one.
struct Reply {
    int status = 200;
    json body;
};

// The one shape for errors: {"error": {"code": ..., "message": ...}}. The code is the fixed word a
// client can test; the message may be the system's own text, as in renameEntry.
Reply failure(int status, const std::string& code, const std::string& message) {
    return {status, {{"error", {{"code", code}, {"message", message}}}}};
}

bool validUTF8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // n is the number of continuation bytes that the lead byte announces, and 4 marks a byte
        // that cannot lead. For C3 A9, the byte C3 gives 1, A9 passes the check below, and i moves
        // on by 2.
        const std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (n == 4) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// The text with each byte that does not begin or continue a well-formed UTF-8 sequence
// (overlong forms, surrogates and values past U+10FFFF included) replaced by U+FFFD.
std::string withReplacementCharacters(const std::string& text) {
    // The three UTF-8 bytes of U+FFFD.
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // E0 followed by less than A0 would be an overlong form of a two-byte character.
            if (c == 0xE0) low = 0xA0;
            // ED followed by more than 9F would encode a surrogate, D800 to DFFF.
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // F0 followed by less than 90 would be overlong; F4 followed by more than 8F, below,
            // would pass U+10FFFF.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // Counts the bytes that fit so far, the lead included. It stays 0 when the byte cannot
        // start a sequence, which also skips the loop below.
        std::size_t good = length ? 1 : 0;
        while (good > 0 && good < length && i + good < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + good]);
            // The narrowed range applies to the second byte only; later ones take the full 80 to
            // BF.
            if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF)) break;
            ++good;
        }
        if (length && good == length) {
            out.append(text, i, length);
            i += length;
        } else {
            out += replacement;  // one for the longest broken start of a sequence
            // Steps over the broken start only, so the byte that broke it is looked at again as a
            // possible lead. E2 82 41 has good at 2: one U+FFFD is written, then 41 is kept as
            // "A". The minimum of 1 keeps the loop moving on a byte such as FF.
            i += std::max<std::size_t>(good, 1);
        }
    }
    return out;
}

// Goes by the extension alone and is case-sensitive, so "A.PY" and "Makefile" both come out as
// plaintext.
std::string languageOf(const fs::path& p) {
    static const std::map<std::string, std::string> names = {
        {".c", "c"},          {".h", "cpp"},       {".cpp", "cpp"},   {".hpp", "cpp"},  {".js", "javascript"},
        {".mjs", "javascript"}, {".ts", "typescript"}, {".py", "python"}, {".md", "markdown"}, {".json", "json"},
        {".sh", "shell"},     {".html", "html"},   {".css", "css"},   {".swift", "swift"}, {".txt", "plaintext"}};
    const auto it = names.find(p.extension().string());
    return it == names.end() ? "plaintext" : it->second;
}

// Compares whole path components, so "/a/bc" is not within "/a/b", which a plain text prefix test
// would accept. A path is within itself. Nothing is resolved here: both paths must already be free
// of ".." and symlinks.
bool within(const fs::path& p, const fs::path& root) {
    auto r = root.begin();
    auto q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

// Where a workspace path leads. `real` follows every symlink (what a read or write
// touches); `entry` follows all but the last (the entry a rename or delete acts on).
struct Place {
    // For a link "l" to the folder "src", the path "l" gives real ".../src" and entry ".../l",
    // while "l/a.c" gives ".../src/a.c" for both.
    fs::path real;
    fs::path entry;
    // Built from the names as the client sent them, so a path through a link keeps the link's
    // name. Callers test it for empty to protect the workspace root.
    std::string relative;  // normalised, "" for the root
};

// 1 MiB, or 1048576 bytes; a file of exactly that size is still read. The write limit is 8 MiB,
// and the output limit counts for each of a command's two streams on its own.
constexpr std::size_t maxReadBytes = 1u << 20;
constexpr std::size_t maxWriteBytes = 8u << 20;
constexpr std::size_t maxOutputBytes = 1u << 20;

}  // namespace

// Returns the first match in the order the headers were stored. Nullopt means the header is
// absent, which differs from one present with an empty value.
std::optional<std::string> CompanionRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

// Leaves only letters, digits and "-._~" as they are and writes every other byte as "%XX". A
// character of several bytes becomes several escapes: "é" in UTF-8 is C3 A9 and gives "%C3%A9".
// percentDecode reverses it.
std::string encodeComponent(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 7F in a signed char would be negative and index
    // outside the hex table.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Each request enters through handle on one of the server's threads, which logs it, waits out any
// delay and calls route. Route and the file actions are const and take no lock, so several
// requests may work on the folder at once.
struct CompanionStandin::Impl {
    CompanionOptions options;
    fs::path root;  // canonical
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards log and delays, which the server's threads and the owner's calls both touch. The two
    // flags below are atomic because they are read without it.
    mutable std::mutex mutex;
    std::vector<CompanionRequest> log;
    std::map<std::string, std::chrono::milliseconds> delays;
    std::atomic<bool> readOnly{false};
    // Raised by stop() to cut short the delays in handle and the commands in runCommand.
    std::atomic<bool> stopping{false};

    // A path in the workspace folder `ws`: relative, no "..", and no symlink on the way that
    // leads out of it (a symlink that leads nowhere counts as leading out).
    std::optional<Place> place(const fs::path& ws, const std::string& text, Reply& refusal) const {
        const fs::path rel(text);
        // A leading "~" is refused although the filesystem library would take it as a plain name:
        // "~notes" is turned down, "src/~notes" is not. An empty text passes and means the
        // workspace root.
        if (rel.is_absolute() || (!text.empty() && text.front() == '~')) {
            refusal = failure(403, "outside_workspace", "Absolute paths are not allowed.");
            return std::nullopt;
        }
        Place out;
        fs::path cur = ws, entry = ws;
        std::vector<std::string> parts;
        for (const auto& comp : rel) {
            const std::string c = comp.string();
            if (c.empty() || c == ".") continue;
            // Refused wherever it stands, even in "src/../readme.txt", which would stay inside.
            // After a symlink ".." would mean the parent of the link's target, so it could not
            // simply be cancelled against the name before it.
            if (c == "..") {
                refusal = failure(403, "outside_workspace", "The path leaves the workspace.");
                return std::nullopt;
            }
            parts.push_back(c);
        }
        // Walks down one component at a time with cur as the resolved path so far. Each link is
        // checked against the workspace before the next name is joined to it, so a link in the
        // middle of the path is caught as well as one at the end.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            entry = cur / parts[i];
            cur = entry;
            std::error_code ec;
            const auto st = fs::symlink_status(cur, ec);
            if (ec || !fs::exists(st)) continue;  // nothing further exists: no link to follow
            if (fs::is_symlink(st)) {
                // canonical follows a whole chain of links and fails when the end does not exist,
                // which is how a dangling link gets refused. The comparison works because ws is
                // built from the canonical root and a folder that is not itself a link.
                const fs::path target = fs::canonical(cur, ec);
                if (ec || !within(target, ws)) {
                    refusal = failure(403, "outside_workspace", "The path leads out of the workspace.");
                    return std::nullopt;
                }
                cur = target;
            }
            if (i + 1 < parts.size()) entry = cur;
        }
        for (std::size_t i = 0; i < parts.size(); ++i) out.relative += (i ? "/" : "") + parts[i];
        out.real = cur;
        out.entry = parts.empty() ? ws : entry;
        return out;
    }

    // The workspaces: the root's folders, by name (hidden ones and links left out: a link
    // could lead a workspace out of the root).
    std::vector<std::string> workspaceIDs() const {
        std::vector<std::string> ids;
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code kind;
            if (name.empty() || name.front() == '.' || !it->is_directory(kind) || it->is_symlink(kind)) continue;
            ids.push_back(name);
        }
        // Directory order is unspecified, so sorting keeps the list the same from call to call.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    json statusBody() const {
        struct utsname u {};
        uname(&u);
        struct sysinfo si {};
        sysinfo(&si);
        // The kernel gives memory in units of mem_unit bytes; a zero there is taken as bytes, so
        // the totals do not become 0. Widening before the product avoids overflow.
        const std::int64_t unit = si.mem_unit ? si.mem_unit : 1;
        const std::int64_t total = static_cast<std::int64_t>(si.totalram) * unit;
        const std::int64_t free = static_cast<std::int64_t>(si.freeram) * unit;
        std::error_code ec;
        const auto space = fs::space(root, ec);
        json body = {{"ok", true},
                     {"version", "0.1.0-standin"},
                     {"hostname", options.hostname},
                     {"platform", "linux"},
                     {"osName", std::string(u.sysname) + " " + u.release},
                     {"arch", u.machine},
                     {"uptimeSeconds", static_cast<std::int64_t>(si.uptime)},
                     {"cpuCount", static_cast<std::int64_t>(std::thread::hardware_concurrency())},
                     // The one-minute load average, as the client divides it by the core count.
                     {"cpuLoad", static_cast<double>(si.loads[0]) / static_cast<double>(1 << SI_LOAD_SHIFT)},
                     {"memoryTotal", total},
                     {"memoryFree", free},
                     {"memoryUsed", total - free},
                     {"addresses", json::array({{{"name", "lo"}, {"address", "127.0.0.1"}}})},
                     {"readOnly", readOnly.load()},
                     {"roots", json::array({root.string()})},
                     {"now", isoTime(std::time(nullptr))}};
        // When the disk cannot be queried the two figures are left out instead of being sent as
        // wrong numbers.
        if (!ec) {
            body["diskTotal"] = static_cast<std::int64_t>(space.capacity);
            body["diskFree"] = static_cast<std::int64_t>(space.available);
        }
        return body;
    }

    json workspaceBody(const std::string& id, const fs::path& ws) const {
        json scripts = json::object();
        std::ifstream package(ws / "package.json");
        if (package) {
            // With exceptions turned off, a broken package.json gives a discarded value that is
            // not an object. The workspace is then listed with no scripts instead of failing the
            // request.
            const json p = json::parse(package, nullptr, false);
            if (p.is_object() && p.contains("scripts") && p["scripts"].is_object())
                for (const auto& [name, value] : p["scripts"].items())
                    if (value.is_string()) scripts[name] = value;
        }
        json w = {{"id", id}, {"name", id}, {"path", ws.string()},
                  {"isGit", fs::exists(ws / ".git")}, {"scripts", scripts}, {"modifiedAt", modifiedAt(ws)}};
        std::ifstream head(ws / ".git" / "HEAD");
        std::string line;
        // HEAD on a branch reads "ref: refs/heads/main"; the prefix is 16 characters long, so
        // substr(16) leaves "main". A detached HEAD holds a commit hash instead, and gitBranch is
        // then left out.
        if (head && std::getline(head, line) && line.rfind("ref: refs/heads/", 0) == 0) w["gitBranch"] = line.substr(16);
        return w;
    }

    Reply listFiles(const fs::path& ws, const std::string& path) const {
        Reply refusal;
        const auto at = place(ws, path, refusal);
        if (!at) return refusal;
        std::error_code ec;
        if (!fs::exists(at->real, ec)) return failure(404, "not_found", "No such folder.");
        if (!fs::is_directory(at->real, ec)) return failure(400, "not_a_folder", "This is not a folder.");
        std::vector<json> dirs, files;
        for (const auto& e : fs::directory_iterator(at->real, ec)) {
            const std::string name = e.path().filename().string();
            std::error_code ec2;
            const bool isDir = e.is_directory(ec2);
            std::int64_t size = 0;
            if (!isDir && e.is_regular_file(ec2)) size = static_cast<std::int64_t>(e.file_size(ec2));
            std::string ext = isDir ? "" : e.path().extension().string();
            // Drops the dot: "main.c" gives "c". A name such as ".profile" has no extension for
            // the filesystem library and gives an empty text.
            if (!ext.empty()) ext.erase(0, 1);
            json entry = {{"name", name},
                          {"path", at->relative.empty() ? name : at->relative + "/" + name},
                          {"isDirectory", isDir},
                          {"size", size},
                          {"modifiedAt", modifiedAt(e.path())},
                          {"extension", ext}};
            (isDir ? dirs : files).push_back(std::move(entry));
        }
        // Byte order, so capitals come before small letters: "Zoo" sorts ahead of "apple". Folders
        // and files are sorted apart so that all folders come first.
        auto byName = [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); };
        std::sort(dirs.begin(), dirs.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        json entries = json::array();
        for (auto& d : dirs) entries.push_back(std::move(d));
        for (auto& f : files) entries.push_back(std::move(f));
        return {200, {{"path", at->relative}, {"entries", entries}}};
    }

    Reply readFile(const fs::path& ws, const std::string& path) const {
        Reply refusal;
        const auto at = place(ws, path, refusal);
        if (!at) return refusal;
        std::error_code ec;
        if (!fs::exists(at->real, ec)) return failure(404, "not_found", "No such file.");
        if (!fs::is_regular_file(at->real, ec)) return failure(400, "not_a_file", "This is not a file.");
        const auto size = fs::file_size(at->real, ec);
        // Checked before the file is opened, so a huge one is not loaded into memory. If the size
        // cannot be read, file_size returns the largest value and the file is refused here too.
        if (size > maxReadBytes) return failure(413, "too_large", "The file is larger than 1 MB.");
        std::ifstream in(at->real, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string content = ss.str();
        // A NUL byte is valid UTF-8, so it needs its own test to mark a file as binary.
        if (content.find('\0') != std::string::npos || !validUTF8(content))
            return failure(415, "binary_file", "This is a binary file.");
        return {200,
                {{"path", at->relative},
                 {"content", content},
                 {"language", languageOf(at->real)},
                 {"size", static_cast<std::int64_t>(content.size())},
                 {"modifiedAt", modifiedAt(at->real)},
                 {"readOnly", readOnly.load()}}};
    }

    Reply writeFile(const fs::path& ws, const json& body) const {
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string() || !body.contains("content") ||
            !body["content"].is_string())
            return failure(400, "bad_request", "Expected path and content.");
        Reply refusal;
        const auto at = place(ws, body["path"].get<std::string>(), refusal);
        if (!at) return refusal;
        // Catches "", "." and the like, for which place gives the workspace folder itself.
        if (at->relative.empty()) return failure(403, "outside_workspace", "The workspace root is not a file.");
        const std::string content = body["content"].get<std::string>();
        if (content.size() > maxWriteBytes) return failure(413, "too_large", "The content is larger than 8 MB.");
        std::error_code ec;
        const bool exists = fs::exists(at->real, ec);
        // createOnly is how a client asks for a new file without the risk of replacing one;
        // without it an existing file is overwritten.
        if (exists && body.value("createOnly", false)) return failure(409, "already_exists", "The file already exists.");
        if (exists && fs::is_directory(at->real, ec)) return failure(409, "already_exists", "A folder has that name.");
        // Missing parent folders are not made on the way; the client has to call mkdir first.
        if (!fs::is_directory(at->real.parent_path(), ec)) return failure(404, "not_found", "The folder does not exist.");
        {
            // Opens the resolved path, so writing through a symlink changes the target and leaves
            // the link in place. The enclosing block closes the stream before modifiedAt and the
            // answer below, so the reported time includes the final flush.
            std::ofstream out(at->real, std::ios::binary | std::ios::trunc);
            out << content;
            if (!out) return failure(500, "write_failed", "The file could not be written.");
        }
        return {200,
                {{"ok", true},
                 {"path", at->relative},
                 {"size", static_cast<std::int64_t>(content.size())},
                 {"modifiedAt", modifiedAt(at->real)}}};
    }

    Reply makeFolder(const fs::path& ws, const json& body) const {
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string())
            return failure(400, "bad_request", "Expected path.");
        Reply refusal;
        const auto at = place(ws, body["path"].get<std::string>(), refusal);
        if (!at) return refusal;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(at->entry, ec))) return failure(409, "already_exists", "The name is taken.");
        if (!fs::is_directory(at->real.parent_path(), ec)) return failure(404, "not_found", "The folder does not exist.");
        // create_directory returns false without an error when the folder already exists, so both
        // results are tested. It makes one level only.
        if (!fs::create_directory(at->real, ec) || ec) return failure(500, "mkdir_failed", "The folder was not made.");
        return {200, {{"ok", true}}};
    }

    Reply renameEntry(const fs::path& ws, const json& body) const {
        if (!body.is_object() || !body.contains("from") || !body["from"].is_string() || !body.contains("to") ||
            !body["to"].is_string())
            return failure(400, "bad_request", "Expected from and to.");
        Reply refusal;
        // Both ends go through place, so an entry can neither be taken from outside the workspace
        // nor moved out of it.
        const auto from = place(ws, body["from"].get<std::string>(), refusal);
        if (!from) return refusal;
        const auto to = place(ws, body["to"].get<std::string>(), refusal);
        if (!to) return refusal;
        if (from->relative.empty() || to->relative.empty())
            return failure(403, "outside_workspace", "The workspace root cannot be renamed.");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(from->entry, ec))) return failure(404, "not_found", "No such entry.");
        // Needed because rename on Linux silently replaces an existing file. It also means that
        // renaming an entry to its own name answers 409.
        if (fs::exists(fs::symlink_status(to->entry, ec))) return failure(409, "already_exists", "The name is taken.");
        if (!fs::is_directory(to->entry.parent_path(), ec)) return failure(404, "not_found", "The folder does not exist.");
        // Works on the entries, so a symlink is renamed itself and its target stays put. Moving a
        // folder into itself passes the checks above and fails here with the system's message.
        fs::rename(from->entry, to->entry, ec);
        if (ec) return failure(500, "rename_failed", ec.message());
        return {200, {{"ok", true}}};
    }

    Reply deleteEntry(const fs::path& ws, const std::string& path, bool recursive) const {
        Reply refusal;
        const auto at = place(ws, path, refusal);
        if (!at) return refusal;
        if (at->relative.empty()) return failure(403, "outside_workspace", "The workspace root cannot be deleted.");
        std::error_code ec;
        // Does not follow a link, so a link to a full folder is not a directory here and goes
        // without recursive. remove_all does not follow it either, and the target's contents
        // remain.
        const auto st = fs::symlink_status(at->entry, ec);
        if (!fs::exists(st)) return failure(404, "not_found", "No such entry.");
        if (fs::is_directory(st) && !recursive && !fs::is_empty(at->entry, ec))
            return failure(409, "folder_not_empty", "The folder is not empty.");
        fs::remove_all(at->entry, ec);
        if (ec) return failure(500, "delete_failed", ec.message());
        return {200, {{"ok", true}}};
    }

    Reply runCommand(const fs::path& ws, const json& body) const {
        if (!body.is_object() || !body.contains("command") || !body["command"].is_string() ||
            body["command"].get<std::string>().empty())
            return failure(400, "bad_request", "Expected a command.");
        const std::string command = body["command"].get<std::string>();
        std::int64_t limit = body.contains("timeoutMs") && body["timeoutMs"].is_number_integer()
                                 ? body["timeoutMs"].get<std::int64_t>()
                                 : 60'000;
        // At most ten minutes. A limit of 0, or a negative one raised to 0, makes the first pass
        // of the loop below time out and kill the command.
        limit = std::clamp<std::int64_t>(limit, 0, 600'000);
        int out[2], err[2];
        // Close-on-exec keeps a command started at the same moment by another request from
        // inheriting these pipes and holding them open. dup2 in the child makes copies without
        // that flag, so the shell keeps its own output.
        if (pipe2(out, O_CLOEXEC) != 0) return failure(500, "exec_failed", "No pipe.");
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return failure(500, "exec_failed", "No pipe.");
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // Standard input is empty, so a command that reads it gets end of file at once instead
            // of waiting.
            const int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
            // _exit ends the child without running the server's exit handlers or flushing its
            // copied buffers. The codes 126 and 127 reach the client as the exit code.
            if (chdir(ws.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The group is made on both sides: a child not yet scheduled when the time runs out
        // would otherwise not be in it, escape the kill and run its command to the end.
        if (pid > 0) setpgid(pid, pid);
        // The parent must drop its write ends, or the reads below would never see end of file.
        close(out[1]);
        close(err[1]);
        if (pid < 0) {
            close(out[0]);
            close(err[0]);
            return failure(500, "exec_failed", "The command could not start.");
        }
        std::string stdoutText, stderrText;
        std::size_t leftOut[2] = {0, 0};  // bytes read past the cap, of each stream
        bool timedOut = false;
        const auto deadline = started + std::chrono::milliseconds(limit);
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The number of streams not yet at end of file. The loop ends on this and not on the
        // shell's exit: with "sleep 100 &" the sleep keeps both pipes open, so the command counts
        // as running until the time limit.
        int open = 2;
        while (open > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || stopping) {
                timedOut = true;
                break;
            }
            // Waits 100 ms at the most, so a raised stopping flag is noticed soon even when the
            // command prints nothing.
            if (poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 100))) < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll ignores a negative descriptor, so a finished stream stays in the array
                    // without waking the loop. It also tells the clean-up below that the pipe is
                    // closed.
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                std::string& text = i == 0 ? stdoutText : stderrText;
                // The text never grows past the cap, so the subtraction cannot wrap. With 1046528
                // bytes held and 4096 read, 2048 are kept and 2048 counted as left out. Reading
                // goes on past the cap because a full pipe would block the command.
                const std::size_t kept = std::min(static_cast<std::size_t>(n), maxOutputBytes - text.size());
                text.append(buf, kept);
                leftOut[i] += static_cast<std::size_t>(n) - kept;
            }
        }
        // A negative pid addresses the whole process group, so programs the shell started die with
        // it. The shell alone is the fallback when the group cannot be signalled.
        if (timedOut && kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
        for (auto& f : fds)
            if (f.fd >= 0) close(f.fd);
        int status = 0;
        // Reaps the shell, which would otherwise stay behind as a zombie.
        waitpid(pid, &status, 0);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Follows the shell's convention for signals: a shell killed by SIGKILL, number 9, reports
        // 137.
        const std::int64_t exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        // Output is kept whatever its bytes: what is not UTF-8 (or was cut at the cap) reads as U+FFFD.
        // A stream cut at the cap says so at its end, with how much was left out.
        auto text = [&](const std::string& s, int stream) {
            std::string shown = withReplacementCharacters(s);
            if (leftOut[stream] > 0)
                shown += "\n[output cut at " + std::to_string(maxOutputBytes >> 20) + " MiB: " +
                         std::to_string(leftOut[stream]) + " more bytes not shown]\n";
            return shown;
        };
        return {200,
                {{"command", command},
                 {"stdout", text(stdoutText, 0)},
                 {"stderr", text(stderrText, 1)},
                 {"exitCode", exitCode},
                 {"timedOut", timedOut},
                 {"durationMs", static_cast<std::int64_t>(ms.count())}}};
    }

    Reply route(const CompanionRequest& r) const {
        // The token comes first, so a caller without it gets the same 401 for paths that exist and
        // paths that don't.
        const auto auth = r.header("Authorization").value_or("");
        if (auth.rfind("Bearer ", 0) != 0 || !sameSecret(auth.substr(7), options.token))
            return failure(401, "unauthorized", "The pairing token is missing or wrong.");
        const auto parts = splitPath(r.path);
        if (parts.size() < 2 || parts[0] != "v1") return failure(404, "not_found", "Unknown path.");
        const auto query = queryMap(r.query);
        // A missing body becomes null and broken JSON a discarded value. Neither is an object, so
        // the actions that need a body answer 400 and nothing is thrown.
        const json body = r.body.empty() ? json(nullptr) : json::parse(r.body, nullptr, false);
        if (parts.size() == 2 && parts[1] == "status" && r.method == "GET") return {200, statusBody()};
        if (parts.size() == 2 && parts[1] == "workspaces" && r.method == "GET") {
            json list = json::array();
            for (const std::string& id : workspaceIDs()) list.push_back(workspaceBody(id, root / id));
            return {200, {{"workspaces", list}}};
        }
        if (parts.size() != 4 || parts[1] != "workspaces") return failure(404, "not_found", "Unknown path.");
        const std::string id = percentDecode(parts[2]);
        const auto ids = workspaceIDs();
        // The decoded name must equal one of the listed folders. That is what stops a name such as
        // ".." or one with an encoded slash from being joined to the root below.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) return failure(404, "not_found", "No such workspace.");
        const fs::path ws = root / id;
        const std::string& action = parts[3];
        const auto queryPath = [&] {
            const auto it = query.find("path");
            return it == query.end() ? std::string() : it->second;
        };
        const bool changes = r.method != "GET";
        // Stands before the dispatch, so it covers every method but GET, running commands
        // included.
        if (changes && readOnly) return failure(403, "read_only", "The companion runs in read-only mode.");
        if (action == "files" && r.method == "GET") return listFiles(ws, queryPath());
        if (action == "file" && r.method == "GET") return readFile(ws, queryPath());
        if (action == "file" && r.method == "PUT") return writeFile(ws, body);
        if (action == "mkdir" && r.method == "POST") return makeFolder(ws, body);
        if (action == "rename" && r.method == "POST") return renameEntry(ws, body);
        if (action == "entry" && r.method == "DELETE") {
            const auto it = query.find("recursive");
            // Only the exact value "1" allows a full folder to be deleted; "true" does not.
            return deleteEntry(ws, queryPath(), it != query.end() && it->second == "1");
        }
        if (action == "exec" && r.method == "POST") return runCommand(ws, body);
        return failure(404, "not_found", "Unknown path.");
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        CompanionRequest r;
        r.method = req.method;
        // Works from the raw target so that the path and query are logged as sent, with decoding
        // left to route.
        const std::size_t q = req.target.find('?');
        r.path = req.target.substr(0, q);
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [name, value] : req.headers) {
            // httplib adds these four itself; leaving them out keeps the log to what the client
            // sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            r.headers.emplace_back(name, value);
        }
        r.body = req.body;
        std::chrono::milliseconds wait = options.delay;
        {
            std::lock_guard lock(mutex);
            // Logged before the delay and before the token check, so requests that are still
            // waiting or will be refused appear as well.
            log.push_back(r);
            // Every matching suffix adds to the base delay: with 100 ms in the options, "/files"
            // at 200 and "files" at 50, a folder listing waits 350 ms.
            for (const auto& [suffix, d] : delays)
                if (r.path.size() >= suffix.size() && r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
                    wait += d;
        }
        // Sleeps in slices of 20 ms, outside the lock, so other requests go on meanwhile and
        // stop() is not held up by a long delay.
        for (auto left = wait; left.count() > 0 && !stopping; left -= std::chrono::milliseconds(20))
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        const Reply reply = route(r);
        res.status = reply.status;
        // The replace handler matters for names on disk that are not UTF-8: a plain dump would
        // throw on them.
        res.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
    }
};

CompanionStandin::CompanionStandin(CompanionOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->readOnly = impl_->options.readOnly;
    std::error_code ec;
    // place compares resolved link targets with paths under this root, so the root has its own
    // links resolved too. The fallback for a folder that cannot be resolved only tidies the path's
    // text.
    impl_->root = fs::canonical(impl_->options.root, ec);
    if (ec) impl_->root = fs::absolute(impl_->options.root).lexically_normal();
    impl_->server.set_tcp_nodelay(true);
    // In seconds: an idle connection is let go soon and does not occupy a server thread for long.
    impl_->server.set_keep_alive_timeout(1);
    // Twice maxWriteBytes, since the limit is on the whole JSON body, where escapes make the
    // content longer.
    impl_->server.set_payload_max_length(16u << 20);
    // One handler for all methods and paths, so unknown ones also reach the log and get the JSON
    // 404 from route. It holds this, so the object must stay where it is while the server runs.
    auto all = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server.Get(".*", all);
    impl_->server.Post(".*", all);
    impl_->server.Put(".*", all);
    impl_->server.Patch(".*", all);
    impl_->server.Delete(".*", all);
}

// Without this a running thread would be destroyed unjoined, which ends the program.
CompanionStandin::~CompanionStandin() { stop(); }

int CompanionStandin::start(int port) {
    // A second call while running changes nothing: it returns the port in use, whatever port was
    // asked for.
    if (impl_->thread.joinable()) return impl_->port;
    if (port < 0 || port > 65535) return 0;
    // stop() leaves the flag raised, so it has to be lowered before another start, or each delay
    // and command would be cut short.
    impl_->stopping = false;
    // Loopback only: the pairing token opens the folder and the shell.
    impl_->port = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                            : (impl_->server.bind_to_port("127.0.0.1", port) ? port : 0);
    // bind_to_any_port reports failure with a negative number; callers see 0 for every kind of
    // failure.
    if (impl_->port <= 0) {
        impl_->port = 0;
        return 0;
    }
    // listen_after_bind blocks until the server stops, hence the thread. The port was bound above
    // and is already known, and the wait that follows lets start() return only once the server
    // runs.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return impl_->port;
}

void CompanionStandin::stop() {
    if (!impl_->thread.joinable()) return;
    // Raised before the server is stopped, because the join waits for requests in progress:
    // sleeping ones wake within 20 ms and running commands are killed.
    impl_->stopping = true;
    impl_->server.stop();
    impl_->thread.join();
}

// Keeps the last port after stop(), so a number here does not show that the server is running.
int CompanionStandin::port() const { return impl_->port; }
std::string CompanionStandin::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string CompanionStandin::pairingLink() const {
    // Both values are encoded, or a "&" or "=" in the token would break the link's query apart.
    return "talvo://pair?url=" + encodeComponent(baseURL()) + "&token=" + encodeComponent(impl_->options.token);
}

// Takes effect at the next check in route; a change that has already passed it is carried out.
void CompanionStandin::setReadOnly(bool readOnly) { impl_->readOnly = readOnly; }

void CompanionStandin::setDelay(const std::string& pathSuffix, std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    // Replaces an earlier delay for the same suffix instead of adding to it; a delay of zero
    // cancels it.
    impl_->delays[pathSuffix] = delay;
}

// Returns a copy made under the lock, so the caller can go through it while new requests arrive.
std::vector<CompanionRequest> CompanionStandin::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

// Empties the log only; delays and read-only mode stay as set.
void CompanionStandin::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace talvo::companion
