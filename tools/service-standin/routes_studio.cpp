// Studio threads, the studio turn stream and the builds that go on after a turn.
//
// What a turn streams is chosen by tags in its text, so that tests and the demo can ask
// for each kind of event:
//   (none)            the answer as text pieces, with a line of reasoning
//   [pieces:N]        an answer of N pieces, sent without pauses
//   [files:N]         N file events ("tool.call" with the file written), among the pieces
//   [question]        a question to the user; the thread's task waits for the answer
//   [design]          a finished design (so does a request for a poster), kept with the
//                     account's designs
//   [build]           a build starts and goes on after the turn: each read of the thread
//                     moves it one step, then it is done
//   [build:fail]      ... then it fails
//   [build:wait]      ... then it waits for the user's answer to a question
//   [build:forever]   ... and it never ends
//   [build:slow]      as [build], but a step lasts at least three seconds however often the
//                     thread is read (for a window journey that must see the build run)
//   [error]           a work-log entry, a few pieces, an "error" event, then more pieces
//   [engine]          an "error" event with the engine's unreadable-answer text
//   [notext]          a work-log entry and no answer text
// A new turn for a thread whose build still runs is refused with 409 "run_in_progress".
#include "tools/service-standin/route_support.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace talvo::standin {

using nlohmann::json;

namespace {

bool tagged(const std::string& text, const std::string& tag) { return text.find(tag) != std::string::npos; }

// The studio's poster prompt, in either language, ends with a design as a tagged turn does.
bool asksForPoster(const std::string& text) {
    return lowered(text).find("poster") != std::string::npos || tagged(text, "بوستر");
}

// The N of "[name:N]", or the fallback.
int tagCount(const std::string& text, const std::string& name, int fallback) {
    const std::string opening = "[" + name + ":";
    for (auto at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
        const std::size_t first = at + opening.size();
        std::size_t end = first;
        while (end < text.size() && end - first < 7 && text[end] >= '0' && text[end] <= '9') ++end;
        // One to six digits, then the closing bracket.
        if (end > first && end - first <= 6 && end < text.size() && text[end] == ']')
            return std::stoi(text.substr(first, end - first));
    }
    return fallback;
}

std::string piece(const std::string& text) {
    return json({{"choices", json::array({{{"delta", {{"content", text}}}}})}}).dump();
}
std::string reasoningPiece(const std::string& text) {
    return json({{"choices", json::array({{{"delta", {{"reasoning_content", text}}}}})}}).dump();
}
std::string typed(const std::string& type, const std::string& summary) {
    return json({{"type", type}, {"summary", summary}}).dump();
}

const json& buildQuestion() {
    static const json q = {{"question", "Which colour should the buttons have?"},
                           {"options", json::array({{{"id", "blue"}, {"label", "Blue"}}, {{"id", "green"}, {"label", "Green"}}})},
                           {"multiple", false}};
    return q;
}

// A steady clock in milliseconds.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const std::vector<std::string>& buildSteps() {
    static const std::vector<std::string> steps = {"Installing packages", "Compiling", "Bundling"};
    return steps;
}

}  // namespace

void Routes::seedStudio() {
    db_.update(json::parse(R"JSON({
  "threads": [{"id": "th-1", "title": "Landing page ideas", "createdAt": "2026-12-12T08:40:00Z", "updatedAt": "2026-12-14T16:05:00Z"},
              {"id": "th-2", "title": "Logo colours", "createdAt": "2026-12-02T11:00:00Z", "updatedAt": "2026-12-02T11:20:00Z"},
              {"id": "th-3", "title": "Booking form", "modelId": "talvo-kalvek", "project": {"id": "proj-1", "title": "Demo site"},
               "createdAt": "2026-12-10T09:15:00Z", "updatedAt": "2026-12-14T09:00:00Z"}],
  "messages": {"th-1": [{"id": "msg-1", "role": "user", "content": "Ideas for a landing page?"}, {"id": "msg-2", "role": "assistant", "content": "Start with one clear promise."}],
               "th-3": [{"id": "msg-3", "role": "user", "content": "Add a booking form."}, {"id": "msg-4", "role": "assistant", "content": "Added a form with date and time."}]},
  "studioBuilds": {}
})JSON"));
}

