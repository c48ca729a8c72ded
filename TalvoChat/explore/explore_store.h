#pragma once
// ExploreStore: the public gallery's holder. Starts empty and loads nothing by itself.
#include <string>
#include <vector>

#include "TalvoChat/model/explore_records.h"
#include "platform/async/observation.h"

namespace talvo {

class AccountStore;

class ExploreStore : public platform::Observable {
public:
    explicit ExploreStore(AccountStore& account) : account(account) {}

    AccountStore& account;

    platform::Field<std::vector<ExploreItem>> items;
    platform::Field<std::string> category{"all"};
    platform::Field<std::string> sort{"latest"};
    platform::Field<std::string> query;
};

}  // namespace talvo
