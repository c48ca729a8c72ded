#pragma once
// The list of the account's studio chats: open one, filter them by title, rename or delete
// one, or start a new chat. Every change goes through the studio store.
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/studio_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

struct StudioThreadsSheet {
    struct State {
        platform::Field<std::optional<StudioThreadSummary>> renameTarget;
        platform::Field<std::string> renameText;
        platform::Field<std::optional<StudioThreadSummary>> deleteTarget;
        platform::Field<std::string> searchText;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const StudioThreadsSheet&) const = default;

    // The threads whose title holds the trimmed search, case-insensitively, in list order;
    // all of them for a blank search. An untitled thread matches no search.
    static std::vector<StudioThreadSummary> filteredThreads(const std::vector<StudioThreadSummary>& threads,
                                                            const std::string& searchText);

private:
    ui::View errorSection(ui::Context& c) const;
    ui::View chatsSection(ui::Context& c, State& s) const;
    ui::View threadRow(ui::Context& c, State& s, const StudioThreadSummary& thread) const;
};

}  // namespace talvo
