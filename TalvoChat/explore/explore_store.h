#pragma once
// ExploreStore: the public gallery, read page by page from the service, filtered by
// category, ordered by a sort key and narrowed by a search text. Main thread only;
// nothing is kept on disk and sign-out leaves the loaded pages in place.
//
// Every first-page load starts a new generation: an answer to an older first-page load,
// and a next page asked for an earlier list, are dropped when they arrive. Each kind of
// load has its own busy flag, and a page never adds an item whose id is already listed.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/explore_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"

namespace talvo {

class AccountStore;
class TalvoAppAPI;

class ExploreStore final : public platform::Observable {
public:
    template <class T> using Field = platform::Field<T>;
    template <class T> using Task = platform::Task<T>;

    static constexpr std::int64_t pageSize = 40;
    // A next page is asked for when a cell this close to the end appears.
    static constexpr std::size_t prefetchDistance = 6;

    // On the shared service client.
    explicit ExploreStore(AccountStore& account);
    ExploreStore(AccountStore& account, TalvoAppAPI& api);

    AccountStore& account;

    Field<std::vector<ExploreItem>> items;
    Field<std::optional<ExploreCounts>> counts;
    Field<std::int64_t> total{0};
    Field<bool> isLoading{false};
    Field<bool> isLoadingMore{false};
    Field<std::optional<std::string>> error;
    // Written by the screen; a change by itself loads nothing.
    Field<std::string> query;
    Field<std::string> category{"all"};
    Field<std::string> sort{"latest"};

    // reset: the first page, replacing the list; otherwise the next page, appended. Never throws.
    Task<void> load(bool reset);
    // The next page, when `current` is one of the last six loaded items.
    Task<void> loadMoreIfNeeded(ExploreItem current);

    // Whether the list holds every matching project.
    bool fullyLoaded() const;

private:
    void apply(bool reset, ExploreEnvelope answer);
    void fail(const std::exception_ptr& failure);

    TalvoAppAPI& api_;
    std::uint64_t generation_ = 0;
    // How many items the service has handed out in this generation: the next offset.
    std::int64_t served_ = 0;
};

}  // namespace talvo
