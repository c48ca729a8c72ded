/*
 * Keeps the project list, the opened project with its workspace, and the agent conversation in
 * observable fields, and fills them from service requests. Requests can overlap, so counters
 * decide which answers still count: one for the list, one for the opened project, one for
 * workspace loads and one for agent turns. Opening a different project or changing the account
 * goes through resetOpenedProject, which stops the agent and empties the project's fields.
 * loadDetail has to store the detail before the workspace can load, because opened() takes the
 * project's id from it. Failures become a message in the matching error field, and cancellations
 * leave no message.
 */
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/workspace_records.h"
#include "TalvoChat/projects/projects_store_ops.h"

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/stream_delta.h"
#include "TalvoChat/model/uuid.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace talvo {

ProjectsStore::ProjectsStore(AccountStore& account) : ProjectsStore(account, TalvoAppAPI::shared()) {}

ProjectsStore::ProjectsStore(AccountStore& account, TalvoAppAPI& api) : account(account), api_(api) {
    // Another person may sign in next on this device: nothing of this account stays.
    accountObservation_ = account.accountChanges.observe([this] { clearAccountData(); });
}

ProjectsStore::~ProjectsStore() {
    // The observer calls into this object, so it is dropped before anything else is taken apart.
    accountObservation_.reset();
    // Destroying a waiting task frees its frame at once, before anything it points at goes.
    std::shared_ptr<Task<void>> task = agentTask.peek();
    // The local pointer keeps the task alive while the field is cleared, so the frame is not
    // destroyed in the middle of the assignment.
    agentTask = nullptr;
    task.reset();
    // The kept reloads use this store too, so they go while its members still exist.
    followUps_.clear();
}

// ---- shared rules

std::optional<ProjectsStore::Opened> ProjectsStore::opened() const {
    // The id comes from the loaded detail, not from openingID_, so a project does not count as
    // opened until its first answer is in. Until then loadWorkspace, loadJobs and sendAgentMessage
    // return without a request.
    const auto& d = detail.peek();
    if (!d || !d->project) return std::nullopt;
    return Opened{d->project->id, openGeneration_};
}

// The id alone would not do. With project A open at generation 4, opening B makes it 5 and
// returning to A makes it 6, so an answer asked for at 4 is refused although its id matches again.
bool ProjectsStore::current(const Opened& o) const {
    const auto now = opened();
    return now && now->generation == o.generation && now->id == o.id;
}

std::optional<std::string> ProjectsStore::messageOf(const std::exception_ptr& failure) const {
    // No failure and a cancellation both give no text, so stopping a request on purpose never
    // raises a banner.
    if (!failure || isCancellation(failure)) return std::nullopt;
    const ResolvedLanguage lang = resolvedLanguageFromDefaults();
    try {
        // Rethrown only to sort it by type. A refused change shows the service's own words when it
        // sent some and a general sentence otherwise; everything else falls out of the catch to
        // the request text below.
        std::rethrow_exception(failure);
    } catch (const ChangeRefused& e) {
        if (e.serviceMessage && !e.serviceMessage->empty()) return *e.serviceMessage;
        return tr(lang, "The service didn't carry out the change.", "لم تنفّذ الخدمة التغيير.");
    } catch (...) {
    }
    return requestFailureText(failure, lang);
}

void ProjectsStore::fail(Field<std::optional<std::string>>& field, const std::exception_ptr& failure) {
    // A cancellation leaves the field as it was, including an earlier message still in it.
    if (auto text = messageOf(failure)) field = std::move(*text);
}

