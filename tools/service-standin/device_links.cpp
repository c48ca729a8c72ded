/*
 * Answers the HTTP requests by which a device is linked to an account, and the model requests that
 * the linked device then signs. A link starts as pending with the device's public key, is polled
 * by the device, and is settled either by a signed-in browser or directly by the program through
 * approve, deny and expire. An approved link's key is what later signatures are checked against,
 * before any made-up model answer is given. Links, web sessions, used nonces and the clock share
 * one mutex; the lookup and expiry helpers do not lock, so their callers must hold it.
 */
#include "tools/service-standin/device_links.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>

namespace talvo::standin {

using nlohmann::json;

namespace {

// Set after a good sign-in code and looked up again when a link is approved, so both sides take
// the name from here.
constexpr char kCookieName[] = "talvo_web";

Reply jsonReply(const json& value, int status = 200) {
    Reply r;
    r.status = status;
    r.body = value.dump();
    return r;
}

Reply error(int status, const std::string& code, const std::string& message) {
    return jsonReply({{"error", {{"code", code}, {"message", message}}}}, status);
}

// Every failed signature check gives this same answer, so the caller cannot tell from it which
// check failed.
Reply unauthorized() { return error(401, "unauthorized", "The request is not signed by a linked device."); }

// Each random byte picks one character, so `bytes` is also the length of the result.
// `alphabetSize` counts the letters without the closing zero and must not be 0.
std::string randomText(std::size_t bytes, const char* alphabet, std::size_t alphabetSize) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    std::string out;
    for (unsigned char c : raw) out.push_back(alphabet[c % alphabetSize]);
    return out;
}

// `n` counts hex digits, not bytes: 24 gives 24 characters, which hold 96 bits.
std::string randomHex(std::size_t n) { return randomText(n, "0123456789abcdef", 16); }

// Both base64 alphabets, padding optional; none on any other character.
std::optional<std::string> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string out;
    // Collects 6 bits per character and hands out a byte whenever 8 are there. For "TWE=", T and W
    // give 12 bits, of which the top 8 are "M"; E brings the 4 left over to 10, giving "a", and
    // the last 2 bits are dropped. Older bits shifted out at the top do no harm, as the buffer is
    // unsigned and masked.
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    // Whole groups of four characters leave 0 bits, two extra characters leave 4 and three leave
    // 2. Six bits mean a single extra character, which cannot make up a byte.
    if (bits >= 6) return std::nullopt;  // one stray character
    return out;
}

std::string hexOf(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Lower-case hex, 64 characters. It becomes a line of the signed message, so the device has to
// write its digest in the same form.
std::string sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    return hexOf(digest, size);
}

// Lets unique_ptr release OpenSSL keys, so that the early returns below need no cleanup of their
// own.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// A P-256 public key from its uncompressed point; none when the point is not on the curve.
KeyPtr publicKeyFromPoint(const std::string& point) {
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!build) return nullptr;
    // "prime256v1" is OpenSSL's name for P-256.
    OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    // The builder keeps only a reference to these bytes until OSSL_PARAM_BLD_to_param runs, so
    // `point` must stay unchanged until then.
    OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
    // Owned at once, so that the key is freed if the check below fails.
    KeyPtr owned(key);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr),
                                                                      EVP_PKEY_CTX_free);
    // Only 1 means a valid key; 0 and negative values are both failures. start relies on this to
    // turn down a bad key before a link is made.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return owned;
}

