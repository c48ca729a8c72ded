// The projects store's changes to the open project: publishing, versions, data, assets,
// domains, users and builds.
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/projects/projects_store_ops.h"

namespace talvo {

namespace {

// An operation with nothing to do, for one that finds nothing to act on before it sends.
Task<void> nothingToDo() {
    // The co_return is what makes this body a coroutine; without it the function would return no
    // Task at all.
    co_return;
}

// The collection's read and write rules; the path is encoded inside the request, so a name
// that would change it fails the request like any other refusal.
Task<JSONValue> putCollectionPolicy(TalvoAppAPI& api, std::string projectID, std::string collection, std::string read,
                                    std::string write) {
    // Only the project id goes into the path. The collection name travels in the JSON body, so it
    // needs no path encoding. The strings are taken by value because the coroutine keeps using
    // them after the lambda that called it has returned.
    std::string path = "/projects/" + TalvoAppAPI::encodePathValue(projectID) + "/collections";
    JSONObject body = jsonObject(
        {{"collection", JSONValue(collection)}, {"read", JSONValue(read)}, {"write", JSONValue(write)}});
    co_return co_await api.requestJSON(std::move(path), "PUT", {}, std::move(body));
}

}  // namespace

// ---- publishing and details

Task<void> ProjectsStore::unpublish() {
    // A copy of the id and the opening's generation, taken before the first wait. The request uses
    // this id and later checks compare against it, so opening another project meanwhile cannot
    // redirect the work.
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    isMutating = true;
    // settle hands a failure back as a value instead of throwing it here, so the line that clears
    // isMutating is reached after a failure too.
    const std::exception_ptr failure = (co_await tp::settle(api_.unpublishProject(o->id))).failure;
    if (failure) {
        if (current(*o)) fail(error, failure);
    } else if (current(*o)) {
        // Both reloads are awaited before isMutating drops, so the flag also covers the refresh
        // and not just the request.
        co_await reloadSite();
        co_await reloadDetail();
    }
    isMutating = false;
}

Task<void> ProjectsStore::verifyRooms() {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    // The site's own state tells how the verification went.
    if ((co_await tp::settle(api_.verifyProjectRooms(o->id))).cancelled()) co_return;
    // Reached after success and after a refusal alike; only a cancelled request has returned by
    // now. A refusal writes nothing into error.
    if (current(*o)) co_await reloadSite();
}

Task<void> ProjectsStore::ingestBuild(std::string jobId) {
    // This function is no coroutine: its parameters end when it returns the task, so the lambda
    // holds its own copy of jobId.
    return changeOpenProject(
        error, [this, jobId](const std::string& id) { return api_.ingestSiteBuild(id, jobId); },
        [this](SiteEnvelope&) { return reloadSite(); });
}

Task<void> ProjectsStore::restoreVersion(ProjectVersion version) {
    return changeOpenProject(
        error, [this, versionID = version.id](const std::string& id) { return api_.restoreProjectVersion(id, versionID); },
        [this](JSONValue&) -> Task<void> {
            // The lambda is itself a coroutine and reads `this` through its closure, so the
            // closure has to stay alive until both reloads end.
            co_await reloadVersions();
            co_await reloadDetail();
        });
}

Task<std::optional<std::string>> ProjectsStore::publish(std::string releaseKind, std::string visibility,
                                                        std::string label, std::string notes) {
    const std::optional<Opened> o = opened();
    if (!o) co_return std::nullopt;
    isMutating = true;
    JSONObject body = jsonObject({{"releaseKind", JSONValue(releaseKind)},
                                  {"visibility", JSONValue(visibility)},
                                  {"label", JSONValue(label)},
                                  {"notes", JSONValue(notes)}});
    auto answer = co_await tp::settle(api_.publishProject(o->id, std::move(body)));
    if (!answer) {
        if (current(*o)) fail(error, answer.failure);
        isMutating = false;
        co_return std::nullopt;
    }
    // Another project opened meanwhile skips only the reloads. The publish itself succeeded, so
    // its address is still read and returned.
    if (current(*o)) {
        co_await reloadSite();
        co_await reloadDetail();
    }
    std::optional<std::string> address;
    // liveUrl wins when it holds scalar text; otherwise url is tried. With a liveUrl that has no
    // scalar text and a url of "b", the result is "b"; with neither, the caller gets nothing
    // although the publish succeeded.
    if (const auto live = (*answer)["liveUrl"]; live && live->scalarText()) {
        address = live->scalarText();
    } else if (const auto url = (*answer)["url"]) {
        address = url->scalarText();
    }
    isMutating = false;
    co_return address;
}

Task<bool> ProjectsStore::updateDetails(std::string title, std::string summary, std::string description) {
    const std::optional<Opened> o = opened();
    if (!o) co_return false;
    isMutating = true;
    JSONObject body = jsonObject(
        {{"title", JSONValue(title)}, {"summary", JSONValue(summary)}, {"description", JSONValue(description)}});
    auto answer = co_await tp::settle(api_.updateProject(o->id, std::move(body)));
    if (!answer) {
        if (current(*o)) fail(error, answer.failure);
        isMutating = false;
        co_return false;
    }
    // An answer without a project changes no field but still counts as success, so the caller gets
    // true.
    if (answer->project) {
        const ProjectSummary& changed = *answer->project;
        if (current(*o)) {
            ProjectDetailEnvelope next;
            // Starts from the envelope already held so that its other parts survive and only the
            // project is replaced. With none held, the new envelope carries just the project.
            if (const auto& held = detail.peek()) next = *held;
            next.project = changed;
            detail = std::move(next);
        }
        // Done outside the check for the current opening: the list spans projects and the entry is
        // found by id, so the change belongs there even after another project was opened. An id
        // missing from the list is not appended.
        const auto& list = projects.peek();
        const auto at = std::find_if(list.begin(), list.end(), [&](const ProjectSummary& p) { return p.id == changed.id; });
        if (at != list.end()) {
            std::vector<ProjectSummary> updated = list;
            updated[static_cast<std::size_t>(at - list.begin())] = changed;
            projects = std::move(updated);
        }
    }
    isMutating = false;
    co_return true;
}

// ---- data and SQL

Task<void> ProjectsStore::loadData() {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    dataLoading = true;
    dataError = std::nullopt;
    auto summary = co_await tp::settle(api_.getDataSummary(o->id));
    if (!current(*o)) co_return;
    if (!summary) {
        fail(dataError, summary.failure);
        dataLoading = false;
        co_return;
    }
    // Picks the first collection only when none is selected, so a reload keeps the user's choice.
    // It must come before the summary is moved into its field below, which takes the collections
    // away.
    if (!selectedCollection.peek() && summary->collections && !summary->collections->empty())
        selectedCollection = summary->collections->front().collection;
    dataSummary = std::move(summary.value);
    dataProjectID = o->id;

    // The name is copied because the selection can change during the wait; the copy is what the
    // answer is compared with afterwards. Without a selection this step is skipped and the SQL
    // status is still fetched.
    if (const std::optional<std::string> name = selectedCollection.peek()) {
        auto listed = co_await tp::settle(api_.listDocuments(o->id, *name, 100));
        if (!current(*o)) co_return;
        if (!listed) {
            fail(dataError, listed.failure);
            dataLoading = false;
            co_return;
        }
        // Documents of a collection that is no longer selected are not shown.
        if (selectedCollection.peek() == name) {
            // An answer without data counts as an empty collection. documentsCollection is set
            // along with documents so that the two keep describing the same collection.
            documents = listed->data.value_or(std::vector<DataDocument>{});
            documentsCollection = name;
        }
    }

    auto status = co_await tp::settle(api_.getSQLStatus(o->id));
    if (!current(*o)) co_return;
    // A cancelled request keeps the previous status. A failed one has no value to give, so the
    // field empties, and dataError is left alone.
    if (!status.cancelled()) sqlStatusValue = std::move(status.value);
    dataLoading = false;
}

Task<void> ProjectsStore::selectCollection(std::string name) {
    // Set before the request, so a listing still under way for another collection finds the
    // selection changed and drops its answer. Until the new answer arrives, documents still shows
    // the earlier collection, which documentsCollection names.
    selectedCollection = name;
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    dataError = std::nullopt;
    auto listed = co_await tp::settle(api_.listDocuments(o->id, name, 100));
    // An answer for a collection that is no longer selected is dropped.
    if (!current(*o) || selectedCollection.peek() != name) co_return;
    if (listed) {
        documents = listed->data.value_or(std::vector<DataDocument>{});
        documentsCollection = name;
    } else {
        // Only the message changes here; the documents shown before and the collection they came
        // from stay as they were.
        fail(dataError, listed.failure);
    }
}

Task<void> ProjectsStore::deleteCollection(DataCollection collection) {
    return changeOpenProject(
        dataError, [this, name = collection.collection](const std::string& id) { return api_.deleteCollection(id, name); },
        [this, name = collection.collection](BoolEnvelope&) {
            // Clearing has to come before loadData, which keeps an existing selection and would
            // ask for the deleted collection. If "a" was selected and "b" is the first one left,
            // loadData selects "b". If another collection was deleted, the selection stays and its
            // documents are listed again.
            if (selectedCollection.peek() == name) selectedCollection = std::nullopt;
            documents.set({});
            documentsCollection = std::nullopt;
            return loadData();
        });
}

Task<void> ProjectsStore::deleteDocument(DataDocument document) {
    // The collection the shown documents came from, which the selection may have left.
    const std::optional<std::string> name = documentsCollection.peek();
    // A plain function that returns a task cannot use co_return, so the early exit hands back a
    // finished piece of work instead.
    if (!name) return nothingToDo();
    return changeOpenProject(
        dataError,
        [this, collection = *name, documentID = document.id](const std::string& id) {
            return api_.deleteDocument(id, collection, documentID);
        },
        [this, name, documentID = document.id](BoolEnvelope&) {
            // The shown documents may have come to belong to another collection during the
            // request; then they are left untouched. The summary is reloaded in either case.
            if (documentsCollection.peek() == name) documents = without(documents.peek(), documentID);
            return reloadDataSummary();
        });
}

Task<void> ProjectsStore::setCollectionPolicy(DataCollection collection, std::string read, std::string write) {
    return changeOpenProject(
        dataError,
        [this, name = collection.collection, read, write](const std::string& id) {
            return putCollectionPolicy(api_, id, name, read, write);
        },
        [this](JSONValue&) { return loadData(); });
}

Task<void> ProjectsStore::runSQL(std::string sql, bool write) {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    // Each run takes a new number. If run 1 still waits when run 2 starts, sqlRun_ is 2, so the
    // answer to run 1 finds 1 != 2 and leaves without touching sqlRunning, which now belongs to
    // run 2.
    const std::uint64_t run = ++sqlRun_;
    sqlError = std::nullopt;
    sqlResult = nullptr;
    sqlRunning = true;
    auto answer = co_await tp::settle(api_.runSQL(o->id, sql, write));
    // Only the latest run's answer is shown.
    if (run != sqlRun_ || !current(*o)) co_return;
    sqlRunning = false;
    if (answer) sqlResult = std::make_shared<const SqlEnvelope>(std::move(*answer));
    else fail(sqlError, answer.failure);
}

// ---- assets, domains, users and integrations

Task<void> ProjectsStore::deleteAsset(ProjectAsset asset) {
    // The entry is taken out locally, with no reload. The list is read when the answer arrives,
    // not when the request is sent, so changes made during the wait are kept.
    return changeOpenProject(
        error, [this, assetID = asset.id](const std::string& id) { return api_.deleteProjectAsset(id, assetID); },
        [this, assetID = asset.id](BoolEnvelope&) { assets = without(assets.peek(), assetID); });
}

Task<bool> ProjectsStore::uploadAsset(std::string data, std::string filename, std::string role) {
    const std::optional<Opened> o = opened();
    if (!o) co_return false;
    isMutating = true;
    const std::exception_ptr failure = (co_await tp::settle(api_.uploadProjectAsset(o->id, std::move(data), filename, role))).failure;
    if (failure) {
        if (current(*o)) fail(error, failure);
        isMutating = false;
        co_return false;
    }
    // The result tells whether the upload succeeded, not whether the list was refreshed: after
    // another project opens, the reload is skipped and the caller still gets true.
    if (current(*o)) co_await reloadAssets();
    isMutating = false;
    co_return true;
}

Task<void> ProjectsStore::addDomain(std::string domain) {
    // Unlike a removal, which only needs the id, an added domain is shown by fetching the list
    // again.
    return changeOpenProject(
        error, [this, domain](const std::string& id) { return api_.addProjectDomain(id, domain); },
        [this](JSONValue&) { return reloadDomains(); });
}

Task<void> ProjectsStore::removeDomain(ProjectDomain domain) {
    return changeOpenProject(
        error, [this, domainID = domain.id](const std::string& id) { return api_.removeProjectDomain(id, domainID); },
        [this, domainID = domain.id](BoolEnvelope&) { domains = without(domains.peek(), domainID); });
}

Task<void> ProjectsStore::revokeUser(ProjectUser user) {
    return changeOpenProject(
        error, [this, userID = user.id](const std::string& id) { return api_.revokeProjectUser(id, userID); },
        [this](BoolEnvelope&) { error = std::nullopt; });
}

Task<void> ProjectsStore::deleteUser(ProjectUser user) {
    return changeOpenProject(
        error, [this, userID = user.id](const std::string& id) { return api_.deleteProjectUser(id, userID); },
        [this, userID = user.id](BoolEnvelope&) { projectUsers = without(projectUsers.peek(), userID); });
}

Task<void> ProjectsStore::loadGitHubBuilds() {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    auto answer = co_await tp::settle(api_.listGitHubBuilds(o->id, false));
    // A cancelled request keeps the builds already shown; a failed one empties the field without
    // writing to error.
    if (answer.cancelled() || !current(*o)) co_return;
    githubBuilds = std::move(answer.value);
}

Task<void> ProjectsStore::startGitHubBuild(std::string target) {
    return changeOpenProject(
        error,
        [this, target](const std::string& id) {
            return api_.startGitHubBuild(id, target, {"windows", "mac", "linux"});
        },
        [this](JSONValue&) { return loadGitHubBuilds(); });
}

Task<void> ProjectsStore::pushToGitHub(std::string branch, std::string message) {
    // Nothing in the store depends on the answer, so success changes no field here and only a
    // failure becomes visible.
    return changeOpenProject(
        error, [this, branch, message](const std::string& id) { return api_.pushToGitHub(id, branch, message); },
        [](JSONValue&) {});
}

Task<void> ProjectsStore::saveDesignSettings(std::optional<std::string> effort, std::optional<bool> enabled) {
    JSONObject body;
    // A setting that was not given is left out of the body instead of being sent as null. With
    // effort "high" and no enabled, the body is just {"effort": "high"}.
    if (effort) body.emplace("effort", JSONValue(*effort));
    if (enabled) body.emplace("enabled", JSONValue(*enabled));
    // The answer comes by non-const reference, so it can be moved into designSettings as the new
    // value without a further reload.
    return changeOpenProject(
        error, [this, body](const std::string& id) { return api_.saveDesignSettings(id, body); },
        [this](JSONValue& answer) { designSettings = std::move(answer); });
}

}  // namespace talvo
