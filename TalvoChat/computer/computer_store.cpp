/*
 * Keeps one computer paired with the app, either directly by address and token or through the
 * relay with the account's session. The constructor restores the stored pairing, connect and
 * pairThroughCloud replace it, and disconnect clears it both in memory and in storage. Requests to
 * the paired computer take their address and credential from resolvedEndpoint at the moment they
 * start. The pairing and refresh coroutines remember the generation counter before they wait and
 * compare it afterwards, so a late answer cannot overwrite a newer pairing. Their failures are
 * settled into values and become text in lastError through errorMessage, while the file and
 * command operations let theirs reach the caller.
 */
#include "TalvoChat/computer/computer_store.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "TalvoChat/computer/companion_client.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/service/app_api_error.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/clock.h"
#include "platform/async/settle.h"
#include "platform/store/defaults.h"

namespace talvo {

namespace tp = talvo::platform;

struct ComputerStore::Impl {
    ComputerAPI api;
    tp::Defaults& defaults = tp::Defaults::standard();
    // The quiet refresh of start-up; dropped with the store, so it never runs on a
    // store that is gone.
    std::optional<tp::Task<void>> startup;
    // Raised by a successful pairing and by disconnect. A refresh that started at 4 and wakes to
    // find 5 drops its answer.
    std::uint64_t generation = 0;
};

namespace {

// "host//" becomes "host" and "///" becomes empty. resolvedEndpoint appends a path that begins
// with a slash, so one left here would be doubled.
std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// The unlink request of a relay pairing (an id that is no path segment fails the task).
tp::Task<void> unlinkRequest(std::string computerID) {
    // Encoding happens inside the coroutine, so an unusable id fails the task, where
    // unlinkComputer's settle absorbs it instead of throwing into disconnect.
    std::string path = "/computers/" + TalvoAppAPI::encodePathValue(computerID);
    co_await TalvoAppAPI::shared().requestJSON(std::move(path), "DELETE");
}

// The unlink of a relay pairing; its answer and any failure are dropped.
tp::Task<void> unlinkComputer(std::string computerID) { co_await tp::settle(unlinkRequest(std::move(computerID))); }

}  // namespace

ComputerStore::ComputerStore(AppSettings& s, AccountStore& a)
    : settings(s), account(a), impl_(std::make_shared<Impl>()) {
    token.set(tokenStore.read().value_or(""));
    if (const auto data = impl_->defaults.data(connectionKey)) {
        try {
            connection.set(decodeConnection(std::string(data->begin(), data->end())));
        } catch (const std::exception&) {
            // Unreadable: start unpaired and leave the stored data as it is.
        }
    }
    // Restored unchecked, because no workspace list exists yet; the next successful
    // refreshWorkspaces replaces an id that is no longer listed.
    selectedWorkspaceID.set(impl_->defaults.storedText(selectedWorkspaceKey));
    // Comes last because refresh reads the connection and token restored above. A relay pairing
    // keeps no companion token, so an empty token does not hold it back; refresh itself returns at
    // once if the account has no session.
    if (connection.peek() && (isRelayMode() || !token.peek().empty())) impl_->startup.emplace(refresh(true));
}

// The start-up coroutine works on this store's fields, so it is dropped here, before the fields
// are destroyed.
ComputerStore::~ComputerStore() { impl_->startup.reset(); }

ComputerAPI& ComputerStore::api() { return impl_->api; }
std::uint64_t ComputerStore::pairingGeneration() const { return impl_->generation; }

// Both the mode and an id are required. A cloud connection without an id counts as direct
// everywhere, and then needs a companion token; resolvedEndpoint applies the same test.
bool ComputerStore::isRelayMode() const {
    const auto& c = connection();
    return c && c->mode == ComputerConnectionMode::cloud && c->cloudComputerID.has_value();
}

// Says that a credential exists, not that it works: the session for a relay pairing, the companion
// token for a direct one. resolvedEndpoint can still refuse a paired store when the relay address
// or the id is unusable.
bool ComputerStore::isPaired() const {
    if (!connection()) return false;
    if (isRelayMode()) {
        const auto& session = account.token();
        return session && !session->empty();
    }
    return !token().empty();
}

// A failed refresh keeps the last status and only clears isOnline, so the status alone does not
// prove a connection.
bool ComputerStore::isConnected() const { return isPaired() && status().has_value() && isOnline(); }

// The last status wins over the name saved with the pairing, even while the computer is offline.
std::string ComputerStore::computerName() const {
    if (const auto& st = status()) return st->hostname;
    if (const auto& c = connection()) return c->name;
    return tr(resolved(settings.language()), "No computer", "كمبيوتر غير مربوط");
}

// For a relay pairing the address comes from the current settings, as in resolvedEndpoint, and not
// from the base address saved when pairing.
std::string ComputerStore::connectionAddress() const {
    const auto& c = connection();
    if (!c) return {};
    if (isRelayMode())
        return withoutTrailingSlashes(trimmed(settings.webBaseURL())) +
               tr(resolved(settings.language()), " · cloud", " · عبر السحابة");
    return c->baseURL;
}

// Returns copies, so a request that has begun keeps its address and credential even if the pairing
// changes while it waits. For a relay id "a1" the path added to the web address is
// "/api/computers/a1/proxy", and the bearer token is the account's session.
ComputerEndpoint ComputerStore::resolvedEndpoint() const {
    const auto& c = connection.peek();
    if (!c) throw CompanionError::notConnected();
    if (c->mode == ComputerConnectionMode::cloud && c->cloudComputerID) {
        const auto& session = account.token.peek();
        if (!session || session->empty()) throw CompanionError::notConnected();
        const std::string web = withoutTrailingSlashes(trimmed(settings.webBaseURL.peek()));
        // The account's session goes only where it may: https, or plain http to this device.
        if (!TalvoAppAPI::isSecureBaseURL(web)) throw CompanionError::invalidURL();
        std::string id;
        // The encoder reports a bad id as AppAPIError; it is translated because callers of the
        // computer operations expect CompanionError.
        try {
            id = TalvoAppAPI::encodePathValue(*c->cloudComputerID);
        } catch (const AppAPIError&) {
            throw CompanionError::invalidURL();
        }
        return {web + "/api/computers/" + id + "/proxy", *session};
    }
    if (token.peek().empty()) throw CompanionError::notConnected();
    return {c->baseURL, token.peek()};
}

tp::Task<void> ComputerStore::refresh(bool quiet) {
    // A call made during another refresh returns without waiting for it, so a caller cannot assume
    // a fresh status when this one ends.
    if (!isPaired() || isRefreshing.peek()) co_return;
    isRefreshing = true;
    if (!quiet) lastError = std::nullopt;
    const std::uint64_t generation = impl_->generation;
    // Settling turns a thrown failure into a value, including one from resolvedEndpoint. Without
    // it an exception would skip the last line and leave isRefreshing set, blocking later
    // refreshes.
    auto answer = co_await tp::settle(pairedStatus());
    bool loadWorkspaces = false;
    if (generation == impl_->generation && answer) {
        status = *answer;
        isOnline = true;
        lastSyncedAt = tp::currentClock().wallTime();
        // Edits a copy and assigns it whole. Only the name and platform follow the answer; the
        // address, mode, pairing time and relay id stay as paired.
        if (auto updated = connection.peek()) {
            updated->name = answer->hostname;
            updated->platform = answer->osName;
            connection = std::move(updated);
        }
        // Saved so that the next start can show the updated name before the computer has answered.
        persistConnection();
        loadWorkspaces = workspaces.peek().empty();
    } else if (generation == impl_->generation) {
        isOnline = false;
        if (!quiet) lastError = errorMessage(answer.failure);
    }
    if (loadWorkspaces) co_await refreshWorkspaces(true);
    isRefreshing = false;
}

namespace {

// The root locale makes the result independent of the device language: "i" becomes "I" even under
// Turkish rules. The text can grow, as "ß" becomes "SS".
std::string upperCasedCode(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Counts the bytes that do not continue a UTF-8 character, so valid UTF-8 is assumed. "é" is C3
// A9: C3 masks to C0 and counts, A9 masks to 80 and does not, giving 1.
std::size_t codePoints(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

tp::Task<bool> ComputerStore::connect(std::string url, std::string pairingToken) {
    const ResolvedLanguage lang = resolved(settings.language.peek());
    const std::string address = trimmed(url);
    const std::string secret = trimmed(pairingToken);
    if (address.empty() || secret.empty()) {
        lastError = tr(lang, "Enter the computer URL and pairing token.", "أدخل عنوان الكمبيوتر ورمز الاقتران.");
        co_return false;
    }
    // There is no suspension between this test and setting the flag, so on the main thread two
    // pairings cannot both pass.
    if (isConnecting.peek()) co_return false;
    isConnecting = true;
    lastError = std::nullopt;
    const std::uint64_t generation = impl_->generation;
    // Tries the typed address and token directly instead of through resolvedEndpoint, so the
    // stored pairing is not replaced unless the computer answers.
    auto answer = co_await tp::settle(impl_->api.status(address, secret));
    if (!answer) {
        if (generation == impl_->generation) {
            isOnline = false;
            lastError = errorMessage(answer.failure);
        }
        isConnecting = false;
        co_return false;
    }
    if (generation != impl_->generation) {
        // Disconnected while the computer answered: this pairing is no longer wanted.
        isConnecting = false;
        co_return false;
    }
    // From here answers still on their way for the former pairing are stale.
    ++impl_->generation;
    const auto now = tp::currentClock().wallTime();
    connection = ComputerConnection{address, answer->hostname, answer->osName, now, ComputerConnectionMode::local,
                                    std::nullopt};
    token = secret;
    (void)tokenStore.save(secret);
    // Reads the connection field, so it must follow the assignment above.
    persistConnection();
    status = *answer;
    isOnline = true;
    lastSyncedAt = now;
    // Taken after the increment; the earlier value could no longer match. It detects a disconnect
    // during the listing below.
    const std::uint64_t paired = impl_->generation;
    // A failed listing leaves its text in lastError, but the pairing stands and the result is
    // still true.
    co_await refreshWorkspaces(false);
    if (paired == impl_->generation && !selectedWorkspaceID.peek() && !workspaces.peek().empty())
        selectedWorkspaceID = workspaces.peek().front().id;
    showPairingSheet = false;
    isConnecting = false;
    co_return true;
}

tp::Task<bool> ComputerStore::pairThroughCloud(std::string code) {
    const ResolvedLanguage lang = resolved(settings.language.peek());
    const auto& session = account.token.peek();
    if (!session) {
        lastError = tr(lang, "Sign in first to link a computer through Talvo.", "سجّل الدخول أولًا لربط الكمبيوتر عبر تالفو.");
        co_return false;
    }
    // Separators are dropped wherever they stand, so "ab-12 cd3" is sent as "AB12CD3".
    std::string cleaned;
    for (char ch : code)
        if (ch != ' ' && ch != '-') cleaned.push_back(ch);
    cleaned = upperCasedCode(trimmed(cleaned));
    // At least six characters must remain after cleaning: "ABC-123" leaves six and passes, "AB-12
    // C" leaves five and is refused without a request.
    if (codePoints(cleaned) <= 5) {
        lastError = tr(lang, "Enter the pairing code shown in the computer's terminal.",
                       "أدخل رمز الاقتران الظاهر في طرفية الكمبيوتر.");
        co_return false;
    }
    if (isConnecting.peek()) co_return false;
    isConnecting = true;
    lastError = std::nullopt;
    const std::uint64_t generation = impl_->generation;
    JSONObject body;
    body["code"] = JSONValue(cleaned);
    auto answer = co_await tp::settle(TalvoAppAPI::shared().request<CloudPairEnvelope>(
        "/computers/pair", "POST", {}, std::move(body), {}, std::chrono::seconds(60)));
    // Gathers a failed request, an unusable id and a refusal into one pointer, so all three leave
    // through the same exit below.
    std::exception_ptr failure = answer.failure;
    // Checked before anything is stored, because the id later becomes a path segment in
    // resolvedEndpoint and in the unlink request.
    if (answer && !isPathSegmentValue(answer->computer.id)) {
        failure = std::make_exception_ptr(AppAPIError::decodingFailed("CloudPairEnvelope.computer.id: not a usable computer id"));
    } else if (answer && answer->ok == false) {
        // A refusal in a successful answer is still a refusal.
        failure = std::make_exception_ptr(
            AppAPIError(std::nullopt, std::string("pair_refused"),
                        tr(lang, "The service did not link the computer. Check the code and try again.",
                           "لم تربط الخدمة الكمبيوتر. تحقّق من الرمز ثم أعد المحاولة.")));
    }
    if (failure) {
        if (generation == impl_->generation) {
            isOnline = false;
            lastError = errorMessage(failure);
        }
        isConnecting = false;
        co_return false;
    }
    const CloudPairEnvelope& envelope = *answer;
    if (generation != impl_->generation) {
        isConnecting = false;
        co_return false;
    }
    ++impl_->generation;
    const auto now = tp::currentClock().wallTime();
    connection = ComputerConnection{settings.webBaseURL.peek(), envelope.computer.name, envelope.computer.platform, now,
                                    ComputerConnectionMode::cloud, envelope.computer.id};
    // A relay pairing is reached with the account's session, so the token of an earlier direct
    // pairing is removed from memory and from the store.
    token = std::string();
    tokenStore.delete_();
    persistConnection();
    // Provisional until the refresh below asks the computer itself; an answer that leaves this out
    // counts as offline.
    isOnline = envelope.computer.online.value_or(false);
    lastSyncedAt = now;
    showPairingSheet = false;
    co_await refresh(true);
    // Asked for separately because refresh loads workspaces only into an empty list, and returns
    // at once if another refresh is running.
    co_await refreshWorkspaces(true);
    isConnecting = false;
    co_return true;
}

tp::Task<void> ComputerStore::refreshWorkspaces(bool quiet) {
    if (!isPaired()) co_return;
    const std::uint64_t generation = impl_->generation;
    auto answer = co_await tp::settle(pairedWorkspaces());
    // Comes before the failure test, so an error from a former pairing is not reported either.
    if (generation != impl_->generation) co_return;
    if (!answer) {
        if (!quiet) lastError = errorMessage(answer.failure);
        co_return;
    }
    std::vector<RemoteWorkspace>& list = *answer;
    std::optional<std::string> selected = selectedWorkspaceID.peek();
    const auto listed = [&](const std::string& id) {
        for (const auto& w : list)
            if (w.id == id) return true;
        return false;
    };
    // With "b" selected and a list of "a" and "c", the selection becomes "a"; with an empty list
    // it becomes none. This must be settled before the list is moved from below, since both steps
    // read it.
    if (selected && !listed(*selected)) selected.reset();
    if (!selected && !list.empty()) selected = list.front().id;
    workspaces = std::move(list);
    selectedWorkspaceID = selected;
    // Removing the key keeps the next start from restoring a workspace that is gone.
    if (selected)
        impl_->defaults.set(selectedWorkspaceKey, *selected);
    else
        impl_->defaults.remove(selectedWorkspaceKey);
}

void ComputerStore::selectWorkspace(const RemoteWorkspace& workspace) {
    selectedWorkspaceID = workspace.id;
    impl_->defaults.set(selectedWorkspaceKey, workspace.id);
}

// resolvedEndpoint is called inside the coroutine, so its exception lands in the task and is
// caught by refresh's settle.
tp::Task<ComputerStatus> ComputerStore::pairedStatus() {
    const ComputerEndpoint e = resolvedEndpoint();
    co_return co_await impl_->api.status(e.baseURL, e.token);
}

tp::Task<std::vector<RemoteWorkspace>> ComputerStore::pairedWorkspaces() {
    const ComputerEndpoint e = resolvedEndpoint();
    co_return co_await impl_->api.workspaces(e.baseURL, e.token);
}

// Like the operations below, it takes its strings by value so the coroutine owns them while it
// waits. It does not compare generations: the answer is returned even if the pairing has changed
// meanwhile, and pairingGeneration lets a caller notice that.
tp::Task<RemoteDirectory> ComputerStore::listDirectory(std::string workspaceID, std::string path) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_return co_await impl_->api.listDirectory(e.baseURL, e.token, std::move(workspaceID), std::move(path));
}

tp::Task<RemoteFile> ComputerStore::readFile(std::string workspaceID, std::string path) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_return co_await impl_->api.readFile(e.baseURL, e.token, std::move(workspaceID), std::move(path));
}

tp::Task<RemoteSaveResult> ComputerStore::writeFile(std::string workspaceID, std::string path, std::string content,
                                                    bool createOnly) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_return co_await impl_->api.writeFile(e.baseURL, e.token, std::move(workspaceID), std::move(path),
                                            std::move(content), createOnly);
}

tp::Task<void> ComputerStore::createFolder(std::string workspaceID, std::string path) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_await impl_->api.mkdir(e.baseURL, e.token, std::move(workspaceID), std::move(path));
}

