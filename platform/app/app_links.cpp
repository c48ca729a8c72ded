/*
 * Picks out of the program's arguments the links the app will open, with a byte-by-byte check and
 * no URL parsing.
 */
#include "platform/app/app_links.h"

#include <QUtf8StringView>

namespace talvo::platform {

bool isAppLink(std::string_view text) {
    constexpr std::string_view scheme = "talvo:";
    // Something must follow the scheme: "talvo:" alone, 6 bytes, is refused.
    if (text.size() <= scheme.size() || text.size() > maxAppLinkBytes) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    // Unsigned, since bytes from 0x80 up could otherwise compare as negative and be refused as
    // controls.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return false;
    return QUtf8StringView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8();
}

std::vector<std::string> appLinksIn(const std::vector<std::string>& arguments) {
    std::vector<std::string> links;
    for (const std::string& argument : arguments)
        if (isAppLink(argument)) links.push_back(argument);
    return links;
}

}  // namespace talvo::platform
