#pragma once
// The explore store on the real service client, signed in to the service stand-in over
// loopback.
#include "TalvoChat/explore/explore_store.h"
#include "tests/support/signed_in_service.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvo::explore_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using namespace std::chrono_literals;

class ExploreFixture : public test::SignedInServiceFixture {
protected:
    void SetUp() override {
        SignedInServiceFixture::SetUp();
        store = std::make_unique<ExploreStore>(*account, *api);
    }
    void TearDown() override {
        // Answers on their way still reach the store.
        waitForTransfers();
        store.reset();
        SignedInServiceFixture::TearDown();
    }

    // Keeps the order of the server's log, so back() is the latest gallery request.
    std::vector<standin::RecordedRequest> explores() const {
        std::vector<standin::RecordedRequest> found;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.path == "/api/explore") found.push_back(r);
        return found;
    }
    // A name that comes twice keeps its last value.
    static std::map<std::string, std::string> queryOf(const standin::RecordedRequest& r) {
        std::map<std::string, std::string> items;
        for (const auto& [name, value] : r.queryItems()) items[name] = value;
        return items;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const ExploreItem& i : store->items.peek()) out.push_back(i.id);
        return out;
    }
    static json item(const std::string& id) { return {{"id", id}, {"title", "Item " + id}}; }

    std::unique_ptr<ExploreStore> store;
};

}  // namespace talvo::explore_test
