#include "TalvoChat/service/talvo_app_api.h"

#include "TalvoChat/foundation/text_utils.h"
#include "talvo_build_config.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace talvo {
namespace {

// The URL's encoded text, or nullopt when the text is not a URL with a scheme.
std::optional<std::string> parsedURL(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

TalvoAppAPI& TalvoAppAPI::shared() {
    static TalvoAppAPI client;  // initialised once, even when first used from several threads
    return client;
}

TalvoAppAPI::TalvoAppAPI() : baseURL_(TALVO_DEFAULT_WEB_BASE_URL), baseURLIsSecure_(isSecureBaseURL(baseURL_)) {}

void TalvoAppAPI::setBaseURL(std::string_view text) {
    std::string value = trimmed(text);
    if (value.empty()) value = TALVO_DEFAULT_WEB_BASE_URL;
    const bool secure = isSecureBaseURL(value);
    const std::lock_guard lock(mutex_);
    baseURL_ = std::move(value);
    baseURLIsSecure_ = secure;
}

std::string TalvoAppAPI::baseURL() const {
    const std::lock_guard lock(mutex_);
    return baseURL_;
}

bool TalvoAppAPI::baseURLIsSecure() const {
    const std::lock_guard lock(mutex_);
    return baseURLIsSecure_;
}

bool TalvoAppAPI::isSecureBaseURL(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();  // already lowercased, without IPv6 brackets
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<std::string> TalvoAppAPI::absoluteURL(const std::optional<std::string>& text) const {
    if (!text || text->empty()) return std::nullopt;
    if (startsWith(*text, "http://") || startsWith(*text, "https://")) return parsedURL(*text);
    std::string base = trimmed(baseURL());
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string path = startsWith(*text, "/") ? *text : "/" + *text;
    return parsedURL(base + path);
}

}  // namespace talvo
