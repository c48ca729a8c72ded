#pragma once
// What the tests against the stand-in service share: an answer with a JSON body to script,
// and the JSON body of a request it received.
#include "tools/service-standin/standin.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace talvo::test {

// An answer of the stand-in with a JSON body.
inline standin::ScriptedAnswer answer(const nlohmann::json& value, int status = 200,
                                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    standin::ScriptedAnswer a;
    a.status = status;
    a.body = value.dump();
    a.delay = delay;
    return a;
}

// The JSON body a request carried; null when it had none.
inline nlohmann::json bodyOf(const standin::RecordedRequest& r) {
    return r.body.empty() ? nlohmann::json() : nlohmann::json::parse(r.body);
}

}  // namespace talvo::test
