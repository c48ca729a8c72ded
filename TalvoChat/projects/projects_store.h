#pragma once
// ProjectsStore: the account's projects on the service and everything of the one that is
// opened: its detail resources, workspace and jobs, the project agent's streamed turns,
// its data collections and SQL console. Main thread only; nothing is kept on disk.
//
// Every operation writes its failure into the error field of its area (`error`,
// `workspaceError`, `dataError`, `sqlError`); a cancelled request is silent everywhere.
// Opening another project first empties every field of the previous one, and answers
// that were asked for the previous one are dropped when they arrive.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/workspace_records.h"
#include "platform/async/observation.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"

namespace talvo {

class AccountStore;
class TalvoAppAPI;

class ProjectsStore final : public platform::Observable {
public:
    template <class T> using Field = platform::Field<T>;
    template <class T> using Task = platform::Task<T>;

    // On the shared service client.
    explicit ProjectsStore(AccountStore& account);
    ProjectsStore(AccountStore& account, TalvoAppAPI& api);
    ~ProjectsStore();

    AccountStore& account;
    // The service client the store talks through (the shared one in the app); the project's
    // file sheets use it too.
    TalvoAppAPI& api() const { return api_; }

    // The list.
    Field<std::vector<ProjectSummary>> projects;
    Field<std::optional<ProjectLimits>> limits;
    Field<std::optional<ProjectUsage>> usage;
    Field<std::optional<std::string>> handle;
    Field<std::optional<std::string>> origin;
    Field<bool> isLoading{false};
    Field<bool> isMutating{false};
    Field<std::optional<std::string>> error;

    // The opened project.
    Field<std::optional<ProjectDetailEnvelope>> detail;
    Field<std::vector<ProjectAsset>> assets;
    Field<std::optional<SiteEnvelope>> site;
    Field<std::vector<ProjectVersion>> versions;
    Field<std::vector<ProjectDomain>> domains;
    Field<std::vector<ProjectUser>> projectUsers;
    Field<std::optional<JSONValue>> analytics;
    Field<std::optional<JSONValue>> githubBuilds;
    Field<std::optional<JSONValue>> designSettings;
    Field<bool> detailBusy{false};

    // Its workspace and agent.
    Field<std::optional<WorkspaceEnvelope>> workspace;
    Field<std::vector<WorkspaceFileNode>> workspaceFiles;
    Field<std::vector<AgentMessage>> workspaceMessages;
    Field<std::vector<WorkspaceJob>> workspaceJobs;
    // Why the last refresh of the job list alone failed (the list it had stays).
    Field<std::optional<std::string>> jobsError;
    Field<bool> workspaceLoading{false};
    Field<std::optional<std::string>> workspaceError;
    Field<bool> agentSending{false};
    Field<std::vector<std::string>> agentToolLog;
    Field<std::optional<std::string>> workspaceThreadID;
    Field<std::string> agentDraft;
    Field<std::string> agentModel{"talvo-kalvek"};
    // Raised when a message is sent, at each streamed piece and at each workspace
    // reload: the agent tab brings the conversation's end into view.
    Field<std::int64_t> scrollRevision{0};

    // Its data and SQL console.
    Field<std::optional<DataSummaryEnvelope>> dataSummary;
    Field<std::vector<DataDocument>> documents;
    Field<std::optional<std::string>> selectedCollection;
    // The collection `documents` came from, and the project `dataSummary` belongs to.
    Field<std::optional<std::string>> documentsCollection;
    Field<std::optional<std::string>> dataProjectID;
    Field<bool> dataLoading{false};
    Field<std::optional<std::string>> dataError;
    // Shared, so that a large answer is handed to the console's grid without a copy.
    Field<std::shared_ptr<const SqlEnvelope>> sqlResult;
    Field<std::optional<JSONValue>> sqlStatusValue;
    Field<std::optional<std::string>> sqlError;
    // True while the latest SQL run waits for its answer; earlier runs' answers are dropped.
    Field<bool> sqlRunning{false};

    // The task streaming the current agent turn; only the store starts and ends it.
    platform::ReadOnlyField<std::shared_ptr<Task<void>>, ProjectsStore> agentTask;

    // The list.
    Task<void> loadProjects();
    // The created project, or nothing (a blank title sends nothing).
    Task<std::optional<ProjectSummary>> createProject(std::string title, std::string summary, std::string description,
                                                      std::string visibility,
                                                      std::optional<std::string> studioThread = std::nullopt);
    Task<void> deleteProject(ProjectSummary project);

