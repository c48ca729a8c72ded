#include "platform/system/preferred_languages.h"

#include <QLocale>
#include <QStringList>

namespace talvo::platform {
namespace {
std::optional<std::vector<std::string>>& pinned() {
    static std::optional<std::vector<std::string>> value;
    return value;
}
}  // namespace

std::vector<std::string> preferredLanguages() {
    if (pinned()) return *pinned();
    std::vector<std::string> out;
    for (const QString& tag : QLocale::system().uiLanguages()) {
        // The C locale names no language; the session then has no preference.
        if (tag == QLatin1String("C") || tag == QLatin1String("POSIX")) continue;
        out.push_back(tag.toStdString());
    }
    return out;
}

void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
    pinned() = std::move(languages);
}

}  // namespace talvo::platform
