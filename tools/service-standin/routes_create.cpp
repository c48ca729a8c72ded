// Designs, brand kits, images and AI employees. Generations answer after a delay, as the
// service's do (TALVO_STANDIN_GENERATION_MS, 1500 ms unless set); employees answer chats
// and briefs with a short reply that is kept in their conversation.
#include "tools/service-standin/route_support.h"

#include <cstdlib>
#include <string>

namespace talvo::standin {

using nlohmann::json;

namespace {

std::chrono::milliseconds generationDelay() {
    if (const char* text = std::getenv("TALVO_STANDIN_GENERATION_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && ms >= 0 && ms <= 60000) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1500);
}

// What an export of each format is sent as.
const char* mediaTypeOf(const std::string& format) {
    if (format == "png") return "image/png";
    if (format == "jpeg") return "image/jpeg";
    if (format == "svg") return "image/svg+xml";
    if (format == "pdf") return "application/pdf";
    return nullptr;
}

std::string exportBytes(const std::string& format, const json& design) {
    const std::string w = std::to_string(design.value("width", 1080)), h = std::to_string(design.value("height", 1080));
    if (format == "svg")
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
               "\"><rect width=\"100%\" height=\"100%\" fill=\"#5B8CFF\"/></svg>";
    if (format == "pdf") return "%PDF-1.4\n% " + design.value("title", std::string("Design")) + "\n%%EOF\n";
    if (format == "jpeg") return std::string("\xFF\xD8\xFF\xE0", 4) + "standin-jpeg" + std::string("\xFF\xD9", 2);
    return demoPNG;
}

json seededMessages() {
    return json::parse(R"JSON({
  "emp-1": [
    {"id": "msg-1", "role": "user", "content": "What's on the plan for today?", "createdAt": "2026-12-15T08:58:00Z"},
    {"id": "msg-2", "role": "assistant", "content": "Good morning. Today:\n\n- Review the **checkout** pull request\n- Fix the flaky login test\n- Draft the release notes", "createdAt": "2026-12-15T09:00:00Z"}
  ]
})JSON");
}

}  // namespace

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
    db_["employeeMessages"] = seededMessages();
}

void Routes::addCreateRoutes() {
    // Designs.
    add("GET", "/designs", [this](Context& c) {
        json designs = db_["designs"];
        const std::string limit = c.query.count("limit") ? c.query["limit"] : "";
        if (!limit.empty() && limit.find_first_not_of("0123456789") == std::string::npos && limit.size() < 6) {
            const std::size_t n = std::stoul(limit);
            if (designs.size() > n) designs.erase(designs.begin() + static_cast<long>(n), designs.end());
        }
        return jsonReply({{"ok", true}, {"designs", designs}});
    });
    add("POST", "/designs/generate", [this](Context& c) {
        const std::string prompt = trimmed(c.text("prompt"));
        if (prompt.empty()) return error(400, "missing_prompt", "Describe the design.");
        if (!c.body.value("width", json()).is_number_integer() || !c.body.value("height", json()).is_number_integer())
            return error(400, "invalid_size", "Width and height must be whole numbers.");
        const std::string kit = c.text("brandKitId");
        if (!kit.empty() && !findById(db_["kits"], kit)) return error(404, "not_found", "Brand kit not found.");
        json design = {{"id", newId("des")}, {"title", prompt.substr(0, 40)}, {"width", c.body["width"]},
                       {"height", c.body["height"]}, {"pack", kit.empty() ? "poster" : "brand"}, {"revision", 1},
                       {"createdAt", "2026-12-15T12:00:00Z"}, {"updatedAt", "2026-12-15T12:00:00Z"}};
        db_["designs"].insert(db_["designs"].begin(), design);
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
        if (c.body.contains("revision") && c.body["revision"] != (*d)["revision"])
            return error(409, "stale_revision", "The design changed since you opened it.");
        (*d)["revision"] = d->value("revision", 1) + 1;
        (*d)["updatedAt"] = "2026-12-15T12:05:00Z";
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
        return jsonReply({{"ok", true}, {"profile", c.query["profile"]}, {"score", 82},
                          {"checks", {{"contrast", "pass"}, {"hierarchy", "pass"}, {"margins", "warn"}}}});
    });
    add("GET", "/designs/{id}/export", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        const std::string format = c.query.count("format") ? c.query["format"] : "png";
        const char* type = mediaTypeOf(format);
        if (!type) return error(400, "invalid_format", "Unknown export format.");
        Reply r;
        r.body = exportBytes(format, *d);
        r.contentType = type;
        return r;
    });

