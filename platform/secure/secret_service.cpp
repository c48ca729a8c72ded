// The keychain on the freedesktop Secret Service. Items carry the attributes
// "service" and "account" under our own schema; secrets are never logged and the
// service's error texts are dropped, since they may quote what was asked for.
#include "platform/secure/keychain.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvo::platform {
namespace {

// Built once, on first use, and shared by the calls below. Value-initialising the struct leaves
// the attribute slots after "account" with a null name, which is where libsecret stops reading the
// list. With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it would hide
// the items already stored.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.talvo.chat.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Cancels the call in progress when it takes longer than the time-out: an absent
// or stuck service (or a prompt nobody can answer) must not hang the caller.
class Deadline {
public:
    // The thread is started in the body and not in the initialiser list, because it uses the
    // mutex, the condition variable and the flag, which must be constructed by then.
    explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this, timeout] {
            std::unique_lock lock(mutex_);
            // wait_for gives the predicate's value: true once the destructor has set done_, false
            // when the time ran out first. The predicate also covers spurious wake-ups and a done_
            // set before the wait began.
            if (!finished_.wait_for(lock, timeout, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    // The order matters: done_ changes under the mutex so that the watchdog cannot miss it between
    // its check and its wait, and the join comes before the unref because the thread may still be
    // cancelling the object.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};

// The state of one keychain operation. The deadline is declared first, so its clock starts before
// the connection is made and covers all that follows: with 3000 ms, a connection that takes 2000
// ms leaves 1000 ms for the rest. It is also destroyed last, after the body of the destructor has
// dropped the other references.
struct Call {
    Call(std::chrono::milliseconds timeout, const std::string& service, const std::string& account)
        : deadline(timeout),
          attributes(secret_attributes_build(itemSchema(), "service", service.c_str(), "account", account.c_str(),
                                             nullptr)) {
        GError* error = nullptr;
        secretService = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
        // The error is only freed here; a failed connection shows as a null secretService, which
        // ready() reports.
        if (error) g_error_free(error);
    }
    ~Call() {
        if (attributes) g_hash_table_unref(attributes);
        if (secretService) g_object_unref(secretService);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool ready() const { return secretService && attributes; }
    GCancellable* cancellable() const { return deadline.cancellable(); }

    // Whether a matching item exists; none when the service could not tell.
    std::optional<GList*> search(SecretSearchFlags flags) {
        // Two kinds of "nothing" come back: std::nullopt when the search failed, and a null list
        // when it worked but matched no item. A non-null list belongs to the caller, who frees it
        // together with its item references.
        GError* error = nullptr;
        GList* items = secret_service_search_sync(secretService, itemSchema(), attributes, flags, cancellable(), &error);
        if (error) {
            g_error_free(error);
            g_list_free_full(items, g_object_unref);
            return std::nullopt;
        }
        return items;
    }

    KeychainStatus store(const std::string& service, const std::string& account, const std::string& data) {
        // The length is passed explicitly, so data with zero bytes inside is stored whole.
        SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
        const std::string label = account + " (" + service + ")";
        GError* error = nullptr;
        // This call overwrites an item with the same attributes in the collection, so refusing
        // duplicates is left to add(), which searches first.
        const gboolean stored = secret_service_store_sync(secretService, itemSchema(), attributes,
                                                          SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                          cancellable(), &error);
        secret_value_unref(value);
        if (error) g_error_free(error);
        return stored ? KeychainStatus::success : KeychainStatus::failure;
    }

    Deadline deadline;
    GHashTable* attributes = nullptr;
    SecretService* secretService = nullptr;
};

// Keeps only the time-out between operations. Each operation builds its own Call and answers
// failure when that is not ready.
class SecretServiceKeychain final : public KeychainBackend {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    KeychainReadResult read(const std::string& service, const std::string& account) override {
        Call call(timeout_, service, account);
        if (!call.ready()) return {KeychainStatus::failure, {}};
        GError* error = nullptr;
        SecretValue* value =
            secret_service_lookup_sync(call.secretService, itemSchema(), call.attributes, call.cancellable(), &error);
        // The error is tested before the value, since a null value without an error means that no
        // item matched.
        if (error) {
            g_error_free(error);
            if (value) secret_value_unref(value);
            return {KeychainStatus::failure, {}};
        }
        if (!value) return {KeychainStatus::itemNotFound, {}};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        KeychainReadResult result{KeychainStatus::success, std::string(bytes ? bytes : "", bytes ? length : 0)};
        secret_value_unref(value);
        return result;
    }

    KeychainStatus update(const std::string& service, const std::string& account, const std::string& data) override {
        Call call(timeout_, service, account);
        if (!call.ready()) return KeychainStatus::failure;
        // SECRET_SEARCH_ALL is needed to get the duplicates as well as the first match, and
        // SECRET_SEARCH_UNLOCK because a locked item cannot take a new secret.
        const auto items = call.search(static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
        if (!items) return KeychainStatus::failure;
        if (!*items) return KeychainStatus::itemNotFound;
        // In place, in whichever collection the item lives; a duplicate left by
        // another tool gets the same value so that no stale copy can be read.
        KeychainStatus status = KeychainStatus::success;
        SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
        for (GList* it = *items; it; it = it->next) {
            GError* error = nullptr;
            // One failing item makes the whole result failure, but the loop goes on so that the
            // remaining copies still get the new value. The items share one deadline.
            if (!secret_item_set_secret_sync(SECRET_ITEM(it->data), value, call.cancellable(), &error))
                status = KeychainStatus::failure;
            if (error) g_error_free(error);
        }
        secret_value_unref(value);
        g_list_free_full(*items, g_object_unref);
        return status;
    }

    KeychainStatus add(const std::string& service, const std::string& account, const std::string& data) override {
        Call call(timeout_, service, account);
        if (!call.ready()) return KeychainStatus::failure;
        // Only presence matters here, so the search does not ask for anything to be unlocked.
        const auto items = call.search(SECRET_SEARCH_ALL);
        if (!items) return KeychainStatus::failure;
        if (*items) {
            g_list_free_full(*items, g_object_unref);
            return KeychainStatus::failure;  // a duplicate, as the phone's keychain answers
        }
        return call.store(service, account, data);
    }

    KeychainStatus remove(const std::string& service, const std::string& account) override {
        Call call(timeout_, service, account);
        if (!call.ready()) return KeychainStatus::failure;
        GError* error = nullptr;
        // FALSE can mean an error as well as nothing removed; the error has to be checked before
        // the result is read as itemNotFound.
        const gboolean removed =
            secret_service_clear_sync(call.secretService, itemSchema(), call.attributes, call.cancellable(), &error);
        if (error) {
            g_error_free(error);
            return KeychainStatus::failure;
        }
        return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<KeychainBackend> makeSecretServiceKeychain(std::chrono::milliseconds timeout) {
    return std::make_unique<SecretServiceKeychain>(timeout);
}

}  // namespace talvo::platform