void ProjectsStore::resetOpenedProject() {
    // The agent stops first, while its placeholder message can still be found. The new generation
    // then makes answers still on their way stale, so they cannot refill the fields emptied below.
    stopAgent();
    ++openGeneration_;
    openingID_.reset();
    detail = std::nullopt;
    assets.set({});
    site = std::nullopt;
    versions.set({});
    domains.set({});
    projectUsers.set({});
    analytics = std::nullopt;
    githubBuilds = std::nullopt;
    designSettings = std::nullopt;
    workspace = std::nullopt;
    workspaceFiles.set({});
    workspaceMessages.set({});
    workspaceJobs.set({});
    jobsError = std::nullopt;
    // A workspace load made stale by the new generation returns before it lowers this flag, so it
    // is lowered here.
    workspaceLoading = false;
    workspaceError = std::nullopt;
    agentToolLog.set({});
    workspaceThreadID = std::nullopt;
    agentDraft = std::string();
    dataSummary = std::nullopt;
    documents.set({});
    selectedCollection = std::nullopt;
    documentsCollection = std::nullopt;
    dataProjectID = std::nullopt;
    dataLoading = false;
    dataError = std::nullopt;
    sqlResult = nullptr;
    sqlStatusValue = std::nullopt;
    sqlError = std::nullopt;
    ++sqlRun_;
    sqlRunning = false;
}

void ProjectsStore::clearAccountData() {
    // Counted up before the fields are emptied, so a list answer still on its way for the previous
    // account is dropped. That load then returns without touching isLoading, which is why it is
    // lowered below.
    ++listGeneration_;
    resetOpenedProject();
    projects.set({});
    limits = std::nullopt;
    usage = std::nullopt;
    handle = std::nullopt;
    origin = std::nullopt;
    isLoading = false;
    error = std::nullopt;
}

// ---- the list

Task<void> ProjectsStore::loadProjects() {
    if (!account.token.peek()) co_return;
    // The newest load wins. If loads 5 and 6 overlap, the answer to 5 finds the counter at 6 and
    // returns, leaving isLoading raised for load 6 to lower.
    const std::uint64_t generation = ++listGeneration_;
    isLoading = true;
    error = std::nullopt;
    auto answer = co_await tp::settle(api_.listProjects());
    // A newer load, or the end of the session, made this answer stale.
    if (generation != listGeneration_) co_return;
    if (answer) {
        // An answer without a list empties the list, and the fields below likewise become absent
        // when the answer lacks them.
        projects = answer->projects.value_or(std::vector<ProjectSummary>{});
        limits = std::move(answer->limits);
        usage = std::move(answer->usage);
        handle = std::move(answer->handle);
        origin = std::move(answer->origin);
    } else if (statusOf(answer.failure) == 401) {
        // The session is over: the sign-in screen says so, not an error banner.
        if (account.token.peek()) account.clearSession();
    } else {
        // The rows already listed stay; a failed load changes the message and nothing else.
        fail(error, answer.failure);
    }
    isLoading = false;
}

Task<std::optional<ProjectSummary>> ProjectsStore::createProject(std::string title, std::string summary,
                                                                 std::string description, std::string visibility,
                                                                 std::optional<std::string> studioThread) {
    // A blank title ends here, before the busy flag is raised, with no request and no message.
    if (trimmed(title).empty()) co_return std::nullopt;
    isMutating = true;
    // The title is sent as typed; only the emptiness test trims it.
    JSONObject body = jsonObject({{"title", JSONValue(title)},
                                  {"summary", JSONValue(summary)},
                                  {"description", JSONValue(description)},
                                  {"kind", JSONValue("multi")},
                                  {"visibility", JSONValue(visibility)}});
    // Without a thread the member is left out of the body instead of being sent empty.
    if (studioThread && !studioThread->empty()) body.emplace("studioThread", JSONValue(*studioThread));
    auto answer = co_await tp::settle(api_.createProject(std::move(body)));
    if (!answer) {
        fail(error, answer.failure);
        isMutating = false;
        co_return std::nullopt;
    }
    // The flag stays raised through the reload, so the screen counts as busy until the list has
    // been asked for again.
    co_await loadProjects();
    isMutating = false;
    // This is the project from the creation's answer, so a failed reload does not lose it. It is
    // absent when the service reported success without one.
    co_return std::move(answer->project);
}

// The record is taken by value because the coroutine still needs it after waiting, when the
// caller's own may be gone.
Task<void> ProjectsStore::deleteProject(ProjectSummary project) {
    isMutating = true;
    const std::exception_ptr failure = changeFailure(co_await tp::settle(api_.deleteProject(project.id)));
    if (failure) {
        fail(error, failure);
    } else {
        // The row is taken out of the local list, without another request for the whole list.
        projects = without(projects.peek(), project.id);
        // Comparing with openingID_ also catches a project whose detail is still loading.
        if (openingID_ == project.id) {
            // Nothing may act on a project that is gone.
            ++openGeneration_;
            openingID_.reset();
            detail = std::nullopt;
        }
    }
    isMutating = false;
}

