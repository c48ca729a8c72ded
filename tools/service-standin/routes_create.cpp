// Designs, brand kits, images and AI employees. Generations answer after a delay, as the
// service's do (TALVO_STANDIN_GENERATION_MS, 1500 ms unless set); employees answer chats
// and briefs with a short reply that is kept in their conversation.
#include "tools/service-standin/route_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace talvo::standin {

using nlohmann::json;

namespace {

// Serves designs, brand kits, images and employees from db_, which seedCreate() must fill first. A
// handler checks the request, changes the stored records, and only then builds its answer;
// generations, chats and briefs also set a delay on it, so the change is stored before the client
// hears of it. Pictures are drawn on demand from a hash of a seed text, sent as PNG bytes for a
// design's export and as a base64 data URL for an image. Conversations are kept under the
// employee's id, apart from the employee's record.
std::chrono::milliseconds generationDelay() {
    if (const char* text = std::getenv("TALVO_STANDIN_GENERATION_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        // The whole text must be a number: "200ms" stops at "m" and an empty value has no digits,
        // so both fall back to 1500. Values above a minute are refused too, including one too
        // large for a long, which strtol() turns into LONG_MAX. The variable is read at each call.
        if (end != text && *end == '\0' && ms >= 0 && ms <= 60000) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1500);
}

// What an export of each format is sent as.
const char* mediaTypeOf(const std::string& format) {
    // Formats are matched exactly, in lower case. The export route turns the null for an unknown
    // one into a 400.
    if (format == "png") return "image/png";
    if (format == "jpeg") return "image/jpeg";
    if (format == "svg") return "image/svg+xml";
    if (format == "pdf") return "application/pdf";
    return nullptr;
}

// A PNG of w x h pixels: a diagonal blend between two colours picked from the seed, so
// that each design has a rendering of its own shape and colour. Stored (uncompressed)
// deflate blocks keep the writer short.
std::uint32_t crc32(const std::string& bytes) {
    // The CRC-32 that PNG chunks carry, worked out bit by bit without a table.
    std::uint32_t c = 0xFFFFFFFFu;
    // unsigned char matters: a byte above 127 held in a signed char would spread its sign into the
    // upper bits.
    for (unsigned char b : bytes) {
        c ^= b;
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// Highest byte first, the order PNG uses for its numbers: 258 becomes 00 00 01 02.
void putBE32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A chunk is its length, type, data and checksum. The length counts the data alone, but the
// checksum covers the type as well, hence the joined string. "type" must hold four characters.
// IEND, with no data, takes 12 bytes.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBE32(out, crc32(typed));
}

// Builds the pixel rows, wraps them in a zlib stream and puts that in PNG chunks. Width and height
// must be at least 1. The same seed gives the same colours throughout a run, but std::hash need
// not give the same value in another run or library.
std::string blendPNG(int w, int h, const std::string& seed) {
    static const unsigned char palette[][3] = {{91, 140, 255}, {124, 92, 255}, {56, 189, 248}, {47, 191, 143},
                                               {245, 164, 92}, {155, 124, 255}, {255, 107, 107}, {52, 211, 153}};
    const std::size_t n = sizeof(palette) / sizeof(palette[0]);
    const std::size_t hash = std::hash<std::string>{}(seed);
    const unsigned char* a = palette[hash % n];
    // The second colour lies hash / n + 1 places after the first, wrapping at the end. With 8
    // colours and a hash of 10, the first is index 2 and the second (1 + 1 + 2) % 8 = 4.
    const unsigned char* b = palette[(hash / n + 1 + hash % n) % n];
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Every row starts with its filter byte, so the data holds h * (1 + 3 * w) bytes: 12352
        // for 64 x 64.
        raw.push_back('\0');  // no filter
        for (int x = 0; x < w; ++x) {
            // Runs from 0 at the top left to 1 at the bottom right. max() keeps a picture one
            // pixel wide or high from dividing by zero.
            const double t = (double(x) / std::max(1, w - 1) + double(y) / std::max(1, h - 1)) / 2;
            for (int ch = 0; ch < 3; ++ch)
                raw.push_back(static_cast<char>(static_cast<unsigned char>(std::lround(a[ch] + (b[ch] - a[ch]) * t))));
        }
    }
    std::string z = "\x78\x01";
    // A stored block has a 16-bit length, so the data is cut into pieces of at most 65535 bytes. A
    // 400 x 400 picture has 480400 bytes and needs eight blocks, the last of 21655.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t len = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + len >= raw.size();
        // The lowest bit marks the final block; the zero bits above it mean "stored". A decoder
        // reads on until it meets that mark, so exactly one block must carry it.
        z.push_back(last ? '\x01' : '\x00');
        // The length goes low byte first, followed by its complement, which a decoder compares
        // with it: 65535 is written FF FF 00 00.
        z.push_back(static_cast<char>(len & 0xFF));
        z.push_back(static_cast<char>(len >> 8));
        z.push_back(static_cast<char>(~len & 0xFF));
        z.push_back(static_cast<char>((~len >> 8) & 0xFF));
        z.append(raw, at, len);
        at += len;
        if (last) break;
    }
    // Adler-32, which ends a zlib stream. It is taken over the raw rows, not over the blocks with
    // their headers, and written high byte first, unlike the block lengths.
    std::uint32_t s1 = 1, s2 = 0;
    for (unsigned char c : raw) {
        s1 = (s1 + c) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    putBE32(z, (s2 << 16) | s1);
    std::string ihdr;
    putBE32(ihdr, static_cast<std::uint32_t>(w));
    putBE32(ihdr, static_cast<std::uint32_t>(h));
    // The explicit length is needed because of the zero bytes: without it the string would end
    // after the second byte and the header would be too short.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // PNG requires this order: the header first, IEND last.
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", "");
    return png;
}

// The rendering of a design, a tenth of its size (at least a pixel each way).
std::string designPNG(const json& design) {
    // 1080 x 1350 gives 108 x 135. Sizes under 10 would divide to 0 and are raised to 1, and the
    // cap of 400 limits what one export has to build.
    const int w = std::clamp(design.value("width", 1080) / 10, 1, 400);
    const int h = std::clamp(design.value("height", 1080) / 10, 1, 400);
    // The revision is part of the seed, "des-1#2" for the seeded poster, so a patched design can
    // get other colours under the same id.
    return blendPNG(w, h, design.value("id", std::string()) + "#" + std::to_string(design.value("revision", 1)));
}

const char base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Turns three bytes into four digits, and pads a shorter tail with "=" so that the length is a
// multiple of four. Empty input gives empty text.
std::string base64(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap to a huge number for inputs under
    // two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes above 127 from being widened as negative numbers, which would
        // overwrite their neighbours' bits.
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(base64Digits[(v >> k) & 63]);
    }
    // One or two bytes are left. "M" becomes "TQ==" and "Ma" becomes "TWE="; the missing bytes
    // count as zero bits.
    if (i < bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
        out.push_back(base64Digits[(v >> 18) & 63]);
        out.push_back(base64Digits[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? base64Digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Every format not named here comes out as PNG, so the caller must have refused unknown ones with
// mediaTypeOf(). The PDF and JPEG hold only the opening and closing marks of their formats, with
// no page or picture between them; the SVG is one rectangle of the design's size.
std::string exportBytes(const std::string& format, const json& design) {
    const std::string w = std::to_string(design.value("width", 1080)), h = std::to_string(design.value("height", 1080));
    if (format == "svg")
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
               "\"><rect width=\"100%\" height=\"100%\" fill=\"#5B8CFF\"/></svg>";
    if (format == "pdf") return "%PDF-1.4\n% " + design.value("title", std::string("Design")) + "\n%%EOF\n";
    if (format == "jpeg") return std::string("\xFF\xD8\xFF\xE0", 4) + "standin-jpeg" + std::string("\xFF\xD9", 2);
    return designPNG(design);
}

// Keyed by employee id. "emp-2" has no entry, so readers must cope with a missing conversation.
json seededMessages() {
    return json::parse(R"JSON({
  "emp-1": [
    {"id": "msg-1", "role": "user", "content": "What's on the plan for today?", "createdAt": "2026-12-15T08:58:00Z"},
    {"id": "msg-2", "role": "assistant", "content": "Good morning. Today:\n\n- Review the **checkout** pull request\n- Fix the flaky login test\n- Draft the release notes", "createdAt": "2026-12-15T09:00:00Z"}
  ]
})JSON");
}

}  // namespace

// imageCredits is the price of one image by quality and imageRemaining the balance it is taken
// from: 240 pays for 60 fast or 20 hq images. Some records leave out optional fields, such as
// "pack" and "updatedAt" on des-3, so handlers read them with defaults or pass them on as they
// are.
void Routes::seedCreate() {
    db_.update(json::parse(R"JSON({
  "designs": [
    {"id": "des-1", "title": "Launch poster", "width": 1080, "height": 1350, "pack": "poster", "revision": 2,
     "createdAt": "2026-12-10T10:00:00Z", "updatedAt": "2026-12-12T09:30:00Z"},
    {"id": "des-2", "title": "Menu card", "width": 1080, "height": 1080, "pack": "social", "revision": 1,
     "createdAt": "2026-12-11T14:20:00Z", "updatedAt": "2026-12-11T14:20:00Z"},
    {"id": "des-3", "title": "Event banner", "width": 1920, "height": 1080, "revision": 1,
     "createdAt": "2026-12-13T16:45:00Z"}
  ],
  "kits": [
    {"id": "kit-1", "name": "Talvo", "createdAt": "2026-12-01T08:00:00Z",
     "tokens": {"bg": "#0B0B0F", "surface": "#1A1A22", "fg": "#FFFFFF", "muted": "#9CA3AF", "border": "#2A2A35",
                "accent": "#5B8CFF", "accent2": "#7C5CFF", "onAccent": "#FFFFFF",
                "fontDisplay": "ibm-plex-ar", "fontBody": "cairo"}}
  ],
  "imageCredits": {"fast": 4, "hq": 12},
  "imageRemaining": 240,
  "employeeLimit": 5,
  "employees": [
    {"id": "emp-1", "name": "Layla Haddad", "role": "developer", "persona": "Careful, writes tests first.",
     "traits": [], "modelId": "talvo-kalvek", "timezone": "Asia/Riyadh", "status": "active",
     "dailyCreditLimit": 100, "briefTime": "09:00", "shifts": []},
    {"id": "emp-2", "name": "Omar", "role": "marketer", "persona": "Short, punchy copy.", "traits": [],
     "modelId": "talvo-sorvik", "timezone": "Europe/London", "status": "paused", "dailyCreditLimit": 50,
     "shifts": []}
  ]
})JSON"));
    // Replaces all conversations at once, so seeding again also drops the messages added since.
    db_["employeeMessages"] = seededMessages();
}

// The design, brand kit and image routes. Checks that read the body directly come after one that
// needs a non-empty text field: that proves the body is an object, without which value() would
// throw.
void Routes::addCreateRoutes() {
    // Designs.
    add("GET", "/designs", [this](Context& c) {
        json designs = db_["designs"];
        const std::string limit = c.query.count("limit") ? c.query["limit"] : "";
        // Only digits, and at most five of them, reach stoul(), so it can neither throw nor
        // overflow. Any other limit is ignored and the whole list is sent.
        if (!limit.empty() && limit.find_first_not_of("0123456789") == std::string::npos && limit.size() < 6) {
            const std::size_t n = std::stoul(limit);
            if (designs.size() > n) designs.erase(designs.begin() + static_cast<long>(n), designs.end());
        }
        return jsonReply({{"ok", true}, {"designs", designs}});
    });
    add("POST", "/designs/generate", [this](Context& c) {
        const std::string prompt = trimmed(c.text("prompt"));
        if (prompt.empty()) return error(400, "missing_prompt", "Describe the design.");
        // value() with a null default lets a missing size fail the same test as text or 1080.5.
        if (!c.body.value("width", json()).is_number_integer() || !c.body.value("height", json()).is_number_integer())
            return error(400, "invalid_size", "Width and height must be whole numbers.");
        const std::string kit = c.text("brandKitId");
        // Checked before anything is stored, so a request with an unknown kit leaves no design
        // behind.
        if (!kit.empty() && !findById(db_["kits"], kit)) return error(404, "not_found", "Brand kit not found.");
        json design = {{"id", newId("des")}, {"title", leadingCharacters(prompt, 40)}, {"width", c.body["width"]},
                       {"height", c.body["height"]}, {"pack", kit.empty() ? "poster" : "brand"}, {"revision", 1},
                       {"createdAt", "2026-12-15T12:00:00Z"}, {"updatedAt", "2026-12-15T12:00:00Z"}};
        // New designs go to the front, so a limited list shows the latest generated ones first.
        db_["designs"].insert(db_["designs"].begin(), design);
        // The document is built for the answer and not stored. Here it holds the full prompt,
        // while GET /designs/{id} builds one from the title, which was cut to 40 characters.
        Reply r = jsonReply({{"ok", true}, {"design", design},
                             {"document", {{"layers", json::array({{{"type", "text"}, {"text", prompt}}})}}},
                             {"engine", c.text("engine")}, {"ms", 1500}});
        r.delay = generationDelay();
        return r;
    });
    add("GET", "/designs/{id}", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        return jsonReply({{"ok", true}, {"design", *d},
                          {"document", {{"layers", json::array({{{"type", "text"}, {"text", d->value("title", "")}}})},
                                        {"revision", d->value("revision", 1)}}}});
    });
    add("POST", "/designs/{id}/patch", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        const std::string text = trimmed(c.text("text"));
        if (text.empty()) return error(400, "missing_text", "Say what to change.");
        // The revision is optional, but one that is sent must match the stored one. The seeded
        // des-1 is at 2: a patch sent with 2 moves it to 3, and sending 2 again answers 409. This
        // keeps one client from overwriting an edit it has not seen.
        if (c.body.contains("revision") && c.body["revision"] != (*d)["revision"])
            return error(409, "stale_revision", "The design changed since you opened it.");
        (*d)["revision"] = d->value("revision", 1) + 1;
        (*d)["updatedAt"] = "2026-12-15T12:05:00Z";
        // The requested change is only echoed, in lastEdit and the notes; the title and size stay
        // as they were.
        return jsonReply({{"ok", true}, {"design", *d},
                          {"document", {{"layers", json::array({{{"type", "text"}, {"text", d->value("title", "")}}})},
                                        {"revision", (*d)["revision"]}, {"lastEdit", text}}},
                          {"notes", json::array({"Applied: " + text})}});
    });
    add("DELETE", "/designs/{id}", [this](Context& c) {
        if (!eraseById(db_["designs"], c.param(0))) return notFound();
        return ok({{"removed", true}});
    });
    add("GET", "/designs/{id}/score", [this](Context& c) {
        if (!findById(db_["designs"], c.param(0))) return notFound();
        // The score and checks are the same for every design, and the profile is sent back as it
        // came.
        return jsonReply({{"ok", true}, {"profile", c.query["profile"]}, {"score", 82},
                          {"checks", {{"contrast", "pass"}, {"hierarchy", "pass"}, {"margins", "warn"}}}});
    });
    add("GET", "/designs/{id}/export", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        // A missing format means PNG, but an empty "format=" is refused below as unknown.
        const std::string format = c.query.count("format") ? c.query["format"] : "png";
        const char* type = mediaTypeOf(format);
        if (!type) return error(400, "invalid_format", "Unknown export format.");
        Reply r;
        // The body is the file itself, not JSON, so the content type has to be replaced as well.
        r.body = exportBytes(format, *d);
        r.contentType = type;
        return r;
    });

