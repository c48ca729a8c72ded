#pragma once
// The account service on the shared service client.
#include "TalvoChat/identity/account_service.h"

#include <memory>

namespace talvo {

class TalvoAppAPI;

std::shared_ptr<AccountService> makeAppAccountService(TalvoAppAPI& api);

}  // namespace talvo