void Routes::addStudioRoutes() {
    add("GET", "/studio/threads", [this](Context& c) {
        json threads = json::array();
        const std::string q = lowered(c.query["q"]);
        for (const json& t : db_["threads"]) {
            if (!q.empty() && lowered(t.value("title", "")).find(q) == std::string::npos) continue;
            threads.push_back({{"id", t["id"]}, {"title", t.value("title", "")}});
            for (const char* key : {"modelId", "createdAt", "updatedAt"})
                if (t.contains(key)) threads.back()[key] = t[key];
        }
        return jsonReply({{"ok", true}, {"threads", threads}});
    });
    add("GET", "/studio/threads/{id}", [this](Context& c) {
        const std::string id = c.param(0);
        if (!findById(db_["threads"], id)) return notFound();
        advanceStudioBuild(id);
        json* t = findById(db_["threads"], id);
        return jsonReply({{"ok", true}, {"thread", *t}, {"messages", db_["messages"].value(id, json::array())}});
    });
    add("PATCH", "/studio/threads/{id}", [this](Context& c) {
        json* t = findById(db_["threads"], c.param(0));
        if (!t) return notFound();
        (*t)["title"] = c.text("title");
        return jsonReply({{"ok", true}, {"thread", *t}});
    });
    add("DELETE", "/studio/threads/{id}", [this](Context& c) {
        if (!eraseById(db_["threads"], c.param(0))) return notFound();
        db_["messages"].erase(c.param(0));
        db_["studioBuilds"].erase(c.param(0));
        return ok();
    });
    add("DELETE", "/studio/threads/{id}/lessons", [this](Context& c) {
        if (!findById(db_["threads"], c.param(0))) return notFound();
        return ok({{"removed", true}});
    });
    add("POST", "/studio/chat", [this](Context& c) {
        const bool hasImages = c.body.is_object() && c.body.contains("images") && c.body["images"].is_array() &&
                               !c.body["images"].empty();
        if (c.text("content").empty() && !hasImages) return error(400, "missing_content", "Write a message.");
        const std::string thread = c.text("threadId");
        if (!thread.empty()) {
            const json* t = findById(db_["threads"], thread);
            if (!t) return notFound();
            const std::string status = t->contains("task") ? (*t)["task"].value("status", "") : "";
            if (status == "running" || status == "queued")
                return error(409, "run_in_progress", "A build of this thread is still running.");
        }
        return streamTurn(c);
    });
}

