// The public gallery, creator profiles and social actions. The gallery is seeded with
// enough projects for several pages of 40; the first three keep their short demo names.
#include "tools/service-standin/route_support.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace talvo::standin {

using nlohmann::json;

namespace {

// "apps" is listed twice so that half of the generated projects land there: over numbers 5 to 100
// the index i % 4 yields 48 apps, 24 sites and 24 libraries.
const std::array<const char*, 4> categories{"apps", "sites", "libraries", "apps"};
const std::array<const char*, 8> words{"Habit", "Recipe", "Budget", "Sketch", "Quiz", "Timer", "Atlas", "Notes"};
// seedExplore looks each of these handles up under "creators" for a display name, so a handle
// added here needs a creator entry before the seeding loop runs.
const std::array<const char*, 3> makers{"nora", "sami", "lina"};

// Bitwise CRC-32 in its reflected form, as PNG requires. The term 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch. Empty
// input gives 0.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG integers and the zlib checksum are stored most significant byte first, so 48 is written as
// 00 00 00 30 in hex.
void putBE(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data together, which is why the two are joined first. The type must have at
// least four characters, because exactly four are read.
void chunk(std::string& png, const char* type, const std::string& data) {
    putBE(png, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    putBE(png, crc32(typed));
}

// A small diagonal two-colour gradient, uncompressed (stored deflate blocks).
std::string gradientPNG(std::uint32_t from, std::uint32_t to) {
    // With these sizes the raw image is 30 rows of 1 + 48 * 3 bytes, 4350 in total, so the block
    // loop below runs once.
    constexpr int w = 48, h = 30;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Every PNG row starts with a filter byte; 0 means the pixel bytes follow unfiltered.
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            // Runs from 0 in the top left corner to exactly 1 in the bottom right, where x + y is
            // 47 + 29 = 76 and the divisor is 48 + 30 - 2 = 76.
            const double t = double(x + y) / double(w + h - 2);
            for (int shift : {16, 8, 0}) {
                // Each colour channel is blended on its own, as red, green, blue. Going from 0x5B
                // (91) to 0x9B (155), the halfway value is 123. The result stays between the two
                // ends, so it fits a byte.
                const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
                raw.push_back(static_cast<char>(static_cast<int>(a + (b - a) * t)));
            }
        }
    }
    // Two-byte zlib header; the stored blocks and then the checksum have to follow it in that
    // order.
    std::string z{"\x78\x01", 2};
    // A stored deflate block keeps its length in 16 bits, so 65535 bytes is the most one block can
    // hold.
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The low bit marks the final block and the next two bits, left at zero, select the stored
        // type. Exactly one block may carry the mark, and it must be the last.
        z.push_back(at + n == raw.size() ? 1 : 0);
        // The length goes out low byte first, followed by its bitwise complement, which decoders
        // check. For 4350 bytes (0x10FE) the four bytes are FE 10 01 EF.
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z += raw.substr(at, n);
    }
    // Adler-32 over the uncompressed bytes, not over the blocks. The sum a starts at 1, and both
    // sums are reduced modulo 65521 at each step so they cannot overflow. The single byte 97 would
    // give a = b = 98.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBE(z, (b << 16) | a);
    std::string png{"\x89PNG\r\n\x1a\n", 8};
    std::string header;
    putBE(header, w);
    putBE(header, h);
    // The explicit count of 5 is needed because the literal contains zero bytes, which would
    // otherwise end the string early. The values mean 8 bits per channel, RGB, and the standard
    // compression, filter and no interlacing.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

// Builds a timestamp in November 2026. The day is clamped to 1..30 and the hour wrapped at 24, so
// a large counter still gives a valid date: day 4 with hour 100 becomes the 4th at 04:00. The hour
// must not be negative, as % would keep the sign.
std::string iso(int dayOfMonth, int hour) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-11-%02dT%02d:00:00Z", std::clamp(dayOfMonth, 1, 30), hour % 24);
    return text;
}

}  // namespace

