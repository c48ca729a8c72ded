#pragma once
// ProjectsStore: the account's projects. Starts empty and loads nothing by itself.
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/project_records.h"
#include "platform/async/observation.h"

namespace talvo {

class AccountStore;

class ProjectsStore : public platform::Observable {
public:
    explicit ProjectsStore(AccountStore& account) : account(account) {}

    AccountStore& account;

    platform::Field<std::vector<ProjectSummary>> projects;
    platform::Field<std::optional<std::string>> error;
    platform::Field<bool> isLoading{false};
};

}  // namespace talvo