// ---- detail loading

Task<void> ProjectsStore::loadDetail(ProjectSummary project) {
    // Loading the project that is already open keeps the generation, the conversation and a
    // running agent turn. Only a different id resets everything.
    if (openingID_ != project.id) {
        resetOpenedProject();
        openingID_ = project.id;
    }
    const std::uint64_t generation = openGeneration_;
    ++detailFetches_;
    detailBusy = true;
    error = std::nullopt;
    assets.set({});
    site = std::nullopt;
    versions.set({});
    domains.set({});
    projectUsers.set({});
    analytics = std::nullopt;
    githubBuilds = std::nullopt;
    auto answer = co_await tp::settle(api_.getProject(project.id));
    // Counted down before the stale check, so a dropped load still signs itself off. Opening A and
    // then B makes the count 2; A's answer brings it to 1 and the busy flag stays up until B's
    // brings it to 0.
    --detailFetches_;
    detailBusy = detailFetches_ > 0;
    if (generation != openGeneration_) co_return;  // another project was opened meanwhile
    if (!answer) {
        fail(error, answer.failure);
        co_return;
    }
    // The assets are read before the answer is moved into detail. From that point opened() knows
    // the project, which loadWorkspace at the end of this chain relies on.
    assets = answer->assets.value_or(std::vector<ProjectAsset>{});
    detail = std::move(answer.value);
    // One after the other, each showing as soon as it is in.
    co_await reloadSite();
    // Checked after each wait, so switching projects halfway also saves the remaining requests.
    if (generation != openGeneration_) co_return;
    co_await reloadVersions();
    if (generation != openGeneration_) co_return;
    co_await reloadDomains();
    if (generation != openGeneration_) co_return;
    co_await reloadProjectUsers();
    if (generation != openGeneration_) co_return;
    co_await reloadAnalytics();
    if (generation != openGeneration_) co_return;
    co_await reloadDesignSettings();
    if (generation != openGeneration_) co_return;
    co_await loadWorkspace();
}

Task<void> ProjectsStore::reloadDetail() {
    const auto d = detail.peek();
    if (!d || !d->project) co_return;
    co_await loadDetail(*d->project);
}

// The reloads from here on share reloadInto and differ in the request and in the setter. The
// setter writes whatever it is given, so an absent answer empties its section.
Task<void> ProjectsStore::reloadSite() {
    co_await reloadInto(&TalvoAppAPI::getProjectSite,
                        [](ProjectsStore& s, std::optional<SiteEnvelope> a) { s.site = std::move(a); });
}
Task<void> ProjectsStore::reloadVersions() {
    // An absent answer and an answer without a list both end as an empty list, so views need not
    // tell them apart.
    co_await reloadInto(&TalvoAppAPI::listProjectVersions, [](ProjectsStore& s, std::optional<VersionListEnvelope> a) {
        s.versions = a ? a->versions.value_or(std::vector<ProjectVersion>{}) : std::vector<ProjectVersion>{};
    });
}
Task<void> ProjectsStore::reloadDomains() {
    co_await reloadInto(&TalvoAppAPI::listProjectDomains, [](ProjectsStore& s, std::optional<DomainEnvelope> a) {
        s.domains = a ? a->domains.value_or(std::vector<ProjectDomain>{}) : std::vector<ProjectDomain>{};
    });
}
Task<void> ProjectsStore::reloadProjectUsers() {
    co_await reloadInto(&TalvoAppAPI::listProjectUsers, [](ProjectsStore& s, std::optional<ProjectUsersEnvelope> a) {
        s.projectUsers = a ? a->users.value_or(std::vector<ProjectUser>{}) : std::vector<ProjectUser>{};
    });
}
Task<void> ProjectsStore::reloadAnalytics() {
    co_await reloadInto(&TalvoAppAPI::getProjectAnalytics,
                        [](ProjectsStore& s, std::optional<JSONValue> a) { s.analytics = std::move(a); });
}
Task<void> ProjectsStore::reloadDesignSettings() {
    co_await reloadInto(&TalvoAppAPI::getDesignSettings,
                        [](ProjectsStore& s, std::optional<JSONValue> a) { s.designSettings = std::move(a); });
}
// loadDetail does not call this one, because the project's own answer already brings the assets.
Task<void> ProjectsStore::reloadAssets() {
    co_await reloadInto(&TalvoAppAPI::listProjectAssets, [](ProjectsStore& s, std::optional<AssetListEnvelope> a) {
        s.assets = a ? a->assets.value_or(std::vector<ProjectAsset>{}) : std::vector<ProjectAsset>{};
    });
}
Task<void> ProjectsStore::reloadDataSummary() {
    co_await reloadInto(&TalvoAppAPI::getDataSummary,
                        [](ProjectsStore& s, std::optional<DataSummaryEnvelope> a) { s.dataSummary = std::move(a); });
}

