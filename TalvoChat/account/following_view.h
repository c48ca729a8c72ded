#pragma once
// The creators the signed-in user follows, each with a link to the creator's profile and
// an unfollow action.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
struct FollowedCreator;

class FollowingView {
public:
    // Why the list could not be loaded, while it has never loaded on this screen.
    struct Load : platform::Observable {
        platform::Field<std::optional<std::string>> error;
        bool loadedOnce = false;
    };
    struct State {
        std::shared_ptr<Load> load = std::make_shared<Load>();
    };

    ui::View body(ui::Context& c, State& s) const;
    static platform::Task<void> reload(std::shared_ptr<Load> load, AccountStore* session);

private:
    ui::View creatorRow(ui::Context& c, const FollowedCreator& creator, const std::shared_ptr<Load>& load) const;
};

}  // namespace talvo