    // Brand kits.
    add("GET", "/brand-kits", [this](Context&) { return jsonReply({{"ok", true}, {"kits", db_["kits"]}}); });
    add("POST", "/brand-kits", [this](Context& c) {
        // Trimming serves the check only; the name is stored as it was sent.
        if (trimmed(c.text("name")).empty()) return error(400, "missing_name", "Name the brand kit.");
        json kit = {{"id", newId("kit")}, {"name", c.text("name")}, {"createdAt", "2026-12-15T12:00:00Z"}};
        if (c.body.contains("tokens")) kit["tokens"] = c.body["tokens"];
        db_["kits"].push_back(kit);
        return jsonReply({{"ok", true}, {"kit", kit}});
    });
    add("DELETE", "/brand-kits/{id}", [this](Context& c) {
        if (!eraseById(db_["kits"], c.param(0))) return notFound();
        return ok({{"removed", true}});
    });

    // Images.
    add("GET", "/images/status", [this](Context&) {
        return jsonReply({{"ok", true}, {"enabled", true}, {"provider", "standin"}, {"model", "demo-image"},
                          {"credits", db_["imageCredits"]}, {"remaining", db_["imageRemaining"]}});
    });
    add("POST", "/images/generate", [this](Context& c) {
        if (trimmed(c.text("prompt")).empty()) return error(400, "missing_prompt", "Describe the image.");
        const std::string quality = c.text("quality");
        // Comes before the price lookup, whose default of 0 would make an unknown quality free.
        if (quality != "fast" && quality != "hq") return error(400, "invalid_quality", "Unknown quality.");
        const int cost = db_["imageCredits"].value(quality, 0);
        const int remaining = db_["imageRemaining"].get<int>();
        // All refusals come before the charge, so a refused request costs nothing. A balance equal
        // to the price is enough and goes to 0; it cannot fall below.
        if (remaining < cost) return error(402, "insufficient_credits", "Not enough credits for this image.");
        db_["imageRemaining"] = remaining - cost;
        // Portrait gives 64 x 96 pixels, landscape 96 x 64, and any other size 64 x 64.
        const bool tall = c.text("size") == "portrait", wide = c.text("size") == "landscape";
        // The picture travels inside the answer, so the client needs no second request. The prompt
        // and quality choose the colours; the size changes only the shape.
        const std::string picture = "data:image/png;base64," +
                                    base64(blendPNG(wide ? 96 : 64, tall ? 96 : 64, c.text("prompt") + quality));
        // A thread id that was sent is kept, so further images stay in that thread; otherwise a
        // new one is made.
        Reply r = jsonReply({{"ok", true}, {"url", picture},
                             {"threadId", c.text("threadId").empty() ? newId("img") : c.text("threadId")},
                             {"edited", !c.text("baseImageUrl").empty()},
                             {"credits", {{"charged", cost}, {"remaining", remaining - cost}}}, {"latencyMs", 1200}});
        r.delay = generationDelay();
        return r;
    });
}

