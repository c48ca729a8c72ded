#pragma once
// The five tabs of a project's page. Each reads the ProjectsStore from the environment and
// acts through it; the page hands each its current project and the flags of the sheets it
// presents for them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/workspace_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/binding.h"
#include "platform/ui/system_sheets.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class ProjectsStore;
struct TalvoModel;

// The project at a glance: counters, the live site, details, analytics and versions.
struct ProjectOverviewTab {
    ProjectSummary project;
    ui::Binding<bool> showPublish;
    ui::Binding<bool> showEdit;

    struct State {
        bool allData = false;
    };
    ui::View body(ui::Context& c, State& s) const;

    // The object whose view counters show: the "analytics" member when there is one.
    static JSONValue analyticsSource(const JSONValue& analytics);
    // The three counters' values, when both view counts read as integers.
    struct ViewCounts {
        std::int64_t views7 = 0, views30 = 0, likes = 0;
    };
    static std::optional<ViewCounts> viewCounts(const JSONValue& analytics);

private:
    ui::View counterRow(ui::Context& c) const;
    ui::View liveSiteCard(ui::Context& c) const;
    ui::View siteTags(ui::Context& c) const;
    ui::View detailsCard(ui::Context& c) const;
    ui::View analyticsCard(ui::Context& c, State& s) const;
    ui::View versionsCard(ui::Context& c) const;
};

// The conversation with the project's agent, its steps and the composer.
struct ProjectAgentTab {
    ProjectSummary project;

    struct State {
        ui::FocusState<bool> focused;
        bool seenRevision = false;
    };
    ui::View body(ui::Context& c, State& s) const;

    // The model menu's choices: the workspace's models, else the catalog's.
    static std::vector<WorkspaceModel> modelOptions(const std::optional<WorkspaceEnvelope>& workspace,
                                                    const std::vector<TalvoModel>& discovered);
    static std::string displayName(const WorkspaceModel& option, ResolvedLanguage lang);
    static std::string currentModelName(const std::vector<WorkspaceModel>& options, const std::string& agentModel,
                                        ResolvedLanguage lang);
    // The send/stop button is disabled only while idle with a blank draft.
    static bool sendDisabled(bool sending, const std::string& draft);
    static void sendOrStop(ProjectsStore& store, const ui::FocusState<bool>& focused);

private:
    ui::View conversation(ui::Context& c, State& s) const;
    ui::View messageRow(ui::Context& c, const AgentMessage& message) const;
    ui::View stepsLog(ui::Context& c) const;
    ui::View composer(ui::Context& c, State& s) const;
    ui::View modelMenu(ui::Context& c) const;
};

// The workspace's files with a filter, and its sandbox jobs.
struct ProjectFilesTab {
    ProjectSummary project;
    ui::Binding<bool> showNewFile;

    struct FileIdentifier {
        std::string path;
        bool operator==(const FileIdentifier&) const = default;
    };
    struct State {
        std::string search;
        platform::Field<std::optional<FileIdentifier>> selectedPath;
    };
    ui::View body(ui::Context& c, State& s) const;

    struct JobLook {
        std::string symbol;
        ui::Color color;
        bool secondary = false;
    };
    static JobLook jobLook(const std::optional<std::string>& status);
    static bool canIngest(const WorkspaceJob& job);

private:
    ui::View header(ui::Context& c, State& s) const;
    ui::View filesBlock(ui::Context& c, State& s) const;
    ui::View fileRow(ui::Context& c, State& s, const WorkspaceFileNode& node) const;
    ui::View jobsBlock(ui::Context& c) const;
    ui::View jobRow(ui::Context& c, const WorkspaceJob& job) const;
};

// The project's database: usage, collections and their policies, documents, the SQL
// console and the data API's addresses.
struct ProjectDataTab {
    ProjectSummary project;

    // The collection whose policy editor is open (compared by its values).
    struct PolicyTarget {
        DataCollection collection;
        bool operator==(const PolicyTarget& o) const {
            return collection.collection == o.collection.collection && collection.count == o.collection.count &&
                   collection.read == o.collection.read && collection.write == o.collection.write;
        }
    };
    // The view state; shared with the tasks and the sheet, which may outlive an evaluation.
    struct Model : platform::Observable {
        platform::Field<std::string> sql{"SELECT 1;"};
        platform::Field<bool> writeMode{false};
        platform::Field<bool> showWriteConfirm{false};
        platform::Field<std::optional<PolicyTarget>> policyCollection;
        platform::Field<std::string> readPolicy{"public"};
        platform::Field<std::string> writePolicy{"owner"};
    };
    struct State {
        std::shared_ptr<Model> model = std::make_shared<Model>();
        std::map<std::string, bool> expanded;  // document rows, by id
        bool databaseExpanded = false;
    };
    ui::View body(ui::Context& c, State& s) const;

