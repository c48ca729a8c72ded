#pragma once
// The explore tab: the title with the sort menu, three figures, the search field, the
// category chips and the grid of published projects, paged in as the user scrolls. Each
// tile opens the project's public page. The gallery reloads whenever the top bar posts
// "talvo.refresh.section", whatever the notification's object.
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/explore_records.h"
#include "platform/store/notifications.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
class ExploreStore;

inline constexpr char refreshSectionNotification[] = "talvo.refresh.section";

struct ExploreRootView {
    struct State {
        // Shared with the appear and disappear actions, which may outlive the state.
        std::shared_ptr<platform::ObserverToken> refreshObserver = std::make_shared<platform::ObserverToken>();
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ExploreRootView&) const = default;

    struct Choice {
        std::string key;
        std::string english;
        std::string arabic;
        std::string symbol;  // sort entries only
    };
    static const std::vector<Choice>& categories();
    static const std::vector<Choice>& sorts();
    // A sort entry shows a check mark while selected, its own symbol otherwise.
    static std::string sortSymbol(const Choice& entry, const std::string& selected);

    // The three figures.
    static std::string projectsFigure(const ExploreStore& explore);
    static std::string downloadsFigure(const ExploreStore& explore);
    static std::string followingFigure(const AccountStore& session);

    enum class Content { loading, grid, empty };
    static Content content(const ExploreStore& explore);

    // The controls' effects: each starts a first-page load that nobody waits for.
    static void chooseSort(ExploreStore& explore, const std::string& key);
    static void chooseCategory(ExploreStore& explore, const std::string& key);
    static void reload(ExploreStore& explore);

private:
    ui::View pageTitle(ui::Context& c) const;
    ui::View sortMenu(ui::Context& c) const;
    ui::View figures(ui::Context& c) const;
    ui::View search(ui::Context& c) const;
    ui::View categoryChips(ui::Context& c) const;
    ui::View gallery(ui::Context& c) const;
    ui::View grid(ui::Context& c) const;
    // One tile with its link to the project's page.
    static ui::View card(ExploreStore& explore, const ExploreItem& item);
    ui::View signInPrompt(ui::Context& c) const;
};

// One tile of the gallery.
struct ExploreCard {
    ExploreItem item;
    ui::View body(ui::Context& c) const;
    bool operator==(const ExploreCard&) const = default;

    static std::string kindTitle(const std::optional<std::string>& category, ResolvedLanguage language);
    static ui::Color kindTint(const std::optional<std::string>& category);
    // The summary, else the meta line, else nothing.
    static std::string summaryText(const ExploreItem& item);
    // The display name as given (even empty), else "@" and the handle.
    static std::string creatorText(const ExploreItem& item);
    // The kind tag and the "New" tag laid over the cover.
    static ui::View coverTags(const ExploreItem& item, ResolvedLanguage language);

private:
    ui::View cover(ui::Context& c) const;
    ui::View textBlock(ui::Context& c) const;
};

}  // namespace talvo