// Picks one of six colour pairs from a hash of the name, so the same name gets the same picture on
// every call and nothing has to be stored.
std::string coverPNG(const std::string& name) {
    static const std::array<std::pair<std::uint32_t, std::uint32_t>, 6> tones{{
        {0x5B8CFF, 0x9B6BFF}, {0x2EC4B6, 0x5B8CFF}, {0xFF8A5B, 0xFFC15B},
        {0x9B6BFF, 0xFF6B9B}, {0x3BB273, 0x2EC4B6}, {0x4A5568, 0x5B8CFF}}};
    std::size_t n = 0;
    // Unsigned arithmetic, so long names wrap around without undefined behaviour. The name "a"
    // gives 97, and 97 % 6 selects the second pair; an empty name selects the first.
    for (char ch : name) n = n * 31 + static_cast<unsigned char>(ch);
    const auto& tone = tones[n % tones.size()];
    return gradientPNG(tone.first, tone.second);
}

// The entries are uneven on purpose of coverage for readers: exp-3 has no summary, and only exp-1
// and exp-2 have public details. Handlers therefore read such fields with a default.
void Routes::seedExplore() {
    // update replaces these top-level keys whole and leaves the others alone. Seeding again
    // therefore restarts the gallery from four entries before the loop appends its 96, and
    // creators stored earlier survive.
    db_.update(json::parse(R"JSON({
  "explore": [{"id": "exp-1", "title": "Weather now", "summary": "Today's weather at a glance.", "slug": "weather", "handle": "nora", "displayName": "Nora K", "category": "apps", "likes": 1200, "downloads": 5400, "isNew": true, "publishedAt": "2026-12-01T10:00:00Z", "coverUrl": "/uploads/cover-weather.png"},
              {"id": "exp-2", "title": "Trip planner", "summary": "Plan a trip day by day.", "slug": "trips", "handle": "nora", "displayName": "Nora K", "category": "sites", "likes": 310, "downloads": 90, "publishedAt": "2026-11-30T10:00:00Z", "coverUrl": "/uploads/cover-trips.png"},
              {"id": "exp-3", "title": "Snake", "meta": "A classic, one thumb.", "slug": "snake", "handle": "sami", "displayName": "Sami", "category": "apps", "likes": 42, "downloads": 17, "publishedAt": "2026-11-30T09:00:00Z", "coverUrl": "/uploads/cover-snake.png"},
              {"id": "exp-4", "title": "Shelf", "summary": "A reading list you share.", "slug": "shelf", "handle": "demo", "displayName": "Dana", "category": "sites", "likes": 12, "downloads": 3, "publishedAt": "2026-11-29T12:00:00Z", "coverUrl": "/uploads/cover-shelf.png"}],
  "publicDetails": {
    "exp-1": {"description": "Current conditions, the next hours and the week, for where you are.", "kind": "pwa", "releaseKind": "app", "visibility": "public", "liveUrl": "https://weather.talvo.example", "githubUrl": "https://github.com/nora/weather",
              "screenshots": ["/uploads/cover-shot-1.png", "/uploads/cover-shot-2.png"],
              "files": [{"id": "f-1", "role": "app", "platform": "android", "filename": "weather.apk", "size": 4821000, "downloadUrl": "/downloads/weather.apk"}, {"id": "f-2", "role": "source", "platform": "web", "filename": "weather-src.zip", "size": 512, "downloadUrl": "https://cdn.talvo.example/weather-src.zip"}],
              "versions": [{"id": "v-2", "label": "1.1", "notes": "Hourly chart.", "publishedAt": "2026-12-01T10:00:00Z"}, {"id": "v-1", "label": "1.0", "createdAt": "2026-11-20T10:00:00Z"}]},
    "exp-2": {"description": "", "releaseKind": "site", "visibility": "public", "liveUrl": "/sites/trips"}
  },
  "comments": {"exp-1": [{"id": "com-1", "body": "Lovely!", "handle": "sami", "name": "Sami", "createdAt": "2026-12-01T12:00:00Z"}]},
  "likes": {"exp-1": ["sami"]}
})JSON"));
    // Has to precede the loop, which reads the display name of lina from here. The entries for
    // nora and sami must already exist when this method is called.
    db_["creators"]["lina"] = {{"handle", "lina"}, {"name", "Lina"}, {"bio", "Small tools for teachers."}, {"followers", 3}};
    db_["creators"]["demo"] = {{"handle", "demo"}, {"name", "Dana"}, {"bio", "Builds small apps."}, {"followers", 1}};
    // Enough further projects for three pages, newest first after the four above.
    for (int i = 5; i <= 100; ++i) {
        // Every field follows from i, so each run seeds the same data. Number 5 becomes "Timer 5"
        // by lina, in sites, with 185 likes and 265 downloads, dated 28 November at 05:00.
        const std::string maker = makers[static_cast<std::size_t>(i) % makers.size()];
        const std::string title = std::string(words[static_cast<std::size_t>(i) % words.size()]) + " " + std::to_string(i);
        db_["explore"].push_back({{"id", "exp-" + std::to_string(i)},
                                  {"title", title},
                                  {"summary", "Project number " + std::to_string(i) + " of the gallery."},
                                  {"slug", "project-" + std::to_string(i)},
                                  {"handle", maker},
                                  {"displayName", db_["creators"][maker]["name"]},
                                  {"category", categories[static_cast<std::size_t>(i) % categories.size()]},
                                  {"likes", (i * 37) % 500},
                                  {"downloads", (i * 53) % 900},
                                  {"isNew", i % 9 == 0},
                                  {"publishedAt", iso(29 - i / 4, i)},
                                  {"coverUrl", "/uploads/cover-" + std::to_string(i) + ".png"}});
    }
}