tp::Task<void> ComputerStore::renameItem(std::string workspaceID, std::string from, std::string to) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_await impl_->api.rename(e.baseURL, e.token, std::move(workspaceID), std::move(from), std::move(to));
}

tp::Task<void> ComputerStore::deleteItem(std::string workspaceID, std::string path, bool recursive) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_await impl_->api.deleteItem(e.baseURL, e.token, std::move(workspaceID), std::move(path), recursive);
}

// The time limit is passed on as given, with no range check here.
tp::Task<RemoteCommandResult> ComputerStore::runCommand(std::string workspaceID, std::string command,
                                                        std::int64_t timeoutMs) {
    const ComputerEndpoint e = resolvedEndpoint();
    co_return co_await impl_->api.runCommand(e.baseURL, e.token, std::move(workspaceID), std::move(command), timeoutMs);
}

void ComputerStore::disconnect() {
    ++impl_->generation;
    // Must precede the clearing below, since the id is read from the connection; isRelayMode
    // guarantees that both optionals hold a value. The detached task owns its copy of the id and
    // does not use this store, so it may outlive it.
    if (isRelayMode() && account.token.peek()) unlinkComputer(*connection.peek()->cloudComputerID).detach();
    connection = std::nullopt;
    token = std::string();
    status = std::nullopt;
    workspaces = std::vector<RemoteWorkspace>();
    selectedWorkspaceID = std::nullopt;
    // isRefreshing and isConnecting are left alone: a coroutine still under way clears its own
    // flag when it finds its generation outdated.
    isOnline = false;
    lastError = std::nullopt;
    lastSyncedAt = std::nullopt;
    // The stored copies go too, or the next start would restore the pairing.
    tokenStore.delete_();
    impl_->defaults.remove(connectionKey);
    impl_->defaults.remove(selectedWorkspaceKey);
}