// ---- workspace and jobs

Task<void> ProjectsStore::loadWorkspace() {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    // Two loads of the same project share its generation, so this second counter lets only the
    // newest one write. The older one returns and leaves the loading flag to the newer.
    const std::uint64_t load = ++workspaceLoad_;
    workspaceLoading = true;
    workspaceError = std::nullopt;
    auto answer = co_await tp::settle(api_.getWorkspace(o->id));
    if (!current(*o) || load != workspaceLoad_) co_return;
    if (answer) {
        workspaceFiles = answer->files.value_or(std::vector<WorkspaceFileNode>{});
        workspaceJobs = answer->jobs.value_or(std::vector<WorkspaceJob>{});
        if (answer->chat) {
            workspaceThreadID = answer->chat->threadId;
            workspaceMessages = answer->chat->messages.value_or(std::vector<AgentMessage>{});
        } else {
            // With no thread id, the next agent message goes out without one.
            workspaceThreadID = std::nullopt;
            workspaceMessages.set({});
        }
        // Moved last, since the files, jobs and chat above are read from the same value.
        workspace = std::move(answer.value);
        scrollRevision = scrollRevision.peek() + 1;
    } else {
        fail(workspaceError, answer.failure);
    }
    workspaceLoading = false;
}

Task<void> ProjectsStore::loadJobs() {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    auto answer = co_await tp::settle(api_.listWorkspaceJobs(o->id));
    if (!current(*o)) co_return;
    // A failed refresh keeps the jobs already shown and says why.
    if (!answer) {
        fail(jobsError, answer.failure);
        co_return;
    }
    // Cleared only after a good answer, so an earlier message stays readable while the refresh
    // runs.
    jobsError = std::nullopt;
    workspaceJobs = answer->jobs.value_or(std::vector<WorkspaceJob>{});
}

// Not a coroutine itself: it returns the task of changeOpenProject. The request lambda holds kind
// by copy, because the parameter is gone once this function returns.
Task<void> ProjectsStore::runJob(std::string kind) {
    return changeOpenProject(
        workspaceError, [this, kind](const std::string& id) { return api_.startWorkspaceJob(id, kind); },
        [this](JobEnvelope&) { return loadWorkspace(); });
}

// ---- the project agent