    enum class Content { loading, error, loaded };
    static Content content(const ProjectsStore& store);
    // Whether coming on screen loads: nothing held yet, or what is held belongs to another project.
    static bool needsLoad(const ProjectsStore& store);
    static void openPolicy(Model& model, const DataCollection& collection);
    static void runStatement(ProjectsStore& store, Model& model);
    static std::string chipTitle(const DataCollection& collection);
    static std::string resultLine(const SqlEnvelope& result, ResolvedLanguage lang);

private:
    ui::View statsRow(ui::Context& c) const;
    ui::View collectionsSection(ui::Context& c, State& s) const;
    ui::View collectionChip(ui::Context& c, State& s, const DataCollection& collection) const;
    ui::View policyLine(ui::Context& c, State& s, const DataCollection& collection) const;
    ui::View documentsSection(ui::Context& c, State& s) const;
    ui::View documentRow(ui::Context& c, State& s, const DataDocument& document) const;
    ui::View sqlSection(ui::Context& c, State& s) const;
    ui::View sqlControls(ui::Context& c, State& s) const;
    ui::View apiAccessSection(ui::Context& c, State& s) const;
};

// The SQL answer as a grid: plain stacks, every cell laid out.
struct SqlResultTable {
    std::shared_ptr<const SqlEnvelope> result;
    ui::View body(ui::Context& c) const;
    bool operator==(const SqlResultTable& o) const { return result == o.result; }
};

// Details, assets, domains, users, GitHub, design review and the danger zone.
struct ProjectSettingsTab {
    ProjectSummary project;
    ui::Binding<bool> showDelete;

    // The view state; shared with the upload tasks, which may outlive an evaluation.
    struct Model : platform::Observable {
        platform::Field<std::string> title, summary, description;
        platform::Field<std::string> newDomain;
        platform::Field<std::string> buildBranch{"main"};
        platform::Field<std::string> pushMessage;
        platform::Field<bool> showCoverPicker{false};
        platform::Field<bool> showShotsPicker{false};
        platform::Field<bool> showFileImporter{false};
        platform::Field<std::optional<std::string>> notice;
        platform::Field<std::string> effort{"balanced"};
        platform::Field<bool> visionEnabled{true};
    };
    struct State {
        std::shared_ptr<Model> model = std::make_shared<Model>();
    };
    ui::View body(ui::Context& c, State& s) const;

    static constexpr const char* designEfforts[] = {"economy", "balanced", "accurate"};
    static void fillFromProject(Model& model, const ProjectSummary& project,
                                const std::optional<JSONValue>& designSettings);
    // The upload name of a picked screenshot at a Unix time.
    static std::string screenshotName(std::int64_t unixSeconds);
    // Picked photos: each re-encoded and uploaded in turn (the cover takes the first).
    static platform::Task<void> uploadPickedImages(ProjectsStore* store, std::shared_ptr<Model> model,
                                                   std::vector<std::string> images, std::string role);
    static platform::Task<void> importDownload(ProjectsStore* store, std::shared_ptr<Model> model,
                                               ui::FileImportResult result);
    static platform::Task<void> submitDomain(ProjectsStore* store, std::shared_ptr<Model> model);

private:
    ui::View detailsSection(ui::Context& c, const std::shared_ptr<Model>& m) const;
    ui::View assetsSection(ui::Context& c, const std::shared_ptr<Model>& m) const;
    ui::View assetRow(ui::Context& c, const ProjectAsset& asset) const;
    ui::View domainsSection(ui::Context& c, const std::shared_ptr<Model>& m) const;
    ui::View usersSection(ui::Context& c) const;
    ui::View githubSection(ui::Context& c, const std::shared_ptr<Model>& m) const;
    ui::View designReviewSection(ui::Context& c, const std::shared_ptr<Model>& m) const;
    ui::View dangerZoneSection(ui::Context& c) const;
};

}  // namespace talvo
