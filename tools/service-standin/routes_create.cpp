// Designs, brand kits, images and AI employees.
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

void Routes::seedCreate() {
    db_.update(json::parse(R"JSON({
  "designs": [{"id": "des-1", "title": "Launch poster"}, {"id": "des-2", "title": "Menu card"}],
  "kits": [{"id": "kit-1", "name": "Talvo"}],
  "employees": [{"id": "emp-1", "name": "Layla", "role": "Researcher"}]
})JSON"));
}

void Routes::addCreateRoutes() {
    // Designs, brand kits and images.
    add("GET", "/designs", [this](Context&) { return jsonReply({{"ok", true}, {"designs", db_["designs"]}}); });
    add("POST", "/designs/generate", [this](Context& c) {
        json design = {{"id", newId("des")}, {"title", c.text("prompt").empty() ? "Untitled" : c.text("prompt")}};
        db_["designs"].push_back(design);
        return jsonReply({{"ok", true}, {"design", design}, {"engine", "standin"}});
    });
    add("GET", "/designs/{id}", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        return jsonReply({{"ok", true}, {"design", *d}, {"document", {{"layers", json::array()}}}});
    });
    add("POST", "/designs/{id}/patch", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        return jsonReply({{"ok", true}, {"design", *d}, {"notes", json::array({"Applied: " + c.text("text")})}});
    });
    add("DELETE", "/designs/{id}", [this](Context& c) {
        if (!eraseById(db_["designs"], c.param(0))) return notFound();
        return ok();
    });
    add("GET", "/designs/{id}/score", [this](Context& c) {
        if (!findById(db_["designs"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"profile", c.query["profile"]}, {"score", 82}});
    });
    add("GET", "/brand-kits", [this](Context&) { return jsonReply({{"ok", true}, {"kits", db_["kits"]}}); });
    add("POST", "/brand-kits", [this](Context& c) {
        json kit = {{"id", newId("kit")}, {"name", c.text("name")}};
        db_["kits"].push_back(kit);
        return jsonReply({{"ok", true}, {"kit", kit}});
    });
    add("DELETE", "/brand-kits/{id}", [this](Context& c) {
        if (!eraseById(db_["kits"], c.param(0))) return notFound();
        return ok();
    });
    add("GET", "/images/status", [](Context&) {
        return jsonReply({{"ok", true}, {"enabled", true}, {"provider", "standin"}, {"model", "demo-image"}, {"remaining", 40}});
    });
    add("POST", "/images/generate", [this](Context& c) {
        if (c.text("prompt").empty()) return error(400, "missing_prompt", "Describe the image.");
        return jsonReply({{"ok", true}, {"url", "/uploads/demo.png"}, {"threadId", c.text("threadId").empty() ? newId("img") : c.text("threadId")},
                          {"edited", !c.text("baseImageUrl").empty()}, {"latencyMs", 1200}});
    });
}

void Routes::addEmployeeRoutes() {
    // Employees.
    add("GET", "/employees", [this](Context&) { return jsonReply({{"ok", true}, {"employees", db_["employees"]}}); });
    add("POST", "/employees", [this](Context& c) {
        if (c.text("name").empty()) return error(400, "missing_name", "Give the employee a name.");
        json e = c.body;
        e["id"] = newId("emp");
        db_["employees"].push_back(e);
        return jsonReply({{"ok", true}, {"employee", e}});
    });
    add("GET", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        return jsonReply({{"ok", true}, {"employee", *e}, {"shifts", json::array()},
                          {"messages", json::array({{{"id", "msg-1"}, {"role", "assistant"}, {"content", "Good morning."}}})},
                          {"runs", json::array()}});
    });
    add("PATCH", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        if (c.body.is_object())
            for (auto& [key, value] : c.body.items()) (*e)[key] = value;
        return jsonReply({{"ok", true}, {"employee", *e}});
    });
    add("DELETE", "/employees/{id}", [this](Context& c) {
        if (!eraseById(db_["employees"], c.param(0))) return notFound();
        return ok();
    });
    add("POST", "/employees/{id}/chat", [this](Context& c) {
        if (!findById(db_["employees"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"reply", "Noted: " + c.text("content")}, {"credits", 1}});
    });
    add("POST", "/employees/{id}/run", [this](Context& c) {
        if (!findById(db_["employees"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"reply", "Today's brief is ready."}, {"credits", 2}});
    });
}

}  // namespace talvo::standin
