#include "TalvoChat/computer/computer_store.h"

#include "TalvoChat/computer/companion_client.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/service/app_api_error.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/clock.h"
#include "platform/store/defaults.h"

namespace talvo {

namespace tp = talvo::platform;

struct ComputerStore::Impl {
    ComputerAPI api;
    tp::Defaults& defaults = tp::Defaults::standard();
    // The quiet refresh of start-up; dropped with the store, so it never runs on a
    // store that is gone.
    std::optional<tp::Task<void>> startup;
};

namespace {

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// The unlink request of a relay pairing; its answer and any failure are dropped.
tp::Task<void> unlinkComputer(std::string computerID) {
    try {
        std::string path = "/computers/" + TalvoAppAPI::encodePathValue(computerID);
        co_await TalvoAppAPI::shared().requestJSON(std::move(path), "DELETE");
    } catch (...) {
    }
}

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
    selectedWorkspaceID.set(impl_->defaults.storedText(selectedWorkspaceKey));
    if (connection.peek() && (isRelayMode() || !token.peek().empty())) impl_->startup.emplace(refresh(true));
}

ComputerStore::~ComputerStore() { impl_->startup.reset(); }

ComputerAPI& ComputerStore::api() { return impl_->api; }

bool ComputerStore::isRelayMode() const {
    const auto& c = connection();
    return c && c->mode == ComputerConnectionMode::cloud && c->cloudComputerID.has_value();
}

bool ComputerStore::isPaired() const {
    if (!connection()) return false;
    if (isRelayMode()) {
        const auto& session = account.token();
        return session && !session->empty();
    }
    return !token().empty();
}

bool ComputerStore::isConnected() const { return isPaired() && status().has_value() && isOnline(); }

std::string ComputerStore::computerName() const {
    if (const auto& st = status()) return st->hostname;
    if (const auto& c = connection()) return c->name;
    return tr(resolved(settings.language()), "No computer", "كمبيوتر غير مربوط");
}

std::string ComputerStore::connectionAddress() const {
    const auto& c = connection();
    if (!c) return {};
    if (isRelayMode())
        return withoutTrailingSlashes(trimmed(settings.webBaseURL())) +
               tr(resolved(settings.language()), " · cloud", " · عبر السحابة");
    return c->baseURL;
}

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
    if (!isPaired() || isRefreshing.peek()) co_return;
    isRefreshing = true;
    if (!quiet) lastError = std::nullopt;
    try {
        const ComputerEndpoint endpoint = resolvedEndpoint();
        ComputerStatus answer = co_await impl_->api.status(endpoint.baseURL, endpoint.token);
        status = answer;
        isOnline = true;
        lastSyncedAt = tp::currentClock().wallTime();
        if (auto updated = connection.peek()) {
            updated->name = answer.hostname;
            updated->platform = answer.osName;
            connection = std::move(updated);
        }
        persistConnection();
        // The workspace listing that follows a first successful status joins with the
        // workspace operations.
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        isOnline = false;
        if (!quiet) lastError = errorMessage(error);
    }
    isRefreshing = false;
}

void ComputerStore::disconnect() {
    if (isRelayMode() && account.token.peek()) unlinkComputer(*connection.peek()->cloudComputerID).detach();
    connection = std::nullopt;
    token = std::string();
    status = std::nullopt;
    selectedWorkspaceID = std::nullopt;
    isOnline = false;
    lastError = std::nullopt;
    lastSyncedAt = std::nullopt;
    tokenStore.delete_();
    impl_->defaults.remove(connectionKey);
    impl_->defaults.remove(selectedWorkspaceKey);
}

void ComputerStore::persistConnection() {
    const auto& c = connection.peek();
    if (!c) return;
    const std::string json = encodeConnection(*c);
    impl_->defaults.set(connectionKey, tp::Defaults::Bytes(json.begin(), json.end()));
}

std::string ComputerStore::errorMessage(const std::exception_ptr& error) {
    const ResolvedLanguage lang = resolved(settings.language.peek());
    try {
        std::rethrow_exception(error);
    } catch (const CompanionError& e) {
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
