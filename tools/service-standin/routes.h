#pragma once
// The stand-in's endpoints over its in-memory demo data.
#include "tools/service-standin/standin.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::standin {

std::string percentDecode(std::string_view text);

struct Reply {
    int status = 200;
    Headers headers;
    std::string body;
    std::string contentType = "application/json";
    // When not empty: answered as an event stream, one "data:" line per entry, then "[DONE]".
    std::vector<std::string> events;
    // The pause between two events of a stream.
    std::chrono::milliseconds eventDelay{15};
    // Work that takes the service a while (a generation): the answer waits this long.
    std::chrono::milliseconds delay{0};
};

class ProjectDatabase;

class Routes {
public:
    // Each project's database is a file in dataFolder (made anew), or in memory when it is empty.
    explicit Routes(std::string dataFolder = {});
    ~Routes();
    // The handlers keep a pointer to their routes.
    Routes(const Routes&) = delete;
    Routes& operator=(const Routes&) = delete;
    Reply handle(const RecordedRequest& request);

    // A companion the relay can reach: registered by the companion (or a test) with its
    // address and pairing token; a pairing code links it to an account.
    struct RelayComputer {
        std::string id;
        std::string code;  // "ABCD-EFGH"
        std::string url;   // "http://127.0.0.1:PORT"
        std::string token;
        std::string name;
        std::string platform;
        std::string owner;  // the e-mail of the account that paired it, empty until then
    };
    // The code that pairs the computer.
    std::string registerComputer(const std::string& url, const std::string& token, const std::string& name,
                                 const std::string& platform);
    // Where a request under "/api/computers/{id}/proxy/..." goes, or the refusal to send.
    std::optional<RelayComputer> relayTarget(const RecordedRequest& request, const std::string& computerID,
                                             Reply& refusal);

    struct Context {
        const RecordedRequest& request;
        std::vector<std::string> params;  // decoded path values, in order
        std::map<std::string, std::string> query;
        nlohmann::json body;              // null when the body is empty or not JSON
        std::string email;                // the session's account, empty when none
        bool admin = false;
        std::string param(std::size_t i) const { return i < params.size() ? params[i] : std::string(); }
        std::string text(const char* key) const {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                                   : std::string();
        }
    };
    using Handler = std::function<Reply(Context&)>;

private:
    struct Route {
        std::string method;
        std::vector<std::string> pattern;
        bool open = false;  // reachable without a session
        Handler handler;
    };
    void add(const std::string& method, const std::string& pattern, Handler handler, bool open = false);
    void seed();

    // One pair per family of endpoints, each in its routes_<family>.cpp.
    void seedAccount();
    void addAuthRoutes();
    void addAccountRoutes();
    void seedIntegrations();
    void addIntegrationRoutes();
    void seedAdmin();
    void addAdminRoutes();
    void seedCreate();
    void addCreateRoutes();
    void addEmployeeRoutes();
    void seedExplore();
    void addExploreRoutes();
    void seedProjects();
    void addProjectRoutes();
    void addProjectSettingsRoutes();
    void addProjectDataRoutes();
    void addProjectAgentRoutes();
    static nlohmann::json emptyProjectData();
    nlohmann::json* projectData(Context& c);
    // The project's database, seeded with its collections the first time; none when there is
    // no such project.
    ProjectDatabase* projectDatabase(Context& c);
    void dropProjectDatabase(const std::string& project);
    void seedStudio();
    void addStudioRoutes();
    void seedComputers();
    void addComputerRoutes();

    // A studio turn: its events as the request's text asks for them (see routes_studio.cpp),
    // the thread in "X-Talvo-Thread".
    Reply streamTurn(Context& c);
    // A studio thread's running build moves one step each time the thread is read.
    void advanceStudioBuild(const std::string& thread);

    std::vector<RelayComputer> computers_;
    std::vector<Route> routes_;
    nlohmann::json db_;
    std::map<std::string, std::string> sessions_;  // token -> e-mail
    std::map<std::string, std::string> uploads_;   // asset id -> bytes
    std::string dataFolder_;
    std::map<std::string, std::unique_ptr<ProjectDatabase>> databases_;  // by project id
    int nextId_ = 100;
    std::string newId(const std::string& prefix) { return prefix + "-" + std::to_string(nextId_++); }
};

}  // namespace talvo::standin