Reply Routes::streamTurn(Context& c) {
    std::string thread = c.text("threadId");
    const std::string content = c.text("content");
    const std::string now = isoDate(std::chrono::system_clock::now());
    if (thread.empty()) {
        // A new thread is titled by its whole first message.
        thread = newId("th");
        db_["threads"].push_back({{"id", thread}, {"title", content.empty() ? "Pictures" : content}, {"createdAt", now}});
    }
    json* t = findById(db_["threads"], thread);
    (*t)["updatedAt"] = now;
    t->erase("task");
    json user = {{"id", newId("msg")}, {"role", "user"}, {"content", content}};
    if (c.body.contains("images") && c.body["images"].is_array()) user["images"] = c.body["images"];
    if (c.text("action") != "regenerate") db_["messages"][thread].push_back(user);

    Reply r;
    r.headers.emplace_back("X-Talvo-Thread", thread);
    r.events.push_back(json({{"type", "start"}, {"threadId", thread}}).dump());
    std::string answer;
    auto say = [&](const std::string& text) {
        answer += text;
        r.events.push_back(piece(text));
    };

    if (tagged(content, "[notext]")) {
        r.events.push_back(typed("tool.call", "Looking at the project"));
    } else if (tagged(content, "[question]")) {
        json ask = buildQuestion();
        ask["type"] = "assistant.ask";
        r.events.push_back(ask.dump());
        answer = buildQuestion()["question"].get<std::string>();
        (*t)["task"] = {{"task_id", newId("task")}, {"status", "waiting_for_user"}, {"question", buildQuestion()}};
    } else if (tagged(content, "[error]") || tagged(content, "[engine]")) {
        r.events.push_back(typed("tool.call", "Checking the files"));
        say("Working");
        say(" on it");
        const std::string message = tagged(content, "[engine]") ? "Unreadable response: Could Not Parse the engine output"
                                                                : "The engine stopped.";
        r.events.push_back(json({{"error", {{"message", message}}}}).dump());
        say(" and more after the error");
        answer.clear();  // the service keeps no answer of a failed turn
    } else {
        const int pieces = tagCount(content, "pieces", 0);
        const int files = tagCount(content, "files", 0);
        if (pieces > 0 || files > 0) r.eventDelay = std::chrono::milliseconds(0);
        const int total = pieces > 0 ? pieces : 1;
        const int every = files > 0 ? std::max(1, total / files) : 0;
        int written = 0;
        r.events.push_back(reasoningPiece("Reading the request."));
        for (int i = 0; i < total; ++i) {
            if (pieces > 0) {
                say("w" + std::to_string(i) + " ");
            } else {
                const std::string text = "Here is a first idea for \"" + content + "\".";
                for (const std::string& part : characterPieces(text, 12)) say(part);
            }
            if (every > 0 && written < files && (i + 1) % every == 0) {
                const std::string path = "src/file-" + std::to_string(++written) + ".html";
                r.events.push_back(json({{"type", "tool.call"}, {"summary", "Wrote " + path},
                                         {"file", {{"path", path}, {"bytes", 120}}}})
                                       .dump());
            }
        }
        if (tagged(content, "[design]") || asksForPoster(content)) {
            // The id holds a "/" on purpose: clients must send it as one path segment.
            const int number = db_.value("studioDesigns", 0) + 1;
            db_["studioDesigns"] = number;
            const json design = {{"id", "design/" + std::to_string(number)}, {"title", "Launch poster"},
                                 {"width", 1080}, {"height", 1350}, {"pack", "poster"}, {"revision", 1}, {"credits", 2}};
            r.events.push_back(json({{"type", "design.ready"}, {"design", design}}).dump());
            (*t)["design"] = design;
            // Kept with the account's designs, where the design routes (export, preview) find it.
            json stored = design;
            stored.erase("credits");
            stored["createdAt"] = stored["updatedAt"] = "2026-12-15T12:00:00Z";
            db_["designs"].insert(db_["designs"].begin(), stored);
        }
        if (tagged(content, "[build")) {
            std::string outcome = "done";
            if (tagged(content, "[build:fail]")) outcome = "failed";
            if (tagged(content, "[build:wait]")) outcome = "waiting";
            if (tagged(content, "[build:forever]")) outcome = "forever";
            if (tagged(content, "[build:slow]")) outcome = "slow";
            r.events.push_back(typed("tool.call", "Build started"));
            r.events.push_back(typed("notice", "Build queued on the service"));
            db_["studioBuilds"][thread] = {{"at", 0}, {"outcome", outcome}, {"since", nowMs()}};
            (*t)["task"] = {{"task_id", newId("task")}, {"status", "running"}, {"current_step", "Starting"}};
        }
    }
    if (!answer.empty()) db_["messages"][thread].push_back({{"id", newId("msg")}, {"role", "assistant"}, {"content", answer}});
    r.events.push_back(json({{"type", "done"}, {"threadId", thread}}).dump());
    return r;
}

void Routes::advanceStudioBuild(const std::string& thread) {
    if (!db_["studioBuilds"].contains(thread)) return;
    json& build = db_["studioBuilds"][thread];
    json* t = findById(db_["threads"], thread);
    const std::string outcome = build["outcome"];
    const std::size_t at = build["at"];
    const auto& steps = buildSteps();
    if (outcome == "slow" && nowMs() - build["since"].get<std::int64_t>() < 3000) return;
    build["since"] = nowMs();
    if (outcome == "forever" || at < steps.size()) {
        const std::string step = outcome == "forever" ? "Still building" : steps[at];
        (*t)["task"] = {{"task_id", "task-build"}, {"status", "running"}, {"current_step", step}};
        build["at"] = at + 1;
        return;
    }
    db_["studioBuilds"].erase(thread);
    if (outcome == "failed") {
        (*t)["task"] = {{"task_id", "task-build"}, {"status", "failed"}, {"current_step", "Bundling"}};
        db_["messages"][thread].push_back(
            {{"id", newId("msg")}, {"role", "assistant"}, {"content", "The build stopped: a module is missing."}});
    } else if (outcome == "waiting") {
        (*t)["task"] = {{"task_id", "task-build"}, {"status", "waiting_for_user"}, {"question", buildQuestion()}};
        db_["messages"][thread].push_back(
            {{"id", newId("msg")}, {"role", "assistant"}, {"content", buildQuestion()["question"]}});
    } else {
        (*t)["task"] = {{"task_id", "task-build"}, {"status", "done"}};
        db_["messages"][thread].push_back(
            {{"id", newId("msg")}, {"role", "assistant"}, {"content", "The build finished: the site is ready."}});
    }
}

}  // namespace talvo::standin
