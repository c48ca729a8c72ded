/*
 * Runs the service calls behind the create tab and the employee screens and writes their results
 * into observable fields. An operation takes a ticket, awaits its call through settle, which hands
 * a failure back as a value, and checks live before it touches the store again. If the ticket is
 * stale it leaves at once, without lowering its busy count, because resetAll has already zeroed
 * the counts or the store is gone. Code added after another co_await needs its own live check.
 */
#include "TalvoChat/create/create_store.h"

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/design_records.h"
#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/uuid.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"

#include <algorithm>
#include <utility>

namespace talvo {

namespace tp = talvo::platform;
using tp::Task;
using namespace std::chrono_literals;

namespace {

// The service takes its time to lay out a design.
constexpr Timeout designGenerationTimeout = 240s;

// Returns a copy lacking the elements with this id, in the same order; an unknown id gives an
// equal list. Building a new list lets callers assign it to the field, and that assignment is what
// notifies.
template <class T>
std::vector<T> without(const std::vector<T>& list, const std::string& id) {
    std::vector<T> kept;
    kept.reserve(list.size());
    for (const T& element : list)
        if (element.id != id) kept.push_back(element);
    return kept;
}

// Puts the new element at the front of a fresh list. The old list is only read, so a field's
// current value can be passed in and the result assigned back to the same field.
template <class T>
std::vector<T> prepended(T first, const std::vector<T>& rest) {
    std::vector<T> list;
    list.reserve(rest.size() + 1);
    list.push_back(std::move(first));
    list.insert(list.end(), rest.begin(), rest.end());
    return list;
}

// Text that trims to nothing counts as blank, so a prompt of spaces is turned away like an empty
// one.
bool blank(const std::string& text) { return trimmed(text).empty(); }

}  // namespace

// Delegates, so the account observation is set up in one place for both constructors.
CreateStore::CreateStore(AccountStore& account) : CreateStore(account, TalvoAppAPI::shared()) {}

CreateStore::CreateStore(AccountStore& account, TalvoAppAPI& api) : account(account), api_(api) {
    // A renewed token is the same account: its work in flight still lands.
    accountObservation_ = account.accountChanges.observe([this] { resetAll(); });
}

// The observer captures this and writes to the fields, so it is released before the members are
// destroyed.
CreateStore::~CreateStore() { accountObservation_.reset(); }

// Nothing of one account may show under another, not even its lock.
void CreateStore::resetAll() {
    // Makes the tickets handed out so far stale. Operations still waiting will fail their live
    // check and write nothing into the fields cleared below.
    ++session_;
    // The counts must go to zero here, since the dropped operations skip their end(). If they
    // called it, they would lower the count of work started under the new session.
    designsLoadingCount_.reset();
    generatingDesignCount_.reset();
    generatingImageCount_.reset();
    employeesLoadingCount_.reset();
    employeeBusyCount_.reset();
    designs.set({});
    designsError = std::nullopt;
    designError = std::nullopt;
    studioLocked = false;
    brandKits.set({});
    imageStatus = std::nullopt;
    generatedImages.set({});
    imageError = std::nullopt;
    lastImageCredits = std::nullopt;
    employees.set({});
    employeesError = std::nullopt;
    maxEmployees = defaultMaxEmployees;
    employeeDetails.set({});
}

// ---- designs

Task<void> CreateStore::loadDesigns() {
    // Signed out, it returns before touching the error or the busy flag, so whatever is shown
    // stays.
    if (!account.token.peek()) co_return;
    const Ticket t = ticket();
    // From here on, a path that stays live has to reach the end() at the bottom, or designsLoading
    // would stay on.
    designsLoadingCount_.begin();
    designsError = std::nullopt;
    auto answer = co_await tp::settle(api_.listDesigns(designListLimit));
    if (!live(t, this)) co_return;
    if (answer) {
        // An answer without a list counts as an empty list, not as a failure.
        designs = answer->designs.value_or(std::vector<DesignSummary>{});
    } else if (isNotFound(answer.failure)) {
        // Not found is read as an account without the studio: it raises the lock and leaves no
        // error text. The designs already held are kept.
        studioLocked = true;
    } else {
        showFailure(designsError, answer.failure);
    }
    designsLoadingCount_.end();
}

// Raises its own flag, not designsLoading, so the list does not turn into a loading card
// meanwhile. The arguments are taken by value because the coroutine goes on using them after the
// caller may have let go of its own.
Task<std::optional<DesignSummary>> CreateStore::generateDesign(std::string prompt, std::int64_t width,
                                                               std::int64_t height, std::string model,
                                                               std::string engine,
                                                               std::optional<std::string> brandKitID) {
    if (blank(prompt)) co_return std::nullopt;
    const Ticket t = ticket();
    generatingDesignCount_.begin();
    designsError = std::nullopt;
    JSONObject body{{"prompt", prompt}, {"width", width}, {"height", height}, {"model", model}, {"engine", engine}};
    // Without a kit the key is left out altogether; an empty id is treated the same as none.
    if (brandKitID && !brandKitID->empty()) body.emplace("brandKitId", *brandKitID);
    // The client's URL, headers and decoder, with the long time-out a layout needs.
    auto answer = co_await tp::settle(
        api_.request<DesignEnvelope>("/designs/generate", "POST", {}, std::move(body), {}, designGenerationTimeout));
    if (!live(t, this)) co_return std::nullopt;
    std::optional<DesignSummary> created;
    if (answer) {
        // A successful answer may carry no design. Then the list stays as it was, no error is set,
        // and the caller gets nothing.
        if (answer->design) {
            created = answer->design;
            // Shown at the front straight away, without a reload. The list is not cut back to
            // designListLimit here, so 60 loaded designs become 61.
            designs = prepended(*created, designs.peek());
        }
    } else {
        showFailure(designsError, answer.failure);
    }
    generatingDesignCount_.end();
    co_return created;
}

// Failures go to designError, apart from the loading errors in designsError, so a failed delete
// has its own banner. The card stays until the service has confirmed.
Task<void> CreateStore::deleteDesign(DesignSummary design) {
    const Ticket t = ticket();
    auto done = co_await tp::settle(api_.deleteDesign(design.id));
    if (!live(t, this)) co_return;
    if (!done)
        showFailure(designError, done.failure);
    else
        designs = without(designs.peek(), design.id);
}

// ---- brand kits

Task<void> CreateStore::loadBrandKits() {
    if (!account.token.peek()) co_return;
    const Ticket t = ticket();
    auto answer = co_await tp::settle(api_.listBrandKits());
    if (!live(t, this)) co_return;
    // The kits have no error field of their own and share designsError, which is not cleared here,
    // so a designs failure survives a good kits load. Not found changes nothing: neither the lock
    // nor the text.
    if (answer)
        brandKits = answer->kits.value_or(std::vector<BrandKit>{});
    else if (!isNotFound(answer.failure))
        showFailure(designsError, answer.failure);
}

Task<bool> CreateStore::createBrandKit(std::string name, std::map<std::string, std::string> tokens) {
    // A kit needs a name and at least one token; otherwise nothing is sent and no error is set.
    if (blank(name) || tokens.empty()) co_return false;
    const Ticket t = ticket();
    JSONObject members;
    for (auto& [key, value] : tokens) members.emplace(key, JSONValue(value));
    auto created = co_await tp::settle(api_.createBrandKit(name, JSONValue(std::move(members))));
    if (!live(t, this)) co_return false;
    if (!created) {
        showFailure(designsError, created.failure);
        co_return false;
    }
    // The list is fetched again instead of adding the kit by hand. True means the kit was created,
    // even if this reload fails. Nothing of the store is touched after the await, so no further
    // live check is needed.
    co_await loadBrandKits();
    co_return true;
}

Task<void> CreateStore::deleteBrandKit(BrandKit kit) {
    const Ticket t = ticket();
    auto done = co_await tp::settle(api_.deleteBrandKit(kit.id));
    if (!live(t, this)) co_return;
    if (!done)
        showFailure(designsError, done.failure);
    else
        brandKits = without(brandKits.peek(), kit.id);
}

// ---- images

Task<void> CreateStore::loadImageStatus() {
    if (!account.token.peek()) co_return;
    const Ticket t = ticket();
    auto answer = co_await tp::settle(api_.getImageStatus());
    if (!live(t, this)) co_return;
    // Not found raises the same studio lock as in loadDesigns; other failures go to the image
    // area's error.
    if (answer)
        imageStatus = std::move(answer.value);
    else if (isNotFound(answer.failure))
        studioLocked = true;
    else
        showFailure(imageError, answer.failure);
}

Task<void> CreateStore::generateImage(std::string prompt, std::string quality, std::string size) {
    if (blank(prompt)) co_return;
    const Ticket t = ticket();
    generatingImageCount_.begin();
    imageError = std::nullopt;
    auto answer = co_await tp::settle(api_.generateImage(prompt, quality, size));
    if (!live(t, this)) co_return;
    if (!answer) {
        showFailure(imageError, answer.failure);
    } else if (answer->url) {
        // The id is made here and the image is built from the answer's URL and the values that
        // were sent. An answer without a URL adds no image, sets no error and leaves the last
        // charge alone.
        GeneratedImage image{newUUIDText(), *answer->url, prompt, quality, size, std::chrono::system_clock::now()};
        generatedImages = prepended(std::move(image), generatedImages.peek());
        lastImageCredits = answer->credits ? answer->credits->charged : std::nullopt;
        // Fetches the status again after the image, with generatingImage still on. The session may
        // change during this second wait, hence the second live check before end().
        co_await loadImageStatus();
        if (!live(t, this)) co_return;
    }
    generatingImageCount_.end();
}

// ---- employees

Task<void> CreateStore::loadEmployees() {
    if (!account.token.peek()) co_return;
    const Ticket t = ticket();
    employeesLoadingCount_.begin();
    employeesError = std::nullopt;
    auto answer = co_await tp::settle(api_.listEmployees());
    if (!live(t, this)) co_return;
    if (answer) {
        employees = answer->employees.value_or(std::vector<Employee>{});
        // The limit falls back to 5 if the answer has no limits or the limits have no maximum, so
        // a value from an earlier load does not linger.
        maxEmployees = answer->limits && answer->limits->maxEmployees ? *answer->limits->maxEmployees
                                                                      : defaultMaxEmployees;
    } else {
        showFailure(employeesError, answer.failure);
    }
    employeesLoadingCount_.end();
}

Task<void> CreateStore::loadEmployee(Employee employee) {
    const Ticket t = ticket();
    auto answer = co_await tp::settle(api_.getEmployee(employee.id));
    if (!live(t, this)) co_return;
    // Stores or replaces the details of this one employee and leaves the others as they are. A
    // failure keeps the details held before.
    if (answer)
        employeeDetails.mutate([&](auto& details) { details.insert_or_assign(employee.id, std::move(*answer)); });
    else
        showFailure(employeesError, answer.failure);
}

Task<bool> CreateStore::createEmployee(std::string name, std::string role, std::string persona, std::string modelID,
                                       std::string timezone, std::string briefTime) {
    // The trimmed name is both tested and sent: "  Sara " goes out as "Sara", and spaces alone
    // send nothing.
    const std::string trimmedName = trimmed(name);
    if (trimmedName.empty()) co_return false;
    const Ticket t = ticket();
    employeeBusyCount_.begin();
    JSONObject body{{"name", trimmedName},          {"role", role},
                    {"persona", persona},           {"modelId", modelID},
                    {"timezone", timezone},         {"traits", JSONValue::Array{}},
                    {"shifts", JSONValue::Array{}}};
    // An empty time is left out of the request, not sent as an empty string.
    if (!briefTime.empty()) body.emplace("briefTime", briefTime);
    auto created = co_await tp::settle(api_.createEmployee(std::move(body)));
    if (!live(t, this)) co_return false;
    // The early return has to lower the count itself, as it does not reach the end() below.
    if (!created) {
        showFailure(employeesError, created.failure);
        employeeBusyCount_.end();
        co_return false;
    }
    co_await loadEmployees();
    // The employee exists by now, so the result stays true even though the session or the store
    // has gone; only the bookkeeping is skipped.
    if (!live(t, this)) co_return true;
    employeeBusyCount_.end();
    co_return true;
}

Task<bool> CreateStore::updateEmployee(Employee employee, JSONValue::Object fields) {
    const Ticket t = ticket();
    employeeBusyCount_.begin();
    auto updated = co_await tp::settle(api_.updateEmployee(employee.id, std::move(fields)));
    if (!live(t, this)) co_return false;
    if (!updated) {
        showFailure(employeesError, updated.failure);
        employeeBusyCount_.end();
        co_return false;
    }
    // The list comes before the details because loadEmployees clears employeesError as it starts.
    // A failure from loadEmployee after it therefore remains visible. The busy flag stays up
    // across all three calls.
    co_await loadEmployees();
    if (!live(t, this)) co_return true;
    co_await loadEmployee(employee);
    if (!live(t, this)) co_return true;
    employeeBusyCount_.end();
    co_return true;
}

Task<void> CreateStore::deleteEmployee(Employee employee) {
    const Ticket t = ticket();
    auto done = co_await tp::settle(api_.deleteEmployee(employee.id));
    if (!live(t, this)) co_return;
    if (!done) {
        showFailure(employeesError, done.failure);
        co_return;
    }
    // The list entry and the stored details go together; otherwise details would remain for an
    // employee who is no longer listed.
    employees = without(employees.peek(), employee.id);
    employeeDetails.mutate([&](auto& details) { details.erase(employee.id); });
}

Task<void> CreateStore::chatWithEmployee(Employee employee, std::string content) {
    const std::string text = trimmed(content);
    if (text.empty()) co_return;
    const Ticket t = ticket();
    employeeBusyCount_.begin();
    employeesError = std::nullopt;
    auto sent = co_await tp::settle(api_.chatWithEmployee(employee.id, text));
    if (!live(t, this)) co_return;
    if (!sent)
        showFailure(employeesError, sent.failure);
    else
        co_await loadEmployee(employee);
    // Needed for the branch that awaited loadEmployee, where the session may have changed a second
    // time; after a failed send it simply passes.
    if (!live(t, this)) co_return;
    employeeBusyCount_.end();
}

// Works like chatWithEmployee without a text to check: run, then load the details again to pick up
// the outcome, with employeeBusy raised until both are done.
Task<void> CreateStore::runBrief(Employee employee) {
    const Ticket t = ticket();
    employeeBusyCount_.begin();
    employeesError = std::nullopt;
    auto ran = co_await tp::settle(api_.runEmployee(employee.id));
    if (!live(t, this)) co_return;
    if (!ran)
        showFailure(employeesError, ran.failure);
    else
        co_await loadEmployee(employee);
    if (!live(t, this)) co_return;
    employeeBusyCount_.end();
}

}  // namespace talvo
