/*
 * Parses a link strictly, checks its scheme and parts, and only then hands it to the desktop or to
 * an installed test opener. isOpenableURL and openURL share the same parse and check, so their
 * answers on acceptance agree.
 */
#include "platform/system/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace talvo::platform {
namespace {

std::mutex openerMutex;
URLOpener& testingOpener() {
    static URLOpener opener;
    return opener;
}

QUrl parsed(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }

bool web(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool acceptable(const QUrl& url) {
    if (web(url)) return true;
    // A mailto address sits in the path, not the host: "mailto:?subject=x" has an empty path and
    // is refused.
    return url.isValid() && url.scheme().toLower() == QLatin1String("mailto") && !url.path().isEmpty();
}

}  // namespace

bool isOpenableURL(const std::string& url) { return acceptable(parsed(url)); }
bool isWebURL(const std::string& url) { return web(parsed(url)); }

bool openURL(const std::string& text) {
    const QUrl url = parsed(text);
    if (!acceptable(url)) return false;
    URLOpener opener;
    {
        // The opener is copied under the lock but called outside it, so it may itself call
        // setURLOpenerForTesting without a deadlock.
        std::lock_guard lock(openerMutex);
        opener = testingOpener();
    }
    if (opener) return opener(url.toString(QUrl::FullyEncoded).toStdString());
    return QDesktopServices::openUrl(url);
}

void setURLOpenerForTesting(URLOpener opener) {
    std::lock_guard lock(openerMutex);
    testingOpener() = std::move(opener);
}

}  // namespace talvo::platform