// Checks an ECDSA signature over the SHA-256 of `message`. The signature has to be in DER form,
// not the bare 64 bytes of its two numbers. The key is built from the stored point at each call.
bool verifySignature(const std::string& point, const std::string& message, const std::string& der) {
    KeyPtr key = publicKeyFromPoint(point);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // A mismatch gives 0 and a malformed signature may give a negative value, so anything but 1
    // counts as a failure.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// What the device signed as the request's target: the decoded path without a trailing
// "/", then the query exactly as sent.
std::string signedTarget(const RecordedRequest& request) {
    // For the path "/api/models/" with the query "a=%20" this gives "/api/models?a=%20": the path
    // is decoded, the query is not. A lone "/" stays.
    std::string target = percentDecode(request.path);
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    // Tests hasQuery rather than an empty query, so a request ending in a bare "?" keeps that "?"
    // in the signed text.
    if (request.hasQuery) target += "?" + request.query;
    return target;
}

// Walks the items between semicolons and drops the spaces before each: "a=1; talvo_web=ab" gives
// "ab". The name must start the item and be followed by "=", so a longer name that merely contains
// it does not match. The first match wins, and an empty value is returned as an empty string, not
// as nullopt.
std::optional<std::string> cookieValue(const RecordedRequest& request, const std::string& name) {
    const std::string header = request.header("Cookie").value_or("");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(start, end - start);
        const auto first = item.find_first_not_of(' ');
        item = first == std::string::npos ? std::string() : item.substr(first);
        if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

json bodyObject(const RecordedRequest& request) {
    // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
    // object either. Handlers then see an empty object and answer with their own error for the
    // missing field.
    json body = json::parse(request.body, nullptr, false);
    return body.is_object() ? body : json::object();
}

// A missing field and one of another type both read as empty text, so callers need only one check.
std::string textOf(const json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The text of the newest user message: a plain string, or the text parts of a list.
std::string lastUserText(const json& body) {
    const auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array()) return {};
    for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
        if (!it->is_object() || textOf(*it, "role") != "user") continue;
        const auto content = it->find("content");
        // The search ends at the newest user message even if it has no content; an older message
        // is not used instead.
        if (content == it->end()) return {};
        if (content->is_string()) return content->get<std::string>();
        // Text parts are joined with nothing between them, and other parts, such as pictures, are
        // skipped.
        std::string text;
        if (content->is_array())
            for (const json& part : *content)
                if (part.is_object() && textOf(part, "type") == "text") text += textOf(part, "text");
        return text;
    }
    return {};
}

// A made-up answer, streamed a few words at a time the way the model API sends them.
Reply streamedReply(const json& body) {
    std::string quoted = lastUserText(body);
    if (quoted.size() > 200) {
        quoted.resize(200);
        while (!quoted.empty() && (static_cast<unsigned char>(quoted.back()) & 0xC0) == 0x80) quoted.pop_back();
        quoted += "…";
    }
    // An empty text, as from a message made up of pictures only, is shown as "(a picture)".
    const std::string answer =
        "Hello from the local stand-in! You wrote: *" + (quoted.empty() ? std::string("(a picture)") : quoted) +
        "*\n\nThis demo service makes every reply up on the spot, so nothing here is a real answer. "
        "It still streams like the real one:\n\n- **bold** and `code`\n- lists and links\n\n"
        "مرحبًا! هذا رد تجريبي من الخدمة المحلية.";
    Reply r;
    r.contentType = "text/event-stream";
    std::size_t start = 0;
    while (start < answer.size()) {
        // Pieces end after a space, so no piece splits a character.
        std::size_t end = answer.find(' ', start + 1);
        // The space goes with the piece before it: "ab cd" becomes "ab " and "cd". Searching from
        // start + 1 makes every piece at least one byte long, so the loop always moves on.
        end = end == std::string::npos ? answer.size() : end + 1;
        // Each event carries only its own piece, so the client gets the full answer by joining the
        // pieces in order.
        r.events.push_back(json({{"id", "chat-standin"},
                                 {"object", "chat.completion.chunk"},
                                 {"model", "talvo-standin"},
                                 {"choices", json::array({{{"index", 0}, {"delta", {{"content", answer.substr(start, end - start)}}}}})}})
                               .dump());
        start = end;
    }
    return r;
}

// The two web pages a browser sees while linking a device: sign-in with the e-mail
// code, then the approval of the link request. All they show comes from the page's
// own address and the answers of the endpoints above, set as text, never as markup.
const char kPageHead[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Talvo (local stand-in)</title>
<style>body{font:16px system-ui,sans-serif;max-width:26rem;margin:3rem auto;padding:0 1rem}
input,button{font:inherit;padding:.5rem;margin:.25rem 0;width:100%;box-sizing:border-box}
#note{color:#555}</style></head><body>
<h1>Talvo</h1><p id="note">This is the local stand-in of the service.</p>
)HTML";

// The code form stays hidden until the start request succeeds. Verifying the code brings the
// session cookie, and the page then moves on to the address in `next`, which lets a visitor sent
// here from the device page return to the same link request.
const char kLoginPage[] = R"HTML(<form id="start"><label>Invited e-mail<input id="email" type="email" required></label>
<button>Send sign-in code</button></form>
<form id="verify" hidden><label>Sign-in code<input id="code" inputmode="numeric" required></label>
<button>Sign in</button></form><p id="status"></p>
<script>
const $ = id => document.getElementById(id);
const next = new URLSearchParams(location.search).get('next') || '/device';
const post = (path, body) => fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify(body), credentials: 'same-origin'});
const say = async (r) => { try { const j = await r.json(); return (j.error && j.error.message) || j.message || ''; } catch (e) { return ''; } };
$('start').onsubmit = async e => { e.preventDefault();
  const r = await post('/api/auth/email/start', {email: $('email').value});
  if (r.ok) { $('verify').hidden = false; $('status').textContent = 'The stand-in sends no mail: its code is 123456.'; }
  else $('status').textContent = await say(r) || 'That did not work.'; };