void ProjectsStore::sendAgentMessage() {
    const std::string text = trimmed(agentDraft.peek());
    if (text.empty() || agentSending.peek()) return;
    const std::optional<Opened> o = opened();
    if (!o) return;
    // The draft is emptied only after all checks have passed, so each early return above leaves it
    // as typed.
    agentDraft = std::string();
    agentSending = true;
    agentToolLog.set({});
    workspaceError = std::nullopt;
    AgentMessage user(newUUIDText(), "user", text);
    // The empty reply is the placeholder that the incoming text fills. Its id is copied before the
    // message is moved into the list, since later events find it by that id.
    AgentMessage reply(newUUIDText(), "assistant", "");
    const std::string assistantID = reply.id;
    workspaceMessages.mutate([&](std::vector<AgentMessage>& list) { list.push_back(std::move(user)); });
    workspaceMessages.mutate([&](std::vector<AgentMessage>& list) { list.push_back(std::move(reply)); });
    scrollRevision = scrollRevision.peek() + 1;

    // The turn number and the placeholder's id are in place before the coroutine is created,
    // because it may run, and even finish, during that call.
    const std::uint64_t turn = ++agentTurn_;
    agentAssistantID_ = assistantID;
    AgentTurn started{turn, o->id, text, workspaceThreadID.peek(), assistantID};
    // The task may settle the turn before it first waits (a request refused before
    // sending); a finished task is not kept.
    auto task = std::make_shared<Task<void>>(runAgentTurn(this, std::move(started)));
    // The turn is compared as well, in case the agent was stopped while the task was starting;
    // such a task is released with the local pointer.
    if (!task->done() && turn == agentTurn_) agentTask = std::move(task);
}

