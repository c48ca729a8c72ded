#include "platform/ui/bidi.h"

#include <cstdio>

namespace talvo::ui {

namespace {

constexpr std::string_view leftToRightIsolate = "\u2066";
constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popDirectionalIsolate = "\u2069";

// U+202A-U+202E and U+2066-U+2069 are three-byte sequences E2 80 AA-AE and E2 81 A6-A9.
int directionControlAt(std::string_view s, std::size_t i) {
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
    if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return 0x2000 + 0x2A + (b2 - 0xAA);
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 0x2066 + (b2 - 0xA6);
    return 0;
}

std::string wrapped(std::string_view open, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    out += open;
    out += directionControlsShown(text);
    out += popDirectionalIsolate;
    return out;
}

}  // namespace

std::string directionControlsShown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const int control = directionControlAt(text, i)) {
            char mark[12];
            std::snprintf(mark, sizeof mark, "<U+%04X>", control);
            out += mark;
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string leftToRightRun(std::string_view run) { return wrapped(leftToRightIsolate, run); }
std::string isolatedRun(std::string_view run) { return wrapped(firstStrongIsolate, run); }
std::string outsideText(std::string_view text) { return wrapped(firstStrongIsolate, text); }

}  // namespace talvo::ui