$('verify').onsubmit = async e => { e.preventDefault();
  const r = await post('/api/auth/email/verify', {email: $('email').value, code: $('code').value});
  if (!r.ok) { $('status').textContent = await say(r) || 'That did not work.'; return; }
  // Only a path on this site: the page must not send anyone elsewhere.
  location.href = next.startsWith('/') && !next.startsWith('//') && !next.startsWith('/\\') ? next : '/device'; };
</script></body></html>
)HTML";

// A 401 means there is no web session yet: the page goes to /login with its own address, code
// included, in `next`. The code comes from the query that start puts into
// verification_uri_complete.
const char kDevicePage[] = R"HTML(<p>Link request <strong id="code"></strong></p>
<button id="approve">Approve this device</button><button id="deny">Deny</button><p id="status"></p>
<script>
const $ = id => document.getElementById(id);
const code = new URLSearchParams(location.search).get('code') || '';
$('code').textContent = code;
const decide = async decision => {
  const r = await fetch('/api/devices/approve', {method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({code, decision}), credentials: 'same-origin'});
  if (r.status === 401) { location.href = '/login?next=' + encodeURIComponent(location.pathname + location.search); return; }
  let text = '';
  try { const j = await r.json(); text = r.ok ? (decision === 'approve' ? 'Approved: go back to the app.' : 'Denied.') : (j.error && j.error.message) || ''; } catch (e) {}
  $('status').textContent = text || 'That did not work.'; };
$('approve').onclick = () => decide('approve');
$('deny').onclick = () => decide('deny');
</script></body></html>
)HTML";

Reply page(const char* body) {
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    // The shared head opens the html and body elements that each page's own text closes.
    r.body = std::string(kPageHead) + body;
    // The pages keep their script and style inline, so without 'unsafe-inline' the browser would
    // run neither. 'self' covers the fetch calls to this server.
    r.headers.emplace_back("Content-Security-Policy", "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'");
    // Keeps the pages out of frames, so that another site cannot lay the approve button under
    // something of its own.
    r.headers.emplace_back("X-Frame-Options", "DENY");
    return r;
}

}  // namespace

DeviceLinks::DeviceLinks() : now_([] { return std::chrono::system_clock::now(); }) {}

