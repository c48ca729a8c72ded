#pragma once
// What the two halves of the projects store share: the rules of an operation on the open
// project and the helpers of its requests. Included by projects_store*.cpp only.
#include "TalvoChat/projects/projects_store.h"

#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace talvo {

namespace tp = talvo::platform;
using tp::Task;

// Shared by both halves, so one type: a refusal thrown by one is caught by the other.
namespace projects_store_ops {

// A change the service answered with "ok": false: it did not happen, whatever the status.
struct ChangeRefused : std::runtime_error {
    explicit ChangeRefused(std::optional<std::string> message)
        : std::runtime_error(message.value_or("")), serviceMessage(std::move(message)) {}
    std::optional<std::string> serviceMessage;
};

// The failure of a change: the request's own, or the service's refusal.
inline std::exception_ptr changeFailure(const tp::Outcome<BoolEnvelope>& answer) {
    if (!answer) return answer.failure;
    if (answer.value->ok == false) return std::make_exception_ptr(ChangeRefused(answer.value->message));
    return nullptr;
}

// A request whose answer says nothing of its own about success: only its failure counts.
template <class T>
std::exception_ptr changeFailure(const tp::Outcome<T>& answer) {
    return answer.failure;
}

template <class T, class Id>
std::vector<T> without(const std::vector<T>& list, const Id& id) {
    std::vector<T> kept;
    kept.reserve(list.size());
    for (const T& element : list)
        if (!(element.id == id)) kept.push_back(element);
    return kept;
}

inline JSONObject jsonObject(std::initializer_list<std::pair<const std::string, JSONValue>> members) { return JSONObject(members); }

}  // namespace projects_store_ops

using namespace projects_store_ops;

template <class R, class Apply>
Task<void> ProjectsStore::reloadInto(Task<R> (TalvoAppAPI::*fetch)(std::string), Apply apply) {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    // A reload reports nothing: on a failure its field empties.
    auto answer = co_await tp::settle((api_.*fetch)(o->id));
    if (answer.cancelled() || !current(*o)) co_return;
    apply(*this, std::move(answer.value));
}

template <class Send, class Then>
Task<void> ProjectsStore::changeOpenProject(Field<std::optional<std::string>>& failureField, Send send, Then then) {
    const std::optional<Opened> o = opened();
    if (!o) co_return;
    auto answer = co_await tp::settle(send(o->id));
    if (!current(*o)) co_return;
    if (const std::exception_ptr failure = changeFailure(answer)) {
        fail(failureField, failure);
        co_return;
    }
    if constexpr (std::is_void_v<std::invoke_result_t<Then&, decltype(*answer)>>) then(*answer);
    else co_await then(*answer);
}

}  // namespace talvo
