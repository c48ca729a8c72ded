#pragma once
// The create tab: a title, the switch between designs, images and brand kits, the notice
// for accounts without the design studio, and the chosen section. The designs section
// shows the figures, the grid of saved designs (deleted from a card's menu) and opens the
// generation sheet and a design's detail sheet.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/design_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
class CreateStore;

// The detail sheet's item: the design id it is shown for.
struct DesignIdentifier {
    std::string id;
    bool operator==(const DesignIdentifier&) const = default;
};

class CreateRootView {
public:
    enum class Tab { designs, images, brand };

    struct State {
        // Shared with the sheets' callbacks, which may run after this screen went.
        std::shared_ptr<platform::Field<Tab>> tab = std::make_shared<platform::Field<Tab>>(Tab::designs);
        std::shared_ptr<platform::Field<bool>> showGenerate = std::make_shared<platform::Field<bool>>(false);
        std::shared_ptr<platform::Field<std::optional<std::string>>> selectedDesignID =
            std::make_shared<platform::Field<std::optional<std::string>>>();
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const CreateRootView&) const = default;

    // Whether the studio notice shows: the store found no studio, or the signed-in
    // account has no access.
    static bool showsStudioNotice(const CreateStore& create, const AccountStore& session);
    enum class Content { loading, empty, grid };
    static Content designsContent(const CreateStore& create);
    // The card's caption: "1080 × 1350 · v2", absent values as 0.
    static std::string designCaption(const DesignSummary& design);
    static std::string designTitle(const DesignSummary& design, ResolvedLanguage lang);
    // After a generation: the sheet closes and the new design's detail opens.
    static void created(const State& s, const DesignSummary& design);

private:
    ui::View pageTitle(ui::Context& c) const;
    ui::View sectionSwitch(ui::Context& c, State& s) const;
    ui::View studioNotice(ui::Context& c) const;
    ui::View designsSection(ui::Context& c, State& s) const;
    ui::View designStats(ui::Context& c) const;
    ui::View designList(ui::Context& c, State& s) const;
    ui::View designGrid(ui::Context& c, State& s) const;
    ui::View designCard(ui::Context& c, State& s, const DesignSummary& design) const;
};

}  // namespace talvo