// Returns nullopt for a request that is not handled here, leaving it to the caller.
std::optional<Reply> DeviceLinks::handle(const RecordedRequest& request, Routes& routes) {
    std::string path = request.path;
    // A single trailing slash is ignored, so "/login/" is the same as "/login".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    const bool post = request.method == "POST";
    if (request.method == "GET" && path == "/login") return page(kLoginPage);
    if (request.method == "GET" && path == "/device") return page(kDevicePage);
    if (post && path == "/api/devices/start") return start(request);
    if (post && path == "/api/devices/poll") return poll(request);
    // Only requests without an Authorization header are taken as coming from the web page; with
    // one, the request falls through to nullopt.
    if (post && path == "/api/devices/approve" && !request.header("Authorization")) return approveOnWeb(request);
    if (post && path == "/api/auth/email/verify") {
        // The code check is the account routes'; a good code also opens a web session.
        Reply reply = routes.handle(request);
        const json answer = json::parse(reply.body, nullptr, false);
        // Only a 200 answer that names an e-mail opens a session. Any other reply goes back just
        // as the routes gave it.
        if (reply.status == 200 && answer.is_object() && answer.contains("email") && answer["email"].is_string()) {
            const std::string session = randomHex(24);
            std::lock_guard lock(mutex_);
            webSessions_[session] = answer["email"].get<std::string>();
            // HttpOnly hides the cookie from scripts, and the pages have no need to read it. With
            // SameSite=Lax the browser does not send it on a POST from another site, so such a
            // page cannot approve a link in the user's name.
            reply.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + session +
                                                         "; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax");
        }
        return reply;
    }
    if ((request.method == "GET" && path == "/api/models") || (post && path == "/api/chat/completions")) {
        // Comes before the body is looked at. An empty result means the signature was good, and
        // its nonce is now used up.
        if (auto refused = refuseUnlessSigned(request)) return refused;
        if (request.method == "GET")
            return jsonReply({{"object", "list"}, {"data", json::array({{{"id", "talvo-standin"}, {"object", "model"}}})}});
        const json body = bodyObject(request);
        if (body.value("stream", false) == true) return streamedReply(body);
        return jsonReply({{"id", "chat-standin"},
                          {"object", "chat.completion"},
                          {"model", "talvo-standin"},
                          {"choices", json::array({{{"index", 0},
                                                    {"message", {{"role", "assistant"}, {"content", "Hello from the stand-in."}}},
                                                    {"finish_reason", "stop"}}})}});
    }
    return std::nullopt;
}

Reply DeviceLinks::start(const RecordedRequest& request) {
    const json body = bodyObject(request);
    const auto key = body.find("public_key");
    if (key == body.end() || !key->is_object() || textOf(*key, "kty") != "EC" || textOf(*key, "crv") != "P-256")
        return error(400, "invalid_public_key", "A P-256 public key is required.");
    const auto x = base64Decode(textOf(*key, "x")), y = base64Decode(textOf(*key, "y"));
    // Both coordinates must be the full 32 bytes, so a device has to keep leading zeros.
    if (!x || !y || x->size() != 32 || y->size() != 32)
        return error(400, "invalid_public_key", "A P-256 public key is required.");
    // The byte 4 marks an uncompressed point, giving 1 + 32 + 32 = 65 bytes.
    const std::string point = std::string(1, '\x04') + *x + *y;
    if (!publicKeyFromPoint(point)) return error(400, "invalid_public_key", "The public key is not on the curve.");

    std::lock_guard lock(mutex_);
    Link link;
    link.deviceCode = randomHex(20);
    // Two groups of four letters with a hyphen, nine characters in all. None of them needs
    // escaping in the address built below.
    link.userCode = randomText(4, "BCDFGHJKLMNPQRSTVWXZ", 20) + "-" + randomText(4, "BCDFGHJKLMNPQRSTVWXZ", 20);
    link.deviceID = "dev-" + std::to_string(nextDevice_++);
    link.publicPoint = point;
    link.expiresAt = now_() + linkLifetime;
    // Taking the host from the request gives the browser the same name and port by which the
    // device reached the server.
    const std::string host = request.header("Host").value_or("127.0.0.1");
    const std::string page = "http://" + host + "/device";
    // Remembered for pendingUserCode, which looks only at the link started last.
    newestUserCode_ = link.userCode;
    // Has to be built before the link is moved into the map, as its strings may be empty
    // afterwards.
    json answer = {{"device_code", link.deviceCode},
                   {"user_code", link.userCode},
                   {"verification_uri", page},
                   {"verification_uri_complete", page + "?code=" + link.userCode},
                   {"expires_in", linkLifetime.count()},
                   {"interval", 3}};
    links_[link.deviceCode] = std::move(link);
    return jsonReply(answer);
}

Reply DeviceLinks::poll(const RecordedRequest& request) {
    const std::string code = textOf(bodyObject(request), "device_code");
    std::lock_guard lock(mutex_);
    // No timer runs: a link expires when a poll or a decision looks. Without this call an overdue
    // link would still be reported as pending.
    expireOverdue();
    const auto found = links_.find(code);
    // A missing code reads as empty text and ends here too, since every stored code has 20
    // characters.
    if (found == links_.end()) return error(404, "unknown_device_code", "No link request has this code.");
    const Link& link = found->second;
    switch (link.state) {
    case State::pending: return jsonReply({{"status", "pending"}});
    case State::approved:
        return jsonReply({{"status", "approved"}, {"device_id", link.deviceID}, {"account_email", link.email}});
    case State::denied: return jsonReply({{"status", "denied"}});
    // Leaves the switch for the 410 below, the one known state that is not answered with 200.
    case State::expired: break;
    }
    return jsonReply({{"status", "expired"}}, 410);
}

Reply DeviceLinks::approveOnWeb(const RecordedRequest& request) {
    const json body = bodyObject(request);
    std::lock_guard lock(mutex_);
    const auto session = cookieValue(request, kCookieName);
    // No cookie and an unknown session both give end(), so one test covers the two.
    const auto owner = session ? webSessions_.find(*session) : webSessions_.end();
    if (owner == webSessions_.end()) return error(401, "unauthorized", "Sign in first.");
    const std::string decision = textOf(body, "decision");
    if (decision != "approve" && decision != "deny") return error(400, "invalid_decision", "Approve or deny.");
    // Must come before the state is read, so that a link whose time has run out gets 410 and
    // cannot be approved late.
    expireOverdue();
    Link* link = byUserCode(textOf(body, "code"));
    if (!link) return error(404, "not_found", "No link request has this code.");
    if (link->state == State::expired) return error(410, "expired", "The code has expired.");
    // A decision is final: a second one, even the same, gets 409 and changes nothing.
    if (link->state != State::pending) return error(409, "already_decided", "This request was already decided.");
    link->state = decision == "approve" ? State::approved : State::denied;
    // Stored for a denial too, though poll gives the address out only for an approved link.
    link->email = owner->second;
    return jsonReply({{"ok", true}, {"status", decision == "approve" ? "approved" : "denied"}});
}

// Returns the refusal, or nullopt when the request is signed by an approved device.
std::optional<Reply> DeviceLinks::refuseUnlessSigned(const RecordedRequest& request) {
    const auto device = request.header("x-talvo-device"), stamp = request.header("x-talvo-timestamp"),
               nonce = request.header("x-talvo-nonce"), signature = request.header("x-talvo-signature");
    if (!device || !stamp || !nonce || !signature || nonce->empty()) return unauthorized();
    std::int64_t seconds = 0;
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
    // Accepting digits only also rules out a sign.
    if (stamp->empty() || stamp->size() > 18) return unauthorized();
    for (char c : *stamp) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return unauthorized();
        seconds = seconds * 10 + (c - '0');
    }
    const auto der = base64Decode(*signature);
    if (!der) return unauthorized();

    // Held until the nonce is stored. If it were released in between, two requests with the same
    // nonce could both pass.
    std::lock_guard lock(mutex_);
    const Link* link = nullptr;
    // Only approved links count, so a device whose link is pending, denied or expired is refused
    // like an unknown one.
    for (const auto& [code, candidate] : links_)
        if (candidate.deviceID == *device && candidate.state == State::approved) link = &candidate;
    if (!link) return unauthorized();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    // The distance either way, so a device clock that runs ahead is treated like one that lags:
    // 990 and 1010 are both 10 away from 1000. A distance equal to the window still passes.
    const auto skew = now > seconds ? now - seconds : seconds - now;
    if (skew > signatureWindow.count()) return unauthorized();
    // Creates the device's set on first use. As the link was found first, made-up device names
    // leave no entries behind. Nonces are kept per device, so two devices may use the same one.
    auto& seen = nonces_[*device];
    if (seen.count(*nonce)) return unauthorized();
    std::string message = request.method;
    for (char& c : message) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Five lines without a final line break: method, target, body digest, timestamp and nonce. The
    // timestamp goes in as it was sent, not as the parsed number, so leading zeros are kept as
    // signed.
    message += "\n" + signedTarget(request) + "\n" + sha256Hex(request.body) + "\n" + *stamp + "\n" + *nonce;
    if (!verifySignature(link->publicPoint, message, *der)) return unauthorized();
    // Stored only after the signature has passed, so a forged request cannot use up a nonce the
    // real device is about to send.
    seen.insert(*nonce);
    return std::nullopt;
}

// Searches link by link, because the map is keyed by device code. The pointer leads into the map,
// so it may be used only while the caller holds the lock. Empty text matches no link.
DeviceLinks::Link* DeviceLinks::byUserCode(const std::string& userCode) {
    for (auto& [code, link] : links_)
        if (link.userCode == userCode) return &link;
    return nullptr;
}

const DeviceLinks::Link* DeviceLinks::byUserCode(const std::string& userCode) const {
    for (const auto& [code, link] : links_)
        if (link.userCode == userCode) return &link;
    return nullptr;
}

// Only pending links can expire, so an approved device keeps working after its link's time has
// passed. The moment expiresAt itself already counts as expired.
void DeviceLinks::expireOverdue() {
    const auto now = now_();
    for (auto& [code, link] : links_)
        if (link.state == State::pending && now >= link.expiresAt) link.state = State::expired;
}

// Settles a link without a web session, for approve, deny and expire. False means that the code is
// unknown or the link is no longer pending, which includes one that has just run out of time; the
// link is then left as it is.
bool DeviceLinks::decide(const std::string& userCode, State state, const std::string& email) {
    std::lock_guard lock(mutex_);
    expireOverdue();
    Link* link = byUserCode(userCode);
    if (!link || link->state != State::pending) return false;
    link->state = state;
    link->email = email;
    return true;
}

// Looks only at the newest link: once that is settled the result is nullopt, even if an older one
// is still pending.
std::optional<std::string> DeviceLinks::pendingUserCode() const {
    std::lock_guard lock(mutex_);
    const Link* link = byUserCode(newestUserCode_);
    if (!link || link->state != State::pending) return std::nullopt;
    return link->userCode;
}

bool DeviceLinks::approve(const std::string& userCode, const std::string& email) {
    return decide(userCode, State::approved, email);
}
bool DeviceLinks::deny(const std::string& userCode) { return decide(userCode, State::denied, {}); }
// Ends a pending link at once, without the clock having to move.
bool DeviceLinks::expire(const std::string& userCode) { return decide(userCode, State::expired, {}); }

// Reports the state as stored. The passing of time shows here only after a poll or a decision has
// marked the link expired.
std::optional<DeviceLinks::State> DeviceLinks::state(const std::string& userCode) const {
    std::lock_guard lock(mutex_);
    const Link* link = byUserCode(userCode);
    if (!link) return std::nullopt;
    return link->state;
}

// An ID exists from the start, but is given out only once the link is approved, as in poll.
std::optional<std::string> DeviceLinks::deviceID(const std::string& userCode) const {
    std::lock_guard lock(mutex_);
    const Link* link = byUserCode(userCode);
    if (!link || link->state != State::approved) return std::nullopt;
    return link->deviceID;
}

std::size_t DeviceLinks::webSessionCount() const {
    std::lock_guard lock(mutex_);
    return webSessions_.size();
}

// An empty function brings the system clock back, so now_ can always be called. The new clock
// serves both link expiry and the signature window.
void DeviceLinks::setClock(std::function<TimePoint()> now) {
    std::lock_guard lock(mutex_);
    now_ = now ? std::move(now) : [] { return std::chrono::system_clock::now(); };
}

// Device numbers start again at 1, so the nonces have to go along with the links: otherwise a new
// dev-1 could be refused for a nonce that an earlier dev-1 had used. A clock set by setClock is
// dropped as well.
void DeviceLinks::reset() {
    std::lock_guard lock(mutex_);
    links_.clear();
    webSessions_.clear();
    nonces_.clear();
    newestUserCode_.clear();
    nextDevice_ = 1;
    now_ = [] { return std::chrono::system_clock::now(); };
}

}  // namespace talvo::standin
