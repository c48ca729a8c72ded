#include "TalvoChat/explore/explore_store.h"

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"

#include <algorithm>
#include <set>
#include <utility>

namespace talvo {

namespace tp = talvo::platform;
using tp::Task;

ExploreStore::ExploreStore(AccountStore& account) : ExploreStore(account, TalvoAppAPI::shared()) {}

ExploreStore::ExploreStore(AccountStore& account, TalvoAppAPI& api) : account(account), api_(api) {}

bool ExploreStore::fullyLoaded() const {
    return served_ >= total.peek() || static_cast<std::int64_t>(items.peek().size()) >= total.peek();
}

Task<void> ExploreStore::load(bool reset) {
    std::int64_t offset = 0;
    if (reset) {
        // Every first-page load asks; whatever is still on its way becomes stale.
        ++generation_;
        isLoading = true;
        isLoadingMore = false;
        error = std::nullopt;
    } else {
        // A next page belongs to the list on screen: not while a new first page is coming.
        if (fullyLoaded() || isLoadingMore.peek() || isLoading.peek()) co_return;
        isLoadingMore = true;
        offset = served_;
    }
    const std::uint64_t generation = generation_;
    const std::string search = trimmed(query.peek());
    auto answer = co_await tp::settle(api_.listExplore(search, category.peek(), sort.peek(), pageSize, offset));
    if (generation != generation_) co_return;  // a newer first page is on its way or here
    if (answer)
        apply(reset, std::move(*answer));
    else
        fail(answer.failure);
    (reset ? isLoading : isLoadingMore) = false;
}

Task<void> ExploreStore::loadMoreIfNeeded(ExploreItem current) {
    const auto& list = items.peek();
    const auto at = std::find_if(list.begin(), list.end(), [&](const ExploreItem& i) { return i.id == current.id; });
    if (at == list.end()) co_return;
    const std::size_t position = static_cast<std::size_t>(at - list.begin());
    if (position + prefetchDistance >= list.size()) co_await load(false);
}

void ExploreStore::apply(bool reset, ExploreEnvelope answer) {
    counts = std::move(answer.counts);
    total = answer.total.value_or(0);
    std::vector<ExploreItem> page = answer.items.value_or(std::vector<ExploreItem>{});
    served_ = (reset ? 0 : served_) + static_cast<std::int64_t>(page.size());
    std::vector<ExploreItem> list = reset ? std::vector<ExploreItem>{} : items.peek();
    std::set<std::string> seen;
    for (const ExploreItem& item : list) seen.insert(item.id);
    list.reserve(list.size() + page.size());
    // The service's pages shift when projects are published meanwhile: show each once.
    for (ExploreItem& item : page)
        if (seen.insert(item.id).second) list.push_back(std::move(item));
    items = std::move(list);
}

void ExploreStore::fail(const std::exception_ptr& failure) {
    if (statusOf(failure) == 401) {
        // The sign-in prompt says it, not a banner.
        if (account.token.peek()) account.clearSession();
        return;
    }
    // Leaving the tab cancels its load: that is nothing to report.
    showFailure(error, failure);
}

}  // namespace talvo
