#pragma once
// CreateStore: designs, images and employees. Starts empty and loads nothing by itself.
#include <string>
#include <vector>

#include "TalvoChat/model/design_records.h"
#include "TalvoChat/model/employee_records.h"
#include "platform/async/observation.h"

namespace talvo {

class AccountStore;

class CreateStore : public platform::Observable {
public:
    explicit CreateStore(AccountStore& account) : account(account) {}

    AccountStore& account;

    platform::Field<std::vector<DesignSummary>> designs;
    platform::Field<std::vector<BrandKit>> brandKits;
    platform::Field<std::vector<Employee>> employees;
    platform::Field<bool> isLoading{false};
    platform::Field<int> employeeLimit{5};
};

}  // namespace talvo
