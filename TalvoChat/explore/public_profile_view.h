#pragma once
// A creator's public profile: avatar, name, handle, follower figures and bio, the follow
// button, the grid of published projects and a link to the creator's web page; and the
// sheet listing the creator's followers. Both load from the service client directly and
// keep what they load while they are shown.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/explore_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class TalvoAppAPI;

struct PublicProfilePage {
    template <class T> using Field = platform::Field<T>;

    PublicProfilePage(std::string handle, TalvoAppAPI& api);

    const std::string handle;
    TalvoAppAPI& api;

    Field<std::optional<ProfileViewEnvelope>> envelope;
    Field<bool> isLoading{true};
    Field<std::optional<std::string>> error;
    Field<bool> followBusy{false};
    Field<bool> showFollowers{false};

    static platform::Task<void> load(std::shared_ptr<PublicProfilePage> page);
    static platform::Task<void> toggleFollow(std::shared_ptr<PublicProfilePage> page, bool signedIn);

private:
    std::uint64_t loadGeneration_ = 0;
};

class PublicProfileView {
public:
    std::string handle;

    struct State {
        std::shared_ptr<PublicProfilePage> page;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const PublicProfileView&) const = default;

    // The name when present (even empty), else "@" and the handle.
    static std::string displayName(const PublicProfile& profile);
    static std::string avatarName(const PublicProfile& profile);
    static bool showsFollow(const ProfileViewEnvelope& envelope, bool signedIn);
    static bool isFollowing(const ProfileViewEnvelope& envelope);

private:
    ui::View content(ui::Context& c, const std::shared_ptr<PublicProfilePage>& page) const;
    ui::View profileCard(ui::Context& c, const std::shared_ptr<PublicProfilePage>& page) const;
    ui::View projects(ui::Context& c, const ProfileViewEnvelope& envelope) const;
    ui::View webLink(ui::Context& c, const std::shared_ptr<PublicProfilePage>& page) const;
};

// One published project in the profile's grid.
struct ProfileProjectCard {
    ProfileProject project;
    ui::View body(ui::Context& c) const;
    bool operator==(const ProfileProjectCard&) const = default;
};

struct FollowersSheet {
    std::string handle;

    struct Load {
        platform::Field<std::vector<PublicFollower>> followers;
        platform::Field<bool> isLoading{true};
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Load> load = std::make_shared<Load>();
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const FollowersSheet&) const = default;

    static platform::Task<void> load(std::shared_ptr<Load> load, TalvoAppAPI* api, std::string handle);
    static std::string title(const std::string& handle, ResolvedLanguage language);

private:
    ui::View followerRow(ui::Context& c, const PublicFollower& follower) const;
};

}  // namespace talvo
