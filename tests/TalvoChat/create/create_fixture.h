/*
 * Gives each test a fresh CreateStore built on the account and client that the base fixture signs
 * in. SetUp makes the store after the base is ready, and TearDown drops it before the base is
 * taken down. The helpers make employees and designs that carry little more than an id, and read
 * back the last JSON body sent to a route.
 */
#pragma once
// The create store on the real service client, signed in to the service stand-in over
// loopback. Generations in the stand-in answer after a short delay here.
#include "TalvoChat/create/create_store.h"
#include "tests/support/signed_in_service.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace talvo::create_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using namespace std::chrono_literals;

class CreateFixture : public test::SignedInServiceFixture {
protected:
    static void SetUpTestSuite() {
        // Has to be in the environment before the base starts the suite; the final 1 overwrites a
        // value already there.
        setenv("TALVO_STANDIN_GENERATION_MS", "150", 1);
        SignedInServiceFixture::SetUpTestSuite();
    }
    void SetUp() override {
        transfersLimit = 3s;
        SignedInServiceFixture::SetUp();
        defaults->set("talvo.language", std::string("english"));
        store = std::make_unique<CreateStore>(*account, *api);
    }
    void TearDown() override {
        store.reset();
        SignedInServiceFixture::TearDown();
    }

    static Employee employee(const std::string& id) {
        Employee e;
        e.id = id;
        e.name = id;
        return e;
    }
    static DesignSummary design(const std::string& id) {
        DesignSummary d;
        d.id = id;
        return d;
    }
    // Gives null JSON when no such request was recorded or its body was empty.
    json bodyOf(const std::string& method, const std::string& path) const {
        const auto r = last(method, path);
        return r && !r->body.empty() ? json::parse(r->body) : json();
    }

    std::unique_ptr<CreateStore> store;
};

}  // namespace talvo::create_test
