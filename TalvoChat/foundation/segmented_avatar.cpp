/*
 * Draws the segments and track of the capsule picker, and the round avatar with its fallback. A
 * tap on a segment runs the closure made by TalvoSegmented, which goes through select to write the
 * binding. The avatar shows placeholder when it has no url and also for each image phase other
 * than success, so initials stand in during loading and after a failure.
 */
#include "TalvoChat/foundation/segmented_avatar.h"

#include <memory>

#include <unicode/brkiter.h>

#include "TalvoChat/foundation/async_image.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/icu_support.h"
#include "platform/system/haptics.h"

namespace talvo {

using namespace ui;

namespace segmented_detail {

bool select(const std::function<bool()>& isSelected, const std::function<void()>& write) {
    // The closure reads the binding at the time of the tap, not the value drawn, so a second tap
    // before a redraw causes neither a haptic nor a write.
    if (isSelected()) return false;
    platform::selectionHaptic();
    withAnimation(Animation::spring(0.3, 0.86), write);
    return true;
}

View segment(const std::string& symbol, const std::string& title, bool selected, Color tint, std::function<void()> tap) {
    std::vector<View> parts;
    if (!symbol.empty()) parts.push_back(Image(Symbol{symbol}).font(Font::system(10.5, Weight::semibold)));
    parts.push_back(Text(title).font(Font::system(11.5, Weight::semibold)).lineLimit(1).minimumScaleFactor(0.8));
    // The selected capsule is inserted and removed with a fade; nothing slides between segments.
    const View capsule = selected ? pill().fill(tint).transition(Transition::fade()) : EmptyView();
    // The unlimited width lets the segments share the track, and the content shape takes taps
    // across the capsule even where an unselected segment draws no background.
    const View label = HStack(VAlign::center, 4, std::move(parts))
                           .foregroundStyle(selected ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary))
                           .padding(Edges::horizontal, 9)
                           .frame({.maxWidth = Infinity})
                           .frame({.height = 30})
                           .background(capsule)
                           .contentShape(pill());
    return Button(label, std::move(tap)).buttonStyle(ButtonStyle::plain());
}

View track(std::vector<View> segments) {
    const View content = HStack(VAlign::center, 2, std::move(segments))
        .padding(2);
    return Theme::surfaceWithHairline(content, pill());
}

}  // namespace segmented_detail

// Takes pieces left to right, so "blue green red" gives "BG". Only the space character separates;
// runs of spaces count as one gap.
std::string TalvoAvatar::initials(std::string_view name) {
    std::string out;
    int pieces = 0;
    std::size_t i = 0;
    while (i < name.size() && pieces < 2) {
        while (i < name.size() && name[i] == ' ') ++i;
        // Trailing spaces leave no further piece.
        if (i == name.size()) break;
        std::size_t end = name.find(' ', i);
        if (end == std::string_view::npos) end = name.size();
        const icu::UnicodeString piece = icu_support::toUnicode(name.substr(i, end - i));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> chars(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // Starts as the whole piece, which is what gets used if ICU supplies no iterator or no
        // boundary.
        int32_t firstEnd = piece.length();
        if (U_SUCCESS(status)) {
            chars->setText(piece);
            // The first boundary ends a user-perceived character, so a letter keeps its combining
            // accent.
            const int32_t next = chars->next();
            if (next != icu::BreakIterator::DONE) firstEnd = next;
        }
        out += icu_support::toUTF8(piece.tempSubString(0, firstEnd));
        ++pieces;
        i = end;
    }
    if (out.empty()) return "T";
    icu::UnicodeString upper = icu_support::toUnicode(out);
    // The root locale keeps the result independent of the device language: "i" becomes "I" on a
    // Turkish device too. Upper-casing may add letters, as "ß" becomes "SS".
    upper.toUpper(icu::Locale::getRoot());
    return icu_support::toUTF8(upper);
}

View TalvoAvatar::placeholder(const std::string& name, double size) {
    return ZStack(Alignment::center, {
        Fill(LinearGradient{Gradient({Theme::accent.opacity(0.85), Theme::accentViolet.opacity(0.9)}),
                            UnitPoint::topLeading, UnitPoint::bottomTrailing}),
        Text(initials(name)).font(Font::system(size * 0.36, Weight::bold, Design::rounded)).foregroundStyle(Color::white),
    });
}

View TalvoAvatar::body(Context&) const {
    View content;
    if (!url) {
        content = placeholder(name, size);
    } else {
        // The closure holds its own copies, so it does not depend on this avatar still existing
        // when a phase arrives.
        const std::string who = name;
        const double d = size;
        content = View(TalvoAsyncImage{*url, [who, d](const AsyncImagePhase& phase) {
                                           if (phase.kind == AsyncImagePhase::Kind::success)
                                               return Image(ImageBytes{phase.bytes}, {true, ContentMode::fill});
                                           return placeholder(who, d);
                                       }});
    }
    return Theme::surfaceWithHairline(content.frame(size, size), Circle(),
                                      {.fill = std::nullopt, .clipsContent = true});
}

}  // namespace talvo