// The store owns this task (agentTask) and destroys it before itself, which frees the
// frame at once, so `self` is valid whenever the body runs. Every change it makes is
// for its own turn only: a stopped turn that is still unwinding touches nothing.
Task<void> ProjectsStore::runAgentTurn(ProjectsStore* self, AgentTurn t) {
    std::exception_ptr failure;
    try {
        JSONObject body = jsonObject({{"model", JSONValue(self->agentModel.peek())}, {"content", JSONValue(t.text)}});
        // A conversation without a thread omits the member. The service can then name the thread
        // in the response header, and the hook stores it for the next message.
        if (t.threadID) body.emplace("threadId", JSONValue(*t.threadID));
        std::string path = "/projects/" + TalvoAppAPI::encodePathValue(t.projectID) + "/agent";
        // The response hook may be called independently of this frame. It checks this pointer
        // before it reads anything through self, so the order of its two tests matters.
        std::weak_ptr<bool> alive = self->alive_;
        const std::uint64_t turn = t.turn;
        std::function<void(const platform::HttpResponseHead&)> threadHook = [self, alive,
                                                                              turn](const platform::HttpResponseHead& head) {
            if (alive.expired() || self->agentTurn_ != turn) return;
            const auto thread = head.header("X-Talvo-Thread");
            if (thread && !thread->empty()) self->workspaceThreadID = *thread;
        };
        std::unique_ptr<AppEventStream> stream = self->api_.streamPost(
            std::move(path), "POST", std::move(body), std::chrono::seconds(agentTimeoutSeconds), std::move(threadHook));
        while (true) {
            std::optional<JSONValue> event = co_await stream->next();
            // Tested after the wait, since the turn can be stopped or replaced while the task
            // sleeps. A late event is then thrown away instead of applied.
            if (!event || tp::isCurrentTaskCancelled() || self->agentTurn_ != t.turn) break;
            if (const JSONValue::Object* members = event->object()) self->applyAgentEvent(*members, t.assistantID);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !tp::isCancellation(failure)) {
        self->agentTurnFailed(t.turn, failure);
        co_return;
    }
    // A cancellation can arrive as an exception or as a stream that simply ends, so both are
    // asked.
    const bool cancelled = failure || tp::isCurrentTaskCancelled();
    // endAgentTurn runs even for a cancelled turn, so the sending flag is lowered; the reload
    // follows only a turn that finished by itself.
    if (!self->endAgentTurn(t.turn) || cancelled) co_return;
    // The service's copy of the conversation replaces the local one. This task no
    // longer owns itself once the turn has ended, so the reload runs as its own task.
    self->followUps_.keep(self->loadWorkspace());
}

bool ProjectsStore::endAgentTurn(std::uint64_t turn) {
    // Keeps an old turn from ending a newer one. If turn 3 is stopped the counter becomes 4 and
    // the next message starts turn 5, so a late end of 3 changes nothing.
    if (turn != agentTurn_) return false;
    agentSending = false;
    agentAssistantID_.reset();
    agentTask = nullptr;  // from inside the task itself: it finishes, then frees itself
    return true;
}

void ProjectsStore::agentTurnFailed(std::uint64_t turn, const std::exception_ptr& failure) {
    if (!endAgentTurn(turn)) return;
    fail(workspaceError, failure);
    // The token is checked first, so a session that has already ended is not cleared a second
    // time.
    if (statusOf(failure) == 401 && account.token.peek()) account.clearSession();
}

// Can be called with no turn running: the task and the placeholder id are then absent and the
// steps that need them are skipped. The cancel comes last, so whatever the coroutine does while
// unwinding meets the new turn number and settled fields.
void ProjectsStore::stopAgent() {
    std::shared_ptr<Task<void>> task = agentTask.peek();
    ++agentTurn_;  // the stopped turn changes nothing from here on
    agentTask = nullptr;
    agentSending = false;
    if (agentAssistantID_) removeEmptyPlaceholder(*agentAssistantID_);
    agentAssistantID_.reset();
    if (task) {
        task->cancel();
        task.reset();
    }
}

void ProjectsStore::removeEmptyPlaceholder(const std::string& assistantID) {
    const auto& list = workspaceMessages.peek();
    const auto at = std::find_if(list.rbegin(), list.rend(), [&](const AgentMessage& m) { return m.id == assistantID; });
    // A reply that already received some text is kept; only an empty one is taken away.
    if (at == list.rend() || !at->content.empty()) return;
    // Turns the reverse position into a forward index. With five messages and the placeholder
    // last, the distance to rend is 5, so the index is 4.
    const auto index = static_cast<std::ptrdiff_t>(std::distance(at, list.rend()) - 1);
    workspaceMessages.mutate([&](std::vector<AgentMessage>& messages) { messages.erase(messages.begin() + index); });
}

void ProjectsStore::applyAgentEvent(const JSONValue::Object& event, const std::string& assistantID) {
    if (event.empty()) return;
    // The placeholder is the newest message but one at most: look from the end.
    const auto placeholder = [&]() -> std::optional<std::size_t> {
        const auto& list = workspaceMessages.peek();
        // The test comes before the decrement, so an unsigned index is enough: size 3 visits 2, 1
        // and 0, and an empty list visits nothing.
        for (std::size_t i = list.size(); i-- > 0;)
            if (list[i].id == assistantID) return i;
        return std::nullopt;
    };
    const auto type = event.find("type");
    // An event with a text type is handled inside this block and returns at its end, even when the
    // type is not one of those named. It is never read as a piece of the reply.
    if (type != event.end() && type->second.string()) {
        const std::string& kind = *type->second.string();
        std::optional<std::string> step;
        // The summary comes before the message. One that is missing or not a string is passed
        // over, while an empty string still counts as found.
        for (const char* key : {"summary", "message"}) {
            const auto member = event.find(key);
            if (member != event.end() && member->second.string()) {
                step = *member->second.string();
                break;
            }
        }
        if (kind == "tool.call" || kind == "tool.result" || kind == "test.result" || kind == "build.result" ||
            kind == "notice") {
            if (step) agentToolLog.mutate([&](std::vector<std::string>& log) { log.push_back(std::move(*step)); });
        } else if (kind == "turn.error") {
            // This sets the message but does not end the turn; the loop in runAgentTurn goes on
            // until the stream stops.
            if (step) workspaceError = std::move(*step);
        } else if (kind == "assistant.done") {
            const auto text = event.find("text");
            if (text == event.end() || !text->second.string()) return;
            const auto index = placeholder();
            // The full text is used only when no pieces arrived. If "Hel" and "lo" already made
            // "Hello", the closing text is ignored, so the reply is not written twice.
            if (!index || !workspaceMessages.peek()[*index].content.empty()) return;
            workspaceMessages.mutate([&](std::vector<AgentMessage>& list) { list[*index].content = *text->second.string(); });
        }
        return;
    }
    // A text delta.
    const std::string* content = deltaText(event);
    if (!content) return;
    const auto index = placeholder();
    // Text is added only to this turn's placeholder. When it is no longer in the list, for example
    // after a workspace reload replaced the messages, the piece is dropped.
    if (!index) return;
    workspaceMessages.mutate([&](std::vector<AgentMessage>& messages) { messages[*index].content += *content; });
    scrollRevision = scrollRevision.peek() + 1;
}

}  // namespace talvo
