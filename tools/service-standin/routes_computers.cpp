// Pairing a computer through the service's relay: a companion registers its address, the
// account pairs it with the code the companion printed, and requests under the computer's
// "/proxy" path are relayed to it (standin.cpp forwards them).
#include "tools/service-standin/route_support.h"

#include <random>

namespace talvo::standin {

using nlohmann::json;

namespace {

// The code without spaces and hyphens, in capitals.
std::string normalisedCode(const std::string& code) {
    std::string out;
    for (char c : code) {
        if (c == ' ' || c == '-') continue;
        out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

}  // namespace

void Routes::seedComputers() { computers_.clear(); }

std::string Routes::registerComputer(const std::string& url, const std::string& token, const std::string& name,
                                     const std::string& platform) {
    static constexpr char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const int n = nextId_++;
    // A fresh code each time: whoever knows a code can link the computer to their account.
    std::random_device random;
    std::string code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code.push_back('-');
        code.push_back(letters[random() % (sizeof letters - 1)]);
    }
    computers_.push_back(RelayComputer{"pc-" + std::to_string(n), code, url, token, name, platform, {}});
    return code;
}

std::optional<Routes::RelayComputer> Routes::relayTarget(const RecordedRequest& request, const std::string& computerID,
                                                         Reply& refusal) {
    const std::string auth = request.header("Authorization").value_or("");
    const auto session = auth.rfind("Bearer ", 0) == 0 ? sessions_.find(auth.substr(7)) : sessions_.end();
    if (session == sessions_.end()) {
        refusal = jsonReply({{"error", "unauthorized"}}, 401);
        return std::nullopt;
    }
    for (const RelayComputer& c : computers_)
        if (c.id == computerID && c.owner == session->second) return c;
    refusal = error(404, "not_found", "No such computer.");
    return std::nullopt;
}

void Routes::addComputerRoutes() {
    // A companion started with the relay option announces itself; only one on this machine.
    add("POST", "/computers/register", [this](Context& c) {
        const std::string url = c.text("url");
        if (url.rfind("http://127.0.0.1:", 0) != 0 || c.text("token").empty())
            return error(400, "invalid_computer", "Only a companion on this machine can register.");
        const std::string name = c.text("name").empty() ? "Demo computer" : c.text("name");
        return jsonReply({{"code", registerComputer(url, c.text("token"), name, c.text("platform"))}});
    }, true);

    // Companion relay pairing.
    add("POST", "/computers/pair", [this](Context& c) {
        const std::string code = normalisedCode(c.text("code"));
        if (code.empty()) return error(400, "missing_code");
        for (RelayComputer& computer : computers_) {
            if (normalisedCode(computer.code) != code) continue;
            computer.owner = c.email;
            return jsonReply({{"ok", true},
                              {"computer",
                               {{"id", computer.id},
                                {"name", computer.name},
                                {"platform", computer.platform.empty() ? "linux" : computer.platform},
                                {"online", true},
                                {"status", "online"}}}});
        }
        return error(404, "invalid_code", "No computer is waiting with this code.");
    });

    add("DELETE", "/computers/{id}", [this](Context& c) {
        for (RelayComputer& computer : computers_)
            if (computer.id == c.param(0) && computer.owner == c.email) {
                computer.owner.clear();
                return ok();
            }
        return notFound();
    });
}

}  // namespace talvo::standin