    // Opening a project and reloading its resources (a failed reload empties its field).
    Task<void> loadDetail(ProjectSummary project);
    Task<void> reloadDetail();
    Task<void> reloadSite();
    Task<void> reloadVersions();
    Task<void> reloadDomains();
    Task<void> reloadProjectUsers();
    Task<void> reloadAnalytics();
    Task<void> reloadDesignSettings();
    Task<void> reloadAssets();
    Task<void> reloadDataSummary();

    // Workspace and jobs.
    Task<void> loadWorkspace();
    Task<void> loadJobs();
    Task<void> runJob(std::string kind);

    // The project agent: one turn at a time.
    void sendAgentMessage();
    void stopAgent();
    void applyAgentEvent(const JSONValue::Object& event, const std::string& assistantID);

    // Publishing and details.
    Task<void> unpublish();
    Task<void> verifyRooms();
    Task<void> ingestBuild(std::string jobId);
    Task<void> restoreVersion(ProjectVersion version);
    // The published address, when the answer names one.
    Task<std::optional<std::string>> publish(std::string releaseKind, std::string visibility, std::string label,
                                             std::string notes);
    Task<bool> updateDetails(std::string title, std::string summary, std::string description);

    // Data and SQL.
    Task<void> loadData();
    Task<void> selectCollection(std::string name);
    Task<void> deleteCollection(DataCollection collection);
    Task<void> deleteDocument(DataDocument document);
    Task<void> setCollectionPolicy(DataCollection collection, std::string read, std::string write);
    Task<void> runSQL(std::string sql, bool write);

    // Assets, domains, users and integrations.
    Task<void> deleteAsset(ProjectAsset asset);
    Task<bool> uploadAsset(std::string data, std::string filename, std::string role);
    Task<void> addDomain(std::string domain);
    Task<void> removeDomain(ProjectDomain domain);
    Task<void> revokeUser(ProjectUser user);
    Task<void> deleteUser(ProjectUser user);
    Task<void> loadGitHubBuilds();
    Task<void> startGitHubBuild(std::string target);
    Task<void> pushToGitHub(std::string branch, std::string message);
    Task<void> saveDesignSettings(std::optional<std::string> effort, std::optional<bool> enabled);

    // The agent's model answers for a long time: a turn may run up to 30 minutes.
    static constexpr int agentTimeoutSeconds = 1800;

private:
    // The project that operations act on, and which opening it belongs to: an answer
    // is applied only while the same opening is current.
    struct Opened {
        std::string id;
        std::uint64_t generation = 0;
    };
    std::optional<Opened> opened() const;
    bool current(const Opened& o) const;
    // A per-resource reload: the answer, or nothing after a failure, goes to apply.
    template <class R, class Apply>
    Task<void> reloadInto(Task<R> (TalvoAppAPI::*fetch)(std::string), Apply apply);
    // A change to the open project: send(id) makes its request, and then(answer) runs (a
    // reload, or the answer put in place) only when it succeeded for the opening still
    // current. A failure shows in failureField, a cancelled request stays silent, and an
    // answer that came after another project opened is dropped unseen.
    template <class Send, class Then>
    Task<void> changeOpenProject(Field<std::optional<std::string>>& failureField, Send send, Then then);

    struct AgentTurn {
        std::uint64_t turn = 0;
        std::string projectID;
        std::string text;
        std::optional<std::string> threadID;
        std::string assistantID;
    };
    static Task<void> runAgentTurn(ProjectsStore* self, AgentTurn turn);
    // Ends the turn's flags and handle when it is still the current one.
    bool endAgentTurn(std::uint64_t turn);
    void agentTurnFailed(std::uint64_t turn, const std::exception_ptr& failure);
    void removeEmptyPlaceholder(const std::string& assistantID);

    // Empties every field of the opened project (before another opens, on sign-out).
    void resetOpenedProject();
    void clearAccountData();
    // The failure's text in the stored language; nothing for a cancelled request.
    std::optional<std::string> messageOf(const std::exception_ptr& failure) const;
    void fail(Field<std::optional<std::string>>& field, const std::exception_ptr& failure);

    TalvoAppAPI& api_;
    std::uint64_t openGeneration_ = 1;
    std::optional<std::string> openingID_;  // the project loadDetail was last asked for
    std::uint64_t listGeneration_ = 0;
    std::uint64_t workspaceLoad_ = 0;  // the newest workspace load; an older one's answer is dropped
    int detailFetches_ = 0;
    std::uint64_t agentTurn_ = 0;
    std::uint64_t sqlRun_ = 0;
    std::optional<std::string> agentAssistantID_;
    // Work the store starts by itself (reloads after a turn); destroyed with the store.
    platform::KeptTasks followUps_;
    platform::ObservationToken accountObservation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo
