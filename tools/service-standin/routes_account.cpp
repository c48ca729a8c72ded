// Sign-in, the account, devices, profile, following and releases.
#include "tools/service-standin/route_support.h"

#include <chrono>
#include <ctime>

namespace talvo::standin {

using nlohmann::json;

// Answers sign-in, account, device, profile, following and release requests from db_ and
// sessions_. Seeding has to come first, because the handlers read and change the seeded records in
// place. A correct password or e-mail code stores a fresh token in sessions_ against the account's
// e-mail, and the routes that need a session then find that e-mail in c.email. Accounts and
// profiles are keyed by e-mail, while credits, devices and followed creators are single records
// shared by all accounts.
void Routes::seedAccount() {
    // update() replaces only the top-level keys named here, so records kept in db_ under other
    // names stay. Seeding again puts these keys back to their first values.
    db_.update(json::parse(R"JSON({
  "accounts": {"demo@talvo.example": {"email": "demo@talvo.example", "username": "demo", "firstName": "Dana", "lastName": "Demo", "displayName": "Dana", "bio": "Builds small apps.", "memberSince": "2025-03-01T09:00:00Z", "role": "member", "plan": "pro", "status": "active", "flags": {"studio": true, "projects": true, "projectsEnabled": true}}, "admin@talvo.example": {"email": "admin@talvo.example", "username": "staff", "firstName": "Sara", "role": "admin", "plan": "team", "flags": {"admin": true, "studio": true, "projects": true, "projectsEnabled": true}}},
  "profiles": {"demo@talvo.example": {"email": "demo@talvo.example", "firstName": "Dana", "lastName": "Demo", "username": "demo", "displayName": "Dana", "bio": "Builds small apps."}, "admin@talvo.example": {"email": "admin@talvo.example", "username": "staff"}},
  "credits": {"plan": "pro", "status": "active", "planInfo": {"id": "pro", "name": "Pro", "nameEn": "Pro", "usagePercent": 42.5, "remainingPercent": 57.5, "renewsAt": "2027-01-01T00:00:00Z", "active": true, "features": ["Studio", "Projects"]}, "plans": [{"id": "starter", "name": "Starter", "tagline": "Chat every day.", "priceUsd": 9, "features": ["Chat"]}, {"id": "pro", "name": "Pro", "tagline": "Studio and projects.", "priceUsd": 29, "highlighted": true, "features": ["Studio", "Projects"]}], "usage30d": {"requests": 1280}},
  "devices": [{"id": "dev-1", "name": "Dana's phone", "platform": "ios", "status": "active", "createdAt": "2026-01-02T10:00:00Z", "lastSeenAt": "2026-12-01T08:30:00Z", "keyId": "k-7f3a"}, {"id": "dev-2", "name": "Studio laptop", "platform": "linux", "status": "active", "createdAt": "2026-05-12T09:00:00Z", "lastSeenAt": "2026-11-28T17:45:00Z"}],
  "following": [{"handle": "nora", "name": "Nora K", "followers": 120}],
  "creators": {"nora": {"handle": "nora", "name": "Nora K", "bio": "Weather and maps.", "followers": 120}, "sami": {"handle": "sami", "name": "Sami", "bio": "Games.", "followers": 8}},
  "release": {"version": "1.4.0", "tag": "v1.4.0", "publishedAt": "2026-11-20T12:00:00Z", "notes": "Faster builds.", "releaseUrl": "https://talvo.example/releases/1.4.0",
              "platforms": {"windows": {"id": "a-140-win", "platform": "windows", "filename": "TalvoStudio-1.4.0.exe", "url": "/downloads/TalvoStudio-1.4.0.exe"},
                            "mac": {"id": "a-140-mac", "platform": "mac", "filename": "TalvoStudio-1.4.0.dmg", "url": "https://downloads.talvo.example/TalvoStudio-1.4.0.dmg"},
                            "linux": {"id": "a-140-linux", "platform": "linux", "filename": "TalvoStudio-1.4.0.AppImage", "url": "/downloads/TalvoStudio-1.4.0.AppImage"}}},
  "releases": [{"id": "rel-140", "version": "1.4.0", "tag": "v1.4.0", "latest": true, "publishedAt": "2026-11-20T12:00:00Z", "notes": "Faster builds and a calmer preview pane.",
                "assets": [{"id": "a-140-win", "platform": "windows", "filename": "TalvoStudio-1.4.0.exe", "size": 84213760, "sha256": "5f2b9c1e0d7a4b3c8e6f1a2d9b0c7e4f5a3d2c1b0e9f8a7d6c5b4a3f2e1d0c9b", "contentType": "application/octet-stream", "url": "/downloads/TalvoStudio-1.4.0.exe"},
                           {"id": "a-140-mac", "platform": "mac", "filename": "TalvoStudio-1.4.0.dmg", "size": 96468992, "sha256": "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90", "url": "https://downloads.talvo.example/TalvoStudio-1.4.0.dmg"},
                           {"id": "a-140-linux", "platform": "linux", "filename": "TalvoStudio-1.4.0.AppImage", "size": 512, "url": "/downloads/TalvoStudio-1.4.0.AppImage"}]},
               {"id": "rel-130", "version": "1.3.0", "tag": "v1.3.0", "publishedAt": "2026-09-02T12:00:00Z",
                "assets": [{"id": "a-130-win", "platform": "windows", "filename": "TalvoStudio-1.3.0.exe", "size": 80000000, "url": "/downloads/TalvoStudio-1.3.0.exe"}]}]
})JSON"));
}

// The last argument of add() marks a route as open. Login and the two e-mail steps need it because
// their caller has no session yet; refresh and sign-out leave it out. Each token takes its number
// from nextId_, the counter newId() draws on too, so a number used for a token is not used for a
// record.
void Routes::addAuthRoutes() {
    // Auth and session.
    add("POST", "/auth/login", [this](Context& c) {
        const std::string email = c.text("email");
        // A missing or non-string e-mail arrives as empty text and finds no account. An unknown
        // account and a wrong password get the same answer. contains() comes first so that a
        // failed login adds no empty account, as operator[] would.
        if (!db_["accounts"].contains(email) || c.text("password") != ServiceStandin::memberPassword)
            return jsonReply({{"error", "invalid_credentials"}, {"message", "Wrong e-mail or password."}}, 401);
        const std::string token = "session-" + std::to_string(nextId_++);
        sessions_[token] = email;
        return jsonReply(loginResult(email, token));
    }, true);
    add("POST", "/auth/email/start", [this](Context& c) {
        // No code is sent or stored here. This step only tells whether the account exists; the
        // verify step compares with a fixed code.
        if (!db_["accounts"].contains(c.text("email"))) return error(404, "not_invited", "This e-mail has no invitation.");
        return ok();
    }, true);
    add("POST", "/auth/email/verify", [this](Context& c) {
        const std::string email = c.text("email");
        // The account is checked again because nothing ties this request to an earlier start:
        // verify works without it.
        if (!db_["accounts"].contains(email) || c.text("code") != ServiceStandin::emailCode)
            return error(400, "invalid_code", "The code is wrong or has expired.");
        const std::string token = "session-" + std::to_string(nextId_++);
        sessions_[token] = email;
        return jsonReply(loginResult(email, token));
    }, true);
    add("POST", "/auth/refresh", [this](Context& c) {
        // The token the request came with stays in sessions_, so the old and the new one both lead
        // to the same account.
        const std::string token = "session-" + std::to_string(nextId_++);
        sessions_[token] = c.email;
        return jsonReply(loginResult(c.email, token));
    });
    add("POST", "/auth/session", [this](Context& c) {
        const std::string auth = c.request.header("Authorization").value_or("");
        // Takes what follows the first space: "Bearer session-100" gives "session-100". Without a
        // space, find() returns npos, npos + 1 wraps to 0 and the whole header is taken. Erasing a
        // token that is not there does nothing.
        sessions_.erase(auth.substr(auth.find(' ') + 1));
        return ok();
    });
}

void Routes::addAccountRoutes() {
    // Account, devices, profile and releases.
    add("GET", "/account", [this](Context& c) { return jsonReply({{"ok", true}, {"account", db_["accounts"][c.email]}}); });
    add("GET", "/account/credits", [this](Context&) { return jsonReply(db_["credits"]); });
    add("GET", "/devices", [this](Context&) { return jsonReply({{"ok", true}, {"devices", db_["devices"]}}); });
    add("GET", "/account/following", [this](Context&) { return jsonReply({{"ok", true}, {"creators", db_["following"]}}); });
    // Both release routes are open, so an app can look for a new version before anyone signs in.
    add("GET", "/release", [this](Context&) { return jsonReply(db_["release"]); }, true);
    add("GET", "/releases", [this](Context&) { return jsonReply({{"ok", true}, {"releases", db_["releases"]}}); }, true);
    add("GET", "/account/profile", [this](Context& c) { return jsonReply({{"ok", true}, {"profile", db_["profiles"][c.email]}}); });
    add("POST", "/account/profile", [this](Context& c) {
        if (!c.body.is_object()) return error(400, "invalid_body");
        // Merges field by field: a body of {"bio": "x"} changes the bio and keeps the rest, and
        // new keys are added. Only the profile changes; the names in /account come from
        // db_["accounts"] and stay as they were.
        for (auto& [key, value] : c.body.items()) db_["profiles"][c.email][key] = value;
        return jsonReply({{"ok", true}, {"profile", db_["profiles"][c.email]}});
    });
    add("POST", "/social/follow", [this](Context& c) {
        const std::string handle = c.text("handle");
        // Checked before operator[] below, which would otherwise add an empty creator for an
        // unknown handle.
        if (!db_["creators"].contains(handle)) return notFound();
        json& creator = db_["creators"][handle];
        json& following = db_["following"];
        // One endpoint both follows and unfollows: removing the entry tells whether it was there.
        // The seeded "nora" is followed with 120 followers, so the first call removes her and
        // leaves 119, and the second adds her again with 120.
        const bool was = eraseById(following, handle, "handle");
        creator["followers"] = creator["followers"].get<int>() + (was ? -1 : 1);
        // Runs after the count has changed, so the stored copy and the answer carry the new
        // number.
        if (!was) following.push_back({{"handle", handle}, {"name", creator["name"]}, {"followers", creator["followers"]}});
        return jsonReply({{"ok", true}, {"following", !was}, {"followers", creator["followers"]}});
    });
    add("POST", "/account/email/start", [](Context& c) {
        // Only the "@" is looked for. The new address is not stored, and the verify step below
        // leaves the account's e-mail unchanged.
        if (c.text("email").find('@') == std::string::npos) return error(400, "invalid_email", "Enter a valid e-mail address.");
        return ok();
    });
    add("POST", "/account/email/verify", [this](Context& c) {
        if (c.text("code") != ServiceStandin::emailCode) return error(400, "invalid_code", "The code is wrong or has expired.");
        return ok();
    });
    add("GET", "/account/key", [](Context& c) {
        return jsonReply({{"email", c.email}, {"key", "tk-demo-0000-1111"}, {"hint", "Keep this key private."}});
    });
    add("POST", "/devices/revoke", [this](Context& c) {
        if (!eraseById(db_["devices"], c.text("deviceId"))) return notFound();
        return ok();
    });
    add("POST", "/devices/revoke-all", [this](Context&) {
        // An empty array rather than null, so that GET /devices still answers with a list.
        db_["devices"] = json::array();
        return ok();
    });
    add("GET", "/devices/approve", [](Context& c) {
        // Any other code, or none, answers ok without an "approval" entry, whereas the POST below
        // answers not found.
        if (c.query["code"] != "ABCD-1234") return jsonReply({{"ok", true}});
        // A request made just now, open for ten minutes.
        const auto now = std::chrono::system_clock::now();
        return jsonReply({{"ok", true},
                          {"approval",
                           {{"userCode", "ABCD-1234"}, {"status", "pending"},
                            {"device", {{"id", "dev-new"}, {"name", "New phone"}, {"platform", "ios"}, {"appVersion", "1.1"}}},
                            {"createdAt", isoDate(now)}, {"expiresAt", isoDate(now + std::chrono::minutes(10))}}}});
    });
    add("POST", "/devices/approve", [this](Context& c) {
        // The code is checked before the decision, so a wrong code with a bad decision is reported
        // as not found.
        if (c.text("code") != "ABCD-1234") return notFound();
        const std::string decision = c.text("decision");
        if (decision != "approve" && decision != "deny") return error(400, "invalid_decision");
        // An approved phone is linked from now on. The answer carries no status, which
        // tells the app that the device list changed and is to be read again.
        if (decision == "approve" && !findById(db_["devices"], "dev-new")) {
            // One reading of the clock serves both fields, so a new device starts with equal
            // creation and last-seen times. The check above keeps a second approval from listing
            // the phone twice; after a revoke it can be approved again.
            const std::string now = isoDate(std::chrono::system_clock::now());
            db_["devices"].push_back({{"id", "dev-new"}, {"name", "New phone"}, {"platform", "ios"}, {"status", "active"},
                                      {"createdAt", now}, {"lastSeenAt", now}});
        }
        // A denial gets this same answer, but leaves the device list alone.
        return jsonReply({{"ok", true}, {"deviceId", "dev-new"}});
    });
}

}  // namespace talvo::standin
