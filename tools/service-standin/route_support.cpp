// Helpers shared by the stand-in's route files.
#include "tools/service-standin/route_support.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace talvo::standin {

using nlohmann::json;


// The other reply helpers here all end in this one, so the treatment of bad UTF-8 below holds for
// them too.
Reply jsonReply(const json& value, int status) {
    Reply r;
    r.status = status;
    // Text a statement made of bytes that are not UTF-8 is sent with replacement characters.
    r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

// {"error": code, "message": text}: the form the service's sign-in answers take, which
// its REST clients read as well.
Reply error(int status, const std::string& code, const std::string& message) {
    json body = {{"error", code}};
    // Without a message the key is left out and not sent empty.
    if (!message.empty()) body["message"] = message;
    return jsonReply(body, status);
}

Reply notFound() { return jsonReply({{"error", "not_found"}, {"message", "Not found."}}, 404); }

std::string isoDate(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    // UTC, as the literal Z in the format promises. gmtime_r fills the caller's struct, so threads
    // share no buffer.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 1;
    if (path.empty() || path[0] != '/') return out;
    // With <= a trailing slash yields a last empty segment: "/api/" gives "api" and "", and "/"
    // gives one empty segment. Routes compares segment counts, so "/api/me/" does not match
    // "/api/me".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string lowered(std::string s) {
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Blank text ends here, so the search from the end below always finds something.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

namespace {
// In UTF-8 every byte after a character's first has the form 10xxxxxx.
bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character after the first count characters from start begins.
std::size_t afterCharacters(const std::string& text, std::size_t start, std::size_t count) {
    // Each round takes one byte and then its continuation bytes. In "aé" (61 C3 A9) two characters
    // end at 1 and then at 3. The do loop moves at least one byte even in malformed text.
    std::size_t at = start;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen)
        do ++at;
        while (at < text.size() && continuesCharacter(text[at]));
    return at;
}
}  // namespace

std::string leadingCharacters(const std::string& text, std::size_t count) {
    return text.substr(0, afterCharacters(text, 0, count));
}

std::vector<std::string> characterPieces(const std::string& text, std::size_t perPiece) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        // At least one character per piece, or a perPiece of 0 would never advance. "abcde" by 2
        // gives "ab", "cd", "e".
        const std::size_t end = afterCharacters(text, at, std::max<std::size_t>(perPiece, 1));
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

json* findById(json& list, const std::string& id, const char* key) {
    // The pointer leads into list itself, so edits through it change the data, and it must not be
    // kept once list grows or shrinks. A numeric 7 does not equal the id "7".
    for (json& item : list)
        if (item.contains(key) && item[key] == id) return &item;
    return nullptr;
}

bool eraseById(json& list, const std::string& id, const char* key) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->contains(key) && (*it)[key] == id) {
            // Erasing invalidates the iterator, so the loop ends here and only the first match
            // goes.
            list.erase(it);
            return true;
        }
    return false;
}

// A 1x1 transparent PNG.
extern const std::string demoPNG = std::string(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00"
    "\x00\rIDATx\x9c" "c\xf8\x0f\x00\x00\x01\x01\x00\x05\x18\xd8" "N\x00\x00\x00\x00IEND\xae" "B`\x82",
    67);

json loginResult(const std::string& email, const std::string& token) {
    return {{"ok", true}, {"email", email}, {"demo", true}, {"token", token}, {"tokenType", "Bearer"},
            {"expiresAt", "2027-01-01T00:00:00Z"}};
}

Reply ok(json extra) {
    // Set last, so it overrides an "ok" among the extra keys.
    extra["ok"] = true;
    return jsonReply(extra);
}

}  // namespace talvo::standin