    // Brand kits.
    add("GET", "/brand-kits", [this](Context&) { return jsonReply({{"ok", true}, {"kits", db_["kits"]}}); });
    add("POST", "/brand-kits", [this](Context& c) {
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
        if (quality != "fast" && quality != "hq") return error(400, "invalid_quality", "Unknown quality.");
        const int cost = db_["imageCredits"].value(quality, 0);
        const int remaining = db_["imageRemaining"].get<int>();
        if (remaining < cost) return error(402, "insufficient_credits", "Not enough credits for this image.");
        db_["imageRemaining"] = remaining - cost;
        Reply r = jsonReply({{"ok", true}, {"url", "/uploads/demo.png"},
                             {"threadId", c.text("threadId").empty() ? newId("img") : c.text("threadId")},
                             {"edited", !c.text("baseImageUrl").empty()},
                             {"credits", {{"charged", cost}, {"remaining", remaining - cost}}}, {"latencyMs", 1200}});
        r.delay = generationDelay();
        return r;
    });
}

void Routes::addEmployeeRoutes() {
    add("GET", "/employees", [this](Context&) {
        return jsonReply({{"ok", true}, {"employees", db_["employees"]},
                          {"limits", {{"maxEmployees", db_["employeeLimit"]}}}});
    });
    add("POST", "/employees", [this](Context& c) {
        if (trimmed(c.text("name")).empty()) return error(400, "missing_name", "Give the employee a name.");
        if (db_["employees"].size() >= db_["employeeLimit"].get<std::size_t>())
            return error(403, "employee_limit", "Your plan allows no more employees.");
        json e = c.body;
        e["id"] = newId("emp");
        if (!e.contains("status")) e["status"] = "active";
        if (!e.contains("dailyCreditLimit")) e["dailyCreditLimit"] = 100;
        db_["employees"].push_back(e);
        return jsonReply({{"ok", true}, {"employee", e}});
    });
    add("GET", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        const json messages = db_["employeeMessages"].value(c.param(0), json::array());
        const bool paused = e->value("status", "") == "paused";
        json presence = {{"status", paused ? "paused" : "online"}, {"label", paused ? "Off shift" : "On shift"}};
        if (e->contains("briefTime")) presence["nextBriefAt"] = "2026-12-16T09:00:00Z";
        return jsonReply({{"ok", true}, {"employee", *e}, {"shifts", e->value("shifts", json::array())},
                          {"messages", messages}, {"runs", json::array()}, {"presence", presence}});
    });
    add("PATCH", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        if (!c.body.is_object()) return error(400, "invalid_body", "Send the fields to change.");
        if (c.body.contains("name") && (!c.body["name"].is_string() || trimmed(c.body["name"].get<std::string>()).empty()))
            return error(400, "missing_name", "Give the employee a name.");
        for (auto& [key, value] : c.body.items())
            if (key != "id") (*e)[key] = value;
        return jsonReply({{"ok", true}, {"employee", *e}});
    });
    add("DELETE", "/employees/{id}", [this](Context& c) {
        if (!eraseById(db_["employees"], c.param(0))) return notFound();
        db_["employeeMessages"].erase(c.param(0));
        return ok({{"removed", true}});
    });
    add("POST", "/employees/{id}/chat", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        const std::string content = trimmed(c.text("content"));
        if (content.empty()) return error(400, "missing_content", "Write a message.");
        const std::string reply = "Noted: " + content + ". I'll get on it.";
        json& messages = db_["employeeMessages"][c.param(0)];
        messages.push_back({{"id", newId("msg")}, {"role", "user"}, {"content", content}, {"createdAt", "2026-12-15T12:00:00Z"}});
        messages.push_back({{"id", newId("msg")}, {"role", "assistant"}, {"content", reply}, {"createdAt", "2026-12-15T12:00:05Z"}});
        Reply r = jsonReply({{"ok", true}, {"reply", reply}, {"credits", 1}});
        r.delay = generationDelay() / 3;
        return r;
    });
    add("POST", "/employees/{id}/run", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        const std::string brief = "**Daily brief** for " + e->value("name", std::string()) +
                                  "\n\n1. Yesterday: two tasks closed\n2. Today: the release checklist";
        db_["employeeMessages"][c.param(0)].push_back(
            {{"id", newId("msg")}, {"role", "assistant"}, {"content", brief}, {"createdAt", "2026-12-15T12:00:00Z"}});
        (*e)["lastBriefOn"] = "2026-12-15";
        Reply r = jsonReply({{"ok", true}, {"reply", brief}, {"credits", 2}});
        r.delay = generationDelay() / 2;
        return r;
    });
}

}  // namespace talvo::standin
