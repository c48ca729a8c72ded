#pragma once
// The list of the account's studio chats: open one, filter them by title, rename or delete
// one, or start a new chat. Every change goes through the studio store.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/studio_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

struct StudioThreadsSheet {
    // The titles as the search compares them, kept while the list holds the same titles.
    struct TitleFolds;
    struct State {
        platform::Field<std::optional<StudioThreadSummary>> renameTarget;
        platform::Field<std::string> renameText;
        platform::Field<std::optional<StudioThreadSummary>> deleteTarget;
        platform::Field<std::string> searchText;
        std::shared_ptr<TitleFolds> titleFolds;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const StudioThreadsSheet&) const = default;

    // The threads whose title holds the trimmed search, case-insensitively, in list order;
    // all of them for a blank search. An untitled thread matches no search.
    static std::vector<StudioThreadSummary> filteredThreads(const std::vector<StudioThreadSummary>& threads,
                                                            const std::string& searchText);
    // The same threads by their place in the list. `folds`, when given, keeps the folded titles
    // from one search to the next.
    static std::vector<std::size_t> matchingThreads(const std::vector<StudioThreadSummary>& threads,
                                                    const std::string& searchText,
                                                    std::shared_ptr<TitleFolds>* folds = nullptr);

private:
    // What a row needs of the sheet's context, taken when the body runs: rows are made later,
    // as they come into view.
    struct RowContext;
    ui::View errorSection(ui::Context& c) const;
    ui::View chatsSection(ui::Context& c, State& s) const;
};

}  // namespace talvo
