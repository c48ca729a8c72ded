// A project's workspace, jobs, data, SQL and the agent.
#include "tools/service-standin/route_support.h"

#include "tools/service-standin/project_database.h"

#include <algorithm>

namespace talvo::standin {

using nlohmann::json;

namespace {
// The models the agent offers, with the names the model menu shows in each language.
json workspaceModels() {
    return json::array({{{"id", "talvo-kalvek"}, {"name", "كالفك"}, {"latin", "Kalvek"}},
                        {{"id", "talvo-dravel"}, {"name", "درافل"}, {"latin", "Dravel"}}});
}
}  // namespace

// Each handler captures this and runs later, so the Routes object has to stay alive and in place
// as long as its routes can be called. File, job and policy handlers work on the JSON that
// projectData points to; collection and SQL handlers go through projectDatabase.
void Routes::addProjectDataRoutes() {
    // Workspace, jobs, data and SQL.
    add("GET", "/projects/{id}/workspace", [this](Context& c) {
        // The pointer leads into db_ itself, so a write through it is stored at once, and null
        // stands for an unknown project.
        json* data = projectData(c);
        if (!data) return notFound();
        json files = json::array();
        // The list carries paths and byte sizes, not contents: index.html of proj-1 holds
        // "<h1>Hello</h1>" and is listed with size 14. get<std::string>() throws on a value that
        // is not a string, so "files" must map each path to text.
        for (auto& [path, content] : (*data)["files"].items())
            files.push_back({{"path", path}, {"size", content.get<std::string>().size()}});
        json answer = {{"ok", true}, {"project", {{"id", c.param(0)}}}, {"files", files}, {"versions", (*data)["versions"]},
                       {"jobs", (*data)["jobs"]}, {"models", workspaceModels()}};
        // A project without a conversation has no "chat" key; testing with contains keeps the read
        // from creating a null one.
        if (data->contains("chat")) answer["chat"] = (*data)["chat"];
        return jsonReply(answer);
    });
    add("GET", "/projects/{id}/workspace/file", [this](Context& c) {
        json* data = projectData(c);
        const std::string path = c.query["path"];
        // The contains test has to come before the lookup below: operator[] on a missing key would
        // insert a null file, and the workspace listing would then throw on it.
        if (!data || !(*data)["files"].contains(path)) return notFound();
        return jsonReply({{"ok", true}, {"file", {{"path", path}, {"content", (*data)["files"][path]}}}});
    });
    add("PUT", "/projects/{id}/workspace/file", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        const std::string path = c.text("path");
        // The test is for two dots anywhere in the path, so "../a" is refused and so is "a..b".
        // Both checks come before the write, which creates the file or replaces its whole content.
        if (path.empty() || path.find("..") != std::string::npos) return error(400, "invalid_path", "Invalid file path.");
        (*data)["files"][path] = c.text("content");
        return jsonReply({{"ok", true}, {"file", {{"path", path}, {"content", c.text("content")}}}});
    });
    add("DELETE", "/projects/{id}/workspace/file", [this](Context& c) {
        json* data = projectData(c);
        // A path that is not stored answers 404, so a second delete of the same file does not
        // report success.
        if (!data || !(*data)["files"].contains(c.query["path"])) return notFound();
        (*data)["files"].erase(c.query["path"]);
        return ok();
    });
    add("GET", "/projects/{id}/workspace/jobs", [this](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply({{"ok", true}, {"jobs", (*data)["jobs"]}}) : notFound();
    });
    add("POST", "/projects/{id}/workspace/jobs", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // Built once, on the first call, and shared by later ones. "build_site" must keep this
        // spelling, because POST /site compares a job's kind with it.
        static const std::vector<std::string> kinds = {"install", "test", "api_test", "build_site", "deploy_server"};
        if (std::find(kinds.begin(), kinds.end(), c.text("kind")) == kinds.end())
            return error(400, "invalid_kind", "Unknown job kind.");
        // A new job starts as "queued", and POST /site takes a site build only once its status is
        // "passed".
        json job = {{"id", newId("job")}, {"kind", c.text("kind")}, {"status", "queued"}};
        (*data)["jobs"].push_back(job);
        return jsonReply({{"ok", true}, {"job", job}});
    });
    add("GET", "/projects/{id}/data", [this](Context& c) {
        // The first call for a project opens its database and moves the seeded collections there,
        // so the counts below come from the database and not from the JSON.
        ProjectDatabase* db = projectDatabase(c);
        if (!db) return notFound();
        // No null check is needed here: projectDatabase returns a database only after projectData
        // has found the project.
        const json& policies = (*projectData(c))["policies"];
        json collections = json::array();
        std::size_t documents = 0;
        for (const std::string& name : db->collections()) {
            // A collection without a stored policy gets an empty object, and the defaults below
            // turn that into "owner" for both read and write. The recipes collection of proj-2 is
            // such a case.
            const json policy = policies.value(name, json::object());
            const std::size_t count = db->count(name);
            collections.push_back({{"collection", name}, {"count", count},
                                   {"read", policy.value("read", "owner")}, {"write", policy.value("write", "owner")}});
            documents += count;
        }
        // The byte figure is a flat 64 per document, not a measured size: the three seeded
        // documents of proj-1 give 192.
        return jsonReply({{"ok", true}, {"collections", collections}, {"plan", "pro"}, {"planName", "Pro"},
                          {"usage", {{"documents", documents}, {"bytes", documents * 64}}}});
    });
    add("GET", "/projects/{id}/data/{collection}", [this](Context& c) {
        ProjectDatabase* db = projectDatabase(c);
        if (!db || !db->hasCollection(c.param(1))) return notFound();
        std::optional<std::size_t> limit;
        // The leading "0" lets an empty or non-numeric value parse as 0 where stoul would throw:
        // "12" becomes "012", read in base ten as 12, and "abc" becomes "0abc", read as 0. Without
        // the parameter, limit stays unset, which differs from 0.
        if (c.query.count("limit")) limit = std::stoul("0" + c.query["limit"]);
        return jsonReply({{"ok", true}, {"data", db->documents(c.param(1), limit)}});
    });
    add("DELETE", "/projects/{id}/data/{collection}/{document}", [this](Context& c) {
        ProjectDatabase* db = projectDatabase(c);
        // The tests run from left to right, so the delete is tried only in an open database with
        // that collection; a false result from it becomes 404 too.
        if (!db || !db->hasCollection(c.param(1)) || !db->deleteDocument(c.param(1), c.param(2))) return notFound();
        return ok();
    });
    add("DELETE", "/projects/{id}/collections/{collection}", [this](Context& c) {
        ProjectDatabase* db = projectDatabase(c);
        // The policy is erased only after the drop has succeeded. If it stayed, a later collection
        // of the same name would take over the old access rules.
        if (!db || !db->hasCollection(c.param(1)) || !db->dropCollection(c.param(1))) return notFound();
        (*projectData(c))["policies"].erase(c.param(1));
        return ok();
    });
    add("PUT", "/projects/{id}/collections", [this](Context& c) {
        ProjectDatabase* db = projectDatabase(c);
        if (!db) return notFound();
        const std::string name = c.text("collection");
        // This route sets the policy of an existing collection and does not create one.
        if (!db->hasCollection(name)) return notFound();
        // Both values are checked before either is stored, so a valid "read" with an invalid
        // "write" leaves the old policy whole.
        for (const char* key : {"read", "write"}) {
            const std::string value = c.text(key);
            if (value != "public" && value != "owner" && value != "users")
                return error(400, "invalid_policy", "A policy is public, owner or users.");
        }
        (*projectData(c))["policies"][name] = {{"read", c.text("read")}, {"write", c.text("write")}};
        return ok();
    });
    add("GET", "/projects/{id}/sql", [this](Context& c) {
        ProjectDatabase* db = projectDatabase(c);
        if (!db) return notFound();
        return jsonReply({{"ok", true}, {"enabled", true}, {"engine", "sqlite"}, {"tables", db->collections()}});
    });
    add("POST", "/projects/{id}/sql", [this](Context& c) {
        ProjectDatabase* db = projectDatabase(c);
        if (!db) return notFound();
        // Writing needs both the flag and the confirming word; without them a statement that
        // would change anything is refused before it runs.
        const bool write = c.body.is_object() && c.body.value("write", false) == true && c.text("confirm") == "WRITE";
        // Whether a statement counts as a write is decided inside run; this handler just passes on
        // the permission.
        const ProjectDatabase::Answer answer = db->run(c.text("sql"), write);
        // A refused write is told apart from a failed statement: the first gives 403 and asks for
        // confirmation, the second gives 400 with the database's own message.
        if (answer.refusedWrite)
            return error(403, "read_only", "The console is read-only. Confirm write mode to change data.");
        if (answer.error) return error(400, "sql_error", *answer.error);
        return jsonReply({{"ok", true}, {"columns", answer.columns}, {"rows", answer.rows},
                          {"rowCount", answer.rowCount}, {"tookMs", answer.tookMs}});
    });
}

