#pragma once
// A client pointed at an in-process stand-in, and helpers to run its tasks. The tests
// read answers of every family.
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/billing_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/design_records.h"
#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/studio_records.h"
#include "TalvoChat/model/workspace_records.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "tools/service-standin/standin.h"
#include "tests/support/standin_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace talvo::test {

class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standin = new standin::ServiceStandin;
        // The pointer is assigned before this check, so a failed start still leaves
        // TearDownTestSuite an object to delete.
        ASSERT_GT(standin->start(), 0);
    }
    static void TearDownTestSuite() {
        delete standin;
        standin = nullptr;
    }
    void SetUp() override {
        standin->reset();
        api = std::make_unique<TalvoAppAPI>();
        api->setBaseURL(standin->baseURL());
        api->setToken(standin::ServiceStandin::memberToken);
    }

    template <class T>
    T run(platform::Task<T> task) {
        return platform::runUntilDone(std::move(task));
    }
    // Runs the task and returns the AppAPIError it fails with.
    template <class T>
    AppAPIError failure(platform::Task<T> task) {
        // Only AppAPIError is caught; another exception type leaves the helper and gtest reports
        // it.
        try {
            platform::runUntilDone(std::move(task));
        } catch (const AppAPIError& e) {
            return e;
        }
        // Not fatal: the caller goes on with a default AppAPIError.
        ADD_FAILURE() << "no AppAPIError";
        return {};
    }
    static inline standin::ServiceStandin* standin = nullptr;
    std::unique_ptr<TalvoAppAPI> api;
};

}  // namespace talvo::test
