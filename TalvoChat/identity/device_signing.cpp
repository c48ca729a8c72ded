/*
 * Builds the signature headers that tie a request to the phone's key, and keeps that key's secret
 * in one keychain item. deviceSignatureHeaders reduces the URL to a target, joins it with the
 * method, body hash, time and nonce into one text, signs that text and sends the time and nonce
 * along. A verifier has to rebuild the same text byte for byte, so any change to its order,
 * separators or normalisation breaks existing signatures. publicKeyJWK gives the public half in
 * JSON Web Key form.
 */
#include "TalvoChat/identity/device_signing.h"

#include "TalvoChat/foundation/keychain_store.h"
#include "platform/secure/crypto.h"

#include <cctype>

namespace talvo {
namespace {

// The single definition of the item's service and account, so read, write and remove address the
// same entry. Changing either string would leave a stored key unreachable.
KeychainStore deviceKeyItem() { return KeychainStore{std::string(platform::deviceKeyTag), "private-key"}; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass: "%2541" becomes "%41" and is not decoded again. An incomplete or
// non-hex escape, such as "%4" at the end or "%zz", is copied as it stands.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast matters: passing a negative char to toupper is undefined behaviour.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<std::string> AppDeviceKeyStorage::read() { return deviceKeyItem().read(); }
bool AppDeviceKeyStorage::write(const std::string& secret) { return deviceKeyItem().save(secret); }
void AppDeviceKeyStorage::remove() { deviceKeyItem().delete_(); }

std::string signingTarget(std::string_view url) {
    std::string_view rest = url;
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    // Skip "scheme://authority": the path starts at the first "/" after it.
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        const auto pathStart = rest.find_first_of("/?", scheme + 3);
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    }
    std::string_view path = rest;
    std::optional<std::string_view> query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        path = rest.substr(0, mark);
        query = rest.substr(mark + 1);
    }
    std::string target = percentDecoded(path);
    // Drops one trailing slash, so "/a/" and "/a" sign alike; the root "/" is kept.
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    if (query) target += "?" + std::string(*query);
    return target;
}

// Five lines joined by newlines, with none at the end. An empty method counts as GET, and an empty
// body still contributes its SHA-256, so the number of lines stays fixed.
std::string canonicalSigningText(std::string_view method, std::string_view target, std::string_view body,
                                 std::int64_t unixSeconds, std::string_view nonce) {
    std::string text = upper(method.empty() ? std::string_view("GET") : method);
    text += '\n';
    text += target;
    text += '\n';
    text += platform::hexString(platform::sha256(body));
    text += '\n';
    text += std::to_string(unixSeconds);
    text += '\n';
    text += nonce;
    return text;
}

std::string makeNonce() { return platform::base64url(platform::randomBytes(16)); }

std::optional<std::map<std::string, std::string>> publicKeyJWK(const platform::DeviceKey& key) {
    const auto point = key.publicPoint();
    if (!point) return std::nullopt;
    std::string_view x, y;
    // An uncompressed point is the byte 0x04, then 32 bytes of x and 32 of y; the 64-byte form is
    // the same without the prefix. Other shapes are refused. x and y are views into point, so it
    // must outlive the encoding below.
    if (point->size() == 65 && static_cast<unsigned char>((*point)[0]) == 0x04) {
        x = std::string_view(*point).substr(1, 32);
        y = std::string_view(*point).substr(33, 32);
    } else if (point->size() == 64) {
        x = std::string_view(*point).substr(0, 32);
        y = std::string_view(*point).substr(32, 32);
    } else {
        return std::nullopt;
    }
    return std::map<std::string, std::string>{
        {"kty", "EC"}, {"crv", "P-256"}, {"x", platform::base64url(x)}, {"y", platform::base64url(y)}};
}

std::optional<std::vector<std::pair<std::string, std::string>>> deviceSignatureHeaders(
    const platform::DeviceKey& key, const std::string& deviceID, std::string_view method, std::string_view url,
    std::string_view body, std::chrono::system_clock::time_point now) {
    // Truncated to whole seconds once; the signed text and the timestamp header must carry the
    // same number, and likewise the same nonce.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string nonce = makeNonce();
    const auto signature = key.sign(canonicalSigningText(method, signingTarget(url), body, seconds, nonce));
    // A key that cannot sign yields no headers at all, never a partial set.
    if (!signature) return std::nullopt;
    return std::vector<std::pair<std::string, std::string>>{
        {"x-talvo-device", deviceID},
        {"x-talvo-timestamp", std::to_string(seconds)},
        {"x-talvo-nonce", nonce},
        {"x-talvo-signature", platform::base64(*signature)},
    };
}

}  // namespace talvo
