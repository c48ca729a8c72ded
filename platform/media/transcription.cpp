#include "platform/media/transcription.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace talvo::platform {
namespace {

// Silence, breath, noise and the utterance's bounds: "<sil>", "[NOISE]", "++BREATH++".
bool isFiller(std::string_view word) {
    return word.front() == '<' || word.front() == '[' || word.front() == '+';
}

// "word(2)" is the dictionary's second pronunciation of "word".
std::string_view withoutVariant(std::string_view word) {
    if (word.size() > 3 && word.back() == ')') {
        const auto open = word.rfind('(');
        if (open != std::string_view::npos && open > 0 &&
            std::all_of(word.begin() + long(open) + 1, word.end() - 1, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return word.substr(0, open);
    }
    return word;
}

// Letters each followed by a full stop ("u.s."), but not the times of day.
bool isInitialism(std::string_view word) {
    if (word.size() < 4 || word.size() % 2 != 0 || word == "a.m." || word == "p.m.") return false;
    for (std::size_t i = 0; i < word.size(); i += 2)
        if (!std::isalpha(static_cast<unsigned char>(word[i])) || word[i + 1] != '.') return false;
    return true;
}

// Words a transcription writes otherwise than the decoder spells them. "may", "march" and
// "dr" (doctor or drive) are left as they come: they are words of their own too.
std::string_view writtenForm(std::string_view word) {
    struct Form {
        std::string_view heard, written;
    };
    static constexpr std::array forms{
        Form{"i", "I"},           Form{"i'm", "I'm"},           Form{"i'll", "I'll"},       Form{"i've", "I've"},
        Form{"i'd", "I'd"},       Form{"mr", "Mr."},            Form{"mr.", "Mr."},         Form{"mrs", "Mrs."},
        Form{"mrs.", "Mrs."},     Form{"ms", "Ms."},            Form{"ms.", "Ms."},         Form{"monday", "Monday"},
        Form{"tuesday", "Tuesday"}, Form{"wednesday", "Wednesday"}, Form{"thursday", "Thursday"}, Form{"friday", "Friday"},
        Form{"saturday", "Saturday"}, Form{"sunday", "Sunday"}, Form{"january", "January"}, Form{"february", "February"},
        Form{"april", "April"},   Form{"june", "June"},         Form{"july", "July"},       Form{"august", "August"},
        Form{"september", "September"}, Form{"october", "October"}, Form{"november", "November"}, Form{"december", "December"},
    };
    for (const Form& f : forms)
        if (f.heard == word) return f.written;
    return {};
}

} // namespace

std::string formatTranscription(std::string_view raw) {
    std::string out;
    bool afterTitle = false;
    std::size_t at = 0;
    while (at < raw.size()) {
        while (at < raw.size() && std::isspace(static_cast<unsigned char>(raw[at]))) ++at;
        std::size_t end = at;
        while (end < raw.size() && !std::isspace(static_cast<unsigned char>(raw[end]))) ++end;
        if (end == at) break;
        const std::string_view token = raw.substr(at, end - at);
        at = end;
        if (isFiller(token)) continue;
        const std::string_view word = withoutVariant(token);
        std::string shown;
        if (const auto written = writtenForm(word); !written.empty()) {
            shown = written;
        } else {
            shown = word;
            if (isInitialism(word))
                for (char& c : shown) c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        // A sentence's first word, and the name after a title, begin with a capital.
        if (out.empty() || afterTitle) shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
        if (!out.empty()) out += ' ';
        afterTitle = shown.size() > 1 && shown.back() == '.' && std::isupper(static_cast<unsigned char>(shown[0])) &&
                     !isInitialism(word);
        out += shown;
    }
    return out;
}

} // namespace talvo::platform