void Routes::addProjectAgentRoutes() {
    // The project agent: its steps as typed events, its answer as text deltas in pieces,
    // then the whole answer once more; the conversation is kept in the workspace.
    add("POST", "/projects/{id}/agent", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        const std::string content = c.text("content");
        if (content.empty()) return error(400, "missing_content", "Write a message.");
        // operator[] creates a null "chat" on a project's first turn. The null is replaced below
        // before the handler ends, and the checks above come first so that a refused request
        // leaves no such key.
        json& chat = (*data)["chat"];
        std::string thread = c.text("threadId");
        // The thread id comes from the request, else from the stored chat, else it is new. The
        // is_object test is needed because value() throws on null.
        if (thread.empty()) thread = chat.is_object() ? chat.value("threadId", "") : "";
        if (thread.empty()) thread = newId("pth");
        if (!chat.is_object()) chat = {{"threadId", thread}, {"messages", json::array()}};
        // A thread id sent by the client replaces the stored one, while the earlier messages stay
        // in the same list.
        chat["threadId"] = thread;
        const std::string answer = "I looked at the workspace and updated index.html for \"" + content + "\".";
        // Both messages are stored before the reply is built, so a workspace read after this call
        // already shows the whole turn.
        chat["messages"].push_back({{"id", newId("pm")}, {"role", "user"}, {"content", content}});
        chat["messages"].push_back({{"id", newId("pm")}, {"role", "assistant"}, {"content", answer}});
        Reply r;
        // The header gives the client the thread id, which it can send back as "threadId" on its
        // next turn.
        r.headers.emplace_back("X-Talvo-Thread", thread);
        r.events.push_back(json({{"type", "tool.call"}, {"summary", "Reading index.html"}}).dump());
        r.events.push_back(json({{"type", "tool.result"}, {"message", "index.html: 1 file changed"}}).dump());
        for (const std::string& part : characterPieces(answer, 10))
            r.events.push_back(json({{"choices", json::array({{{"delta", {{"content", part}}}}})}}).dump());
        r.events.push_back(json({{"type", "test.result"}, {"summary", "Checks passed"}}).dump());
        // The last event repeats the same string that was stored as the assistant's message, so
        // the stream and the saved chat agree.
        r.events.push_back(json({{"type", "assistant.done"}, {"text", answer}}).dump());
        return r;
    });
}

}  // namespace talvo::standin