void ComputerStore::persistConnection() {
    const auto& c = connection.peek();
    // Writes nothing without a connection and does not erase an older record; disconnect removes
    // the key itself.
    if (!c) return;
    const std::string json = encodeConnection(*c);
    impl_->defaults.set(connectionKey, tp::Defaults::Bytes(json.begin(), json.end()));
}

// Has a side effect, so the callers here first check that the failure belongs to the current
// pairing. The pointer must not be null, because rethrowing a null one is undefined.
std::string ComputerStore::errorMessage(const std::exception_ptr& error) {
    const ResolvedLanguage lang = resolved(settings.language.peek());
    try {
        // Rethrowing lets the handlers choose by type. The general handler stands after the
        // specific ones, which it could otherwise pre-empt.
        std::rethrow_exception(error);
    } catch (const CompanionError& e) {
        // Through the relay the bearer token is the account's session, so a 401 means signing in
        // again. For a direct pairing it concerns the companion's token, and the account stays
        // signed in.
        if (e.kind() == CompanionError::Kind::http && e.status() == 401 && isRelayMode()) {
            if (account.token.peek()) account.clearSession();
            return tr(lang, "Your session expired. Sign in again and retry.", "انتهت الجلسة. سجّل الدخول من جديد ثم أعد المحاولة.");
        }
        return e.message(lang);
    } catch (const tp::Cancelled&) {
        return tr(lang, "Cancelled.", "تم الإلغاء.");
    } catch (const AppAPIError& e) {
        return e.localizedMessage(lang);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return tr(lang, "Something went wrong.", "حدث خطأ ما.");
}

}  // namespace talvo
