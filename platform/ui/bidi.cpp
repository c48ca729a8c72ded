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

// A control character at i (C0, DEL, or C1 as its two UTF-8 bytes C2 80-9F) and its length.
int controlAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b0 < 0x20 || b0 == 0x7F) return b0;
    if (b0 == 0xC2 && i + 1 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        length = 2;
        if (b1 >= 0x80 && b1 <= 0x9F) return b1;
    }
    return -1;
}

void appendMark(std::string& out, int codePoint) {
    char mark[12];
    std::snprintf(mark, sizeof mark, "<U+%04X>", codePoint);
    out += mark;
}

// A run isolated, its direction and control characters shown as marks: a name never holds
// a line break, a terminal's escape or a bell, and one that does must not pass for another.
std::string wrapped(std::string_view open, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    out += open;
    out += controlsShown(text);
    out += popDirectionalIsolate;
    return out;
}

}  // namespace

std::string controlsShown(std::string_view text) {
    const std::string shown = directionControlsShown(text);
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::size_t length = 1;
        if (const int control = controlAt(shown, i, length); control >= 0) {
            appendMark(out, control);
            i += length - 1;
            continue;
        }
        out += shown[i];
    }
    return out;
}

std::string directionControlsShown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const int control = directionControlAt(text, i)) {
            appendMark(out, control);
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
