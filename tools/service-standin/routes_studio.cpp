// Studio threads and the studio turn stream.
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

void Routes::seedStudio() {
    db_.update(json::parse(R"JSON({
  "threads": [{"id": "th-1", "title": "Landing page ideas"}, {"id": "th-2", "title": "Logo colours"}],
  "messages": {"th-1": [{"id": "msg-1", "role": "user", "content": "Ideas for a landing page?"}, {"id": "msg-2", "role": "assistant", "content": "Start with one clear promise."}]}
})JSON"));
}

void Routes::addStudioRoutes() {
    // Studio threads and the two event streams.
    add("GET", "/studio/threads", [this](Context& c) {
        json threads = json::array();
        const std::string q = lowered(c.query["q"]);
        for (const json& t : db_["threads"])
            if (q.empty() || lowered(t["title"].get<std::string>()).find(q) != std::string::npos) threads.push_back(t);
        return jsonReply({{"ok", true}, {"threads", threads}});
    });
    add("GET", "/studio/threads/{id}", [this](Context& c) {
        json* t = findById(db_["threads"], c.param(0));
        if (!t) return notFound();
        return jsonReply({{"ok", true}, {"thread", *t}, {"messages", db_["messages"].value(c.param(0), json::array())}});
    });
    add("PATCH", "/studio/threads/{id}", [this](Context& c) {
        json* t = findById(db_["threads"], c.param(0));
        if (!t) return notFound();
        (*t)["title"] = c.text("title");
        return jsonReply({{"ok", true}, {"thread", *t}});
    });
    add("DELETE", "/studio/threads/{id}", [this](Context& c) {
        if (!eraseById(db_["threads"], c.param(0))) return notFound();
        return ok();
    });
    add("DELETE", "/studio/threads/{id}/lessons", [this](Context& c) {
        if (!findById(db_["threads"], c.param(0))) return notFound();
        return ok({{"removed", true}});
    });
    add("POST", "/studio/chat", [this](Context& c) {
        if (c.text("content").empty()) return error(400, "missing_content", "Write a message.");
        return streamTurn(c);
    });
}

Reply Routes::streamTurn(Context& c) {
    std::string thread = c.text("threadId");
    if (thread.empty()) {
        thread = newId("th");
        db_["threads"].push_back({{"id", thread}, {"title", c.text("content").substr(0, 40)}});
    }
    const std::string content = c.text("content");
    const std::string answer = "Here is a first idea for \"" + content + "\".";
    db_["messages"][thread].push_back({{"id", newId("msg")}, {"role", "user"}, {"content", content}});
    db_["messages"][thread].push_back({{"id", newId("msg")}, {"role", "assistant"}, {"content", answer}});
    Reply r;
    r.headers.emplace_back("X-Talvo-Thread", thread);
    r.events.push_back(json({{"type", "start"}, {"threadId", thread}}).dump());
    for (std::size_t i = 0; i < answer.size(); i += 12)
        r.events.push_back(json({{"type", "delta"}, {"text", answer.substr(i, 12)}}).dump());
    r.events.push_back(json({{"type", "done"}, {"threadId", thread}}).dump());
    return r;
}

}  // namespace talvo::standin
