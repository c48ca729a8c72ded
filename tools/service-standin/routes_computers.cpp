// Pairing a computer through the service's relay.
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

void Routes::seedComputers() {
}

void Routes::addComputerRoutes() {

    // Companion relay pairing.
    add("POST", "/computers/pair", [this](Context& c) {
        if (c.text("code").empty()) return error(400, "missing_code");
        return jsonReply({{"ok", true}, {"computer", {{"id", newId("pc")}, {"name", "Demo computer"}}}});
    });
}

}  // namespace talvo::standin