// The employee routes work on two records: the list in "employees", and the messages in
// "employeeMessages" under the employee's id. An id must therefore stay the same for as long as
// the employee exists.
void Routes::addEmployeeRoutes() {
    add("GET", "/employees", [this](Context&) {
        return jsonReply({{"ok", true}, {"employees", db_["employees"]},
                          {"limits", {{"maxEmployees", db_["employeeLimit"]}}}});
    });
    add("POST", "/employees", [this](Context& c) {
        if (trimmed(c.text("name")).empty()) return error(400, "missing_name", "Give the employee a name.");
        // Two employees are seeded with a limit of 5, so three more can be added before this
        // refuses. Paused ones count too.
        if (db_["employees"].size() >= db_["employeeLimit"].get<std::size_t>())
            return error(403, "employee_limit", "Your plan allows no more employees.");
        json e = c.body;
        // Set after the body is copied, so an id from the client is replaced. The defaults below
        // only fill what the client left out.
        e["id"] = newId("emp");
        if (!e.contains("status")) e["status"] = "active";
        if (!e.contains("dailyCreditLimit")) e["dailyCreditLimit"] = 100;
        db_["employees"].push_back(e);
        return jsonReply({{"ok", true}, {"employee", e}});
    });
    add("GET", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        // value() rather than operator[], so that reading an employee without messages does not
        // create an entry.
        const json messages = db_["employeeMessages"].value(c.param(0), json::array());
        // Any status but "paused" is shown as online.
        const bool paused = e->value("status", "") == "paused";
        json presence = {{"status", paused ? "paused" : "online"}, {"label", paused ? "Off shift" : "On shift"}};
        // The time is fixed; briefTime only decides whether it is sent. In the seed, emp-1 has one
        // and emp-2 does not.
        if (e->contains("briefTime")) presence["nextBriefAt"] = "2026-12-16T09:00:00Z";
        return jsonReply({{"ok", true}, {"employee", *e}, {"shifts", e->value("shifts", json::array())},
                          {"messages", messages}, {"runs", json::array()}, {"presence", presence}});
    });
    add("PATCH", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        if (!c.body.is_object()) return error(400, "invalid_body", "Send the fields to change.");
        // Tested only when a name is sent, so other fields can change without it. All checks come
        // before the first write, so a refused request changes nothing.
        if (c.body.contains("name") && (!c.body["name"].is_string() || trimmed(c.body["name"].get<std::string>()).empty()))
            return error(400, "missing_name", "Give the employee a name.");
        // The id is skipped because the conversation is stored under it. A null value is stored as
        // null; it does not remove the field.
        for (auto& [key, value] : c.body.items())
            if (key != "id") (*e)[key] = value;
        return jsonReply({{"ok", true}, {"employee", *e}});
    });
    add("DELETE", "/employees/{id}", [this](Context& c) {
        if (!eraseById(db_["employees"], c.param(0))) return notFound();
        // The conversation is a separate record, so it has to be removed as well. Nothing happens
        // if there is none.
        db_["employeeMessages"].erase(c.param(0));
        return ok({{"removed", true}});
    });
    add("POST", "/employees/{id}/chat", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        const std::string content = trimmed(c.text("content"));
        if (content.empty()) return error(400, "missing_content", "Write a message.");
        const std::string reply = "Noted: " + content + ". I'll get on it.";
        // operator[] adds a null entry for an employee without a conversation, and the first
        // push_back() turns it into an array.
        json& messages = db_["employeeMessages"][c.param(0)];
        messages.push_back({{"id", newId("msg")}, {"role", "user"}, {"content", content}, {"createdAt", "2026-12-15T12:00:00Z"}});
        messages.push_back({{"id", newId("msg")}, {"role", "assistant"}, {"content", reply}, {"createdAt", "2026-12-15T12:00:05Z"}});
        Reply r = jsonReply({{"ok", true}, {"reply", reply}, {"credits", 1}});
        // A chat waits a third of a generation's time: 500 ms by default.
        r.delay = generationDelay() / 3;
        return r;
    });
    add("POST", "/employees/{id}/run", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        const std::string brief = "**Daily brief** for " + e->value("name", std::string()) +
                                  "\n\n1. Yesterday: two tasks closed\n2. Today: the release checklist";
        // The brief joins the same conversation as the chats, so GET /employees/{id} shows it
        // among the messages.
        db_["employeeMessages"][c.param(0)].push_back(
            {{"id", newId("msg")}, {"role", "assistant"}, {"content", brief}, {"createdAt", "2026-12-15T12:00:00Z"}});
        (*e)["lastBriefOn"] = "2026-12-15";
        Reply r = jsonReply({{"ok", true}, {"reply", brief}, {"credits", 2}});
        // Half of a generation's time: 750 ms by default.
        r.delay = generationDelay() / 2;
        return r;
    });
}

}  // namespace talvo::standin
