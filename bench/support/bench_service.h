#pragma once
// The real service client on the service stand-in over loopback, with an account store on
// it, for the benchmarks that measure a store against the service.
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/standin.h"

#include <memory>

namespace talvo::bench {

class BenchService {
public:
    // Starts the stand-in and points the web address in `defaults` and the client at it;
    // false when the stand-in did not start.
    bool start(platform::Defaults& defaults) {
        if (server.start() == 0) return false;
        defaults.set("talvo.webBaseURL", server.baseURL());
        api.setBaseURL(server.baseURL());
        account = std::make_unique<AccountStore>(makeAppAccountService(api), nullptr);
        return true;
    }
    // Signs the account in with the demo member's token.
    void signIn() {
        LoginResult login;
        login.token = standin::ServiceStandin::memberToken;
        account->applyLogin(login);
    }

    standin::ServiceStandin server;
    TalvoAppAPI api;
    std::unique_ptr<AccountStore> account;
};

}  // namespace talvo::bench
