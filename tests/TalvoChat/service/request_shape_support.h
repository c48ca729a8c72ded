#pragma once
// The request an endpoint operation sends, as the stand-in received it: method, path,
// query and body, checked for a table of operations.
#include "TalvoChat/service/talvo_app_api.h"

#include "tests/TalvoChat/service/service_test_support.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo::test {

// Runs an operation to its end; the shape of the request is what is checked, so a
// refusal by the stand-in is fine.
template <class T>
void settle(platform::Task<T> task) {
    try {
        platform::runUntilDone(std::move(task));
    } catch (const AppAPIError&) {
    }
}

using Items = std::vector<std::pair<std::string, std::string>>;

struct Shape {
    const char* name;
    std::function<void(TalvoAppAPI&)> call;
    const char* method;
    const char* path;
    std::optional<Items> query;  // nullopt: no "?" at all
    nlohmann::json body;         // null: no body and no Content-Type
};

// Each operation of the table sends exactly one request of its shape, as a member.
inline void expectRequestShapes(standin::ServiceStandin& standin, TalvoAppAPI& api, const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        standin.clearRequests();
        s.call(api);
        const auto requests = standin.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests.front();
        EXPECT_EQ(r.method, s.method);
        EXPECT_EQ(r.path, s.path);
        if (s.query) {
            EXPECT_TRUE(r.hasQuery);
            EXPECT_EQ(r.queryItems(), *s.query);
        } else {
            EXPECT_FALSE(r.hasQuery) << r.query;
        }
        if (s.body.is_null()) {
            EXPECT_EQ(r.body, "");
            EXPECT_FALSE(r.header("Content-Type"));
        } else {
            EXPECT_EQ(bodyOf(r), s.body);
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + standin::ServiceStandin::memberToken);
    }
}

}  // namespace talvo::test