// The helpers below are locals, so the handlers capture copies of them. They also hold this, which
// means the Routes object must stay in place for as long as its handlers can run.
void Routes::addExploreRoutes() {
    // An empty result stands for a visitor who is not signed in, and callers test for that. A
    // non-empty e-mail needs an account object, since value() throws on a null entry.
    const auto handleOf = [this](const Context& c) -> std::string {
        if (c.email.empty()) return {};
        return db_["accounts"][c.email].value("username", std::string());
    };
    const auto findItem = [this](const std::string& id) -> json* { return findById(db_["explore"], id); };
    // The stored number is a fixed base, and handles that liked the project are counted on top.
    // For exp-1 that is 1200 + 1 = 1201 after seeding.
    const auto likesOf = [this](const json& item) {
        const std::string id = item["id"];
        return item.value("likes", 0) + static_cast<int>(db_["likes"].value(id, json::array()).size());
    };
    // Returns a copy, with an empty array for a project without comments, and does not create an
    // entry for it.
    const auto commentsOf = [this](const std::string& id) { return db_["comments"].value(id, json::array()); };

    add("GET", "/explore", [this, likesOf](Context& c) {
        const std::string category = c.query["category"].empty() ? "all" : c.query["category"];
        const std::string q = lowered(trimmed(c.query["q"]));
        json matching = json::array();
        json counts = {{"all", 0}, {"apps", 0}, {"sites", 0}, {"libraries", 0}, {"downloads", 0}};
        // Copied on purpose: likes and comments are overwritten below, and writing the computed
        // likes back into the store would add the same handles again on the next request.
        for (json item : db_["explore"]) {
            const std::string haystack = lowered(item.value("title", "") + " " + item.value("summary", "") + " " +
                                                 item.value("handle", ""));
            if (!q.empty() && haystack.find(q) == std::string::npos) continue;
            const std::string kind = item.value("category", "apps");
            // Counted after the text search but before the category filter, so the numbers for the
            // other categories stay right while one is selected. Without a search the seeded data
            // gives 100 in all: 50 apps, 26 sites, 24 libraries.
            counts["all"] = counts["all"].get<int>() + 1;
            if (counts.contains(kind)) counts[kind] = counts[kind].get<int>() + 1;
            // Unlike its neighbours this is a sum of downloads, not a number of projects.
            counts["downloads"] = counts["downloads"].get<int>() + item.value("downloads", 0);
            if (category != "all" && kind != category) continue;
            item["likes"] = likesOf(item);
            item["comments"] = db_["comments"].value(item["id"].get<std::string>(), json::array()).size();
            matching.push_back(item);
        }
        // Compares the computed likes, so it must come after the loop. Equal counts keep their
        // gallery order, and any other sort value leaves that order untouched.
        if (c.query["sort"] == "popular")
            std::stable_sort(matching.begin(), matching.end(),
                             [](const json& a, const json& b) { return a["likes"].get<int>() > b["likes"].get<int>(); });
        const long total = static_cast<long>(matching.size());
        long limit = 40, offset = 0;
        // stol throws on missing or non-numeric text, in which case the default stands.
        try { limit = std::stol(c.query["limit"]); } catch (...) {}
        try { offset = std::stol(c.query["offset"]); } catch (...) {}
        json page = json::array();
        // With 100 matches, offset 80 and limit 40 the page holds the last 20. An offset past the
        // end gives an empty page, while total still reports all matches.
        for (long i = std::max(0L, offset); i < total && i < offset + limit; ++i)
            page.push_back(matching[static_cast<std::size_t>(i)]);
        return jsonReply({{"ok", true}, {"category", category}, {"sort", c.query["sort"]}, {"query", q},
                          {"counts", counts}, {"total", total}, {"limit", limit}, {"offset", offset}, {"items", page}});
    }, true);

    add("GET", "/profiles/{handle}", [this, handleOf, likesOf, commentsOf](Context& c) {
        const std::string handle = c.param(0);
        if (!db_["creators"].contains(handle)) return notFound();
        json projects = json::array();
        for (const json& item : db_["explore"])
            if (item["handle"] == handle)
                projects.push_back({{"id", item["id"]}, {"slug", item["slug"]}, {"title", item["title"]},
                                    {"summary", item.value("summary", "")}, {"likes", likesOf(item)},
                                    {"comments", commentsOf(item["id"]).size()}, {"downloads", item.value("downloads", 0)},
                                    {"coverUrl", item.value("coverUrl", "")}});
        // A copy, so the fields added for the reply do not end up in the stored creator.
        json profile = db_["creators"][handle];
        profile["url"] = "/@" + handle;
        // Only demo has a real list of followed creators; for everyone else a fixed 2 is reported.
        profile["following"] = handle == "demo" ? db_["following"].size() : 2;
        const std::string me = handleOf(c);
        // The followed list is a single one, not kept per account, so the sign-in test is what
        // keeps a visitor from appearing to follow someone.
        json viewer = {{"signedIn", !me.empty()}, {"self", me == handle},
                       {"following", findById(db_["following"], handle, "handle") != nullptr && !me.empty()}};
        return jsonReply({{"ok", true}, {"profile", profile}, {"viewer", viewer}, {"projects", projects}});
    }, true);

    add("GET", "/profiles/{handle}/followers", [this](Context& c) {
        const std::string handle = c.param(0);
        if (!db_["creators"].contains(handle)) return notFound();
        // Two followers are the same for every creator, and demo joins them once the handle is in
        // the followed list. The total counts this list and not the creator's stored followers
        // number.
        json followers = json::array({{{"handle", "lina"}, {"name", "Lina"}, {"followedAt", "2026-10-02T10:00:00Z"}},
                                      {{"handle", "sami"}, {"followedAt", "2026-11-12T10:00:00Z"}}});
        if (findById(db_["following"], handle, "handle"))
            followers.push_back({{"handle", "demo"}, {"name", "Dana"}, {"followedAt", "2026-12-01T10:00:00Z"}});
        return jsonReply({{"ok", true}, {"handle", handle}, {"total", followers.size()}, {"followers", followers}});
    }, true);

    add("GET", "/public/projects/{handle}/{slug}", [this, handleOf, likesOf, commentsOf](Context& c) {
        for (const json& item : db_["explore"]) {
            if (item["handle"] != c.param(0) || item["slug"] != c.param(1)) continue;
            const std::string id = item["id"];
            const std::string me = handleOf(c);
            json project = {{"id", id}, {"slug", item["slug"]}, {"title", item["title"]},
                            {"summary", item.value("summary", "")}, {"downloads", item.value("downloads", 0)},
                            {"publishedAt", item["publishedAt"]}, {"coverUrl", item.value("coverUrl", "")}};
            json versions = json::array();
            if (db_["publicDetails"].contains(id)) {
                // Worked on as a copy because versions is taken out to be returned beside the
                // project. The remaining details are merged in last, so they win over a basic
                // field of the same name.
                json details = db_["publicDetails"][id];
                versions = details.value("versions", json::array());
                details.erase("versions");
                project.update(details);
            }
            // Every handle in the gallery needs a creator with handle, name and followers, because
            // all three are read below without a default.
            const json& creator = db_["creators"][item["handle"].get<std::string>()];
            json comments = json::array();
            // Turns the flat stored handle and name into a nested author. The name is optional:
            // comments posted through the social route are stored without one.
            for (json comment : commentsOf(id)) {
                const std::string author = comment.value("handle", "");
                comment["author"] = {{"handle", author}};
                if (comment.contains("name")) comment["author"]["name"] = comment["name"];
                comment["mine"] = !me.empty() && author == me;
                comment.erase("handle");
                comment.erase("name");
                comments.push_back(comment);
            }
            const json liked = db_["likes"].value(id, json::array());
            json viewer = {{"signedIn", !me.empty()}, {"owner", !me.empty() && item["handle"] == me},
                           {"following", !me.empty() && findById(db_["following"], item["handle"], "handle") != nullptr},
                           {"liked", !me.empty() && std::find(liked.begin(), liked.end(), me) != liked.end()}};
            return jsonReply({{"ok", true}, {"project", project},
                              {"creator", {{"handle", creator["handle"]}, {"name", creator["name"]}}},
                              {"social", {{"likes", likesOf(item)}, {"comments", comments.size()}, {"followers", creator["followers"]}}},
                              {"viewer", viewer}, {"comments", comments}, {"versions", versions}});
        }
        return notFound();
    }, true);

    // Applies one action and replies with the project's current comments, whichever action it was.
    // Admins and the project's owner count as moderators.
    add("POST", "/projects/{id}/social", [this, handleOf, findItem, commentsOf](Context& c) {
        const std::string id = c.param(0);
        json* item = findItem(id);
        if (!item) return notFound();
        const std::string me = handleOf(c);
        const bool moderator = c.admin || (*item)["handle"] == me;
        const std::string action = c.text("action");
        json& comments = db_["comments"][id];
        // A first access creates a null entry. Left that way, even a like would reply with null
        // instead of an empty comment list.
        if (comments.is_null()) comments = json::array();
        if (action == "like") {
            json& liked = db_["likes"][id];
            if (liked.is_null()) liked = json::array();
            // A like is a toggle: the handle is added if absent and removed if present, so it
            // appears at most once and a second request undoes the first.
            const auto at = std::find(liked.begin(), liked.end(), me);
            if (at == liked.end()) liked.push_back(me); else liked.erase(at);
        } else if (action == "comment") {
            // Trimmed before the check, so a comment made only of spaces is refused.
            const std::string body = trimmed(c.text("body"));
            if (body.empty()) return error(400, "empty_comment", "Write something first.");
            comments.push_back({{"id", newId("com")}, {"body", body}, {"handle", me}, {"createdAt", "2026-12-02T09:00:00Z"}});
        } else if (action == "delete-comment" || action == "hide-comment") {
            json* comment = findById(comments, c.text("commentId"));
            if (!comment) return notFound();
            // Authors may delete their own comment, but hiding is left to moderators. Both actions
            // then remove the entry from the list. An unknown comment id is answered before
            // permission is looked at.
            const bool mine = (*comment).value("handle", "") == me;
            if (!moderator && !(action == "delete-comment" && mine)) return error(403, "forbidden", "Not allowed.");
            eraseById(comments, c.text("commentId"));
        } else {
            return error(400, "invalid_action");
        }
        return jsonReply({{"ok", true}, {"comments", commentsOf(id)}});
    });

    add("POST", "/projects/{id}/report", [this, findItem](Context& c) {
        static const std::array<const char*, 4> reasons{"spam", "harmful", "copyright", "other"};
        if (!findItem(c.param(0))) return notFound();
        const std::string reason = c.text("reason");
        // Compares text and not pointers, because reason is a std::string.
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) return error(400, "invalid_reason");
        db_["projectReports"].push_back({{"projectId", c.param(0)}, {"reason", reason}, {"note", c.text("note")}, {"by", c.email}});
        return ok();
    });
}

}  // namespace talvo::standin
