#pragma once
// The GitHub screen: the connection the service reports, connecting by the service's web
// page or a personal access token, the account's repositories page by page, and importing
// one of them as a project.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/project_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
struct GitHubRepo;

class GitHubView {
public:
    // Shared with the token and import tasks, which finish even when the screen has gone.
    struct Form : platform::Observable {
        platform::Field<std::string> pat;    // typed into a secure field, emptied once linked
        platform::Field<std::string> query;
        platform::Field<bool> showPAT{false};
        platform::Field<int> running{0};     // token links and imports under way
        platform::Field<std::optional<ProjectSummary>> imported{std::nullopt, platform::NotifyPolicy::always};
        platform::Field<std::optional<std::string>> message;
        bool busy() const { return running.get() > 0; }
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ui::View body(ui::Context& c, State& s) const;

    static platform::Task<void> linkToken(std::shared_ptr<Form> form, AccountStore* session);
    static platform::Task<void> importRepo(std::shared_ptr<Form> form, AccountStore* session, GitHubRepo repo,
                                           ResolvedLanguage language);
    // The name a repository is imported and shown under: its full name, else its name.
    static std::optional<std::string> importName(const GitHubRepo& repo);

private:
    ui::View statusCard(ui::Context& c) const;
    ui::View connectCard(ui::Context& c, const std::shared_ptr<Form>& form) const;
    ui::View repositoryCard(ui::Context& c, const std::shared_ptr<Form>& form) const;
    ui::View repositoryRow(ui::Context& c, const std::shared_ptr<Form>& form, const GitHubRepo& repo) const;
    ui::View lastImportCard(ui::Context& c, const ProjectSummary& project) const;
};

}  // namespace talvo
