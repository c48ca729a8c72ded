/*
 * Turns an activity context into view trees: a banner for the lock screen and a set of regions for
 * the island. Both builders read the state through small accessors that give an empty string when
 * there is none, so such a context still yields a layout, minus the timer. No clock is read here:
 * the time comes with the context, and the timer moves on when the views are built again with a
 * later one.
 */
#include "TalvoWidgets/talvo_build_live_activity.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/ui/progress.h"

namespace talvo::widgets {

namespace talvo_assets {
extern const unsigned char talvoLogoPng[];
extern const std::size_t talvoLogoPngSize;
}  // namespace talvo_assets

using namespace ui;

namespace {

// The brand word is a localizable key without a translation: lower case in every language.
constexpr const char* brandWord = "talvo";
// The expanded island's step line when there is none yet ("working…"), in every language.
constexpr const char* workingText = "جارٍ العمل…";

Font monospaced(double size, Weight weight = Weight::regular) { return Font::system(size, weight, Design::monospaced); }

View spinner(ControlSize size, Color tint) { return ProgressView().controlSize(size).tint(tint); }

// The timer text, or nothing in the neutral presentation.
View timer(const ActivityViewContext& context, double opacity) {
    if (!context.state) return EmptyView();
    return Text(elapsedTimerText(context.state->startedAt, context.now, context.language))
        .font(monospaced(10, Weight::medium))
        .foregroundStyle(Color::white.opacity(opacity))
        .lineLimit(1)
        .accessibilityIdentifier("widget.timer");
}

std::string titleOf(const ActivityViewContext& context) { return context.state ? context.state->title : ""; }
std::string stepOf(const ActivityViewContext& context) { return context.state ? context.state->step : ""; }
std::string statusOf(const ActivityViewContext& context) { return context.state ? context.state->status : ""; }

// Works byte by byte: '5' becomes U+0665, written as 0xD9 0xA5. Colons and the bytes of multi-byte
// characters fall outside '0' to '9' and are copied unchanged.
std::string arabicDigits(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            // U+0660 ARABIC-INDIC DIGIT ZERO and on, two bytes each in UTF-8.
            const int cp = 0x0660 + (ch - '0');
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

void registerWidgetAssets() {
    // The static's initializer runs once, even if threads race to it, so logoTile can call this
    // for every tile it builds.
    static const bool registered = [] {
        // The length is passed because PNG data holds zero bytes, at which a plain C string would
        // end.
        registerAsset("TalvoLogo", std::string(reinterpret_cast<const char*>(talvo_assets::talvoLogoPng),
                                               talvo_assets::talvoLogoPngSize));
        return true;
    }();
    (void)registered;
}

std::string elapsedTimerText(platform::ActivityDate since, platform::ActivityDate now, const std::string& language) {
    using namespace std::chrono;
    // A start later than now counts as 0 and shows "0:00". Fractions are cut off, so 59.9 s reads
    // "0:59".
    const long long total = now > since ? duration_cast<seconds>(now - since).count() : 0;
    // 3725 s gives 1, 2 and 5, shown as "1:02:05"; 65 s gives 0, 1 and 5, shown as "1:05".
    const long long hours = total / 3600, minutes = (total / 60) % 60, secs = total % 60;
    char buffer[48];
    if (hours > 0)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", hours, minutes, secs);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, secs);
    // The match is exact: a tag with a region, such as "ar-EG", would keep Western digits.
    return language == "ar" ? arabicDigits(buffer) : std::string(buffer);
}

// The corner radius follows the size: 12.6 for the banner's 42, 6 for the island's 20. describe in
// widget_entry.cpp finds logos by the widget.logo identifier, so the two must change together.
View TalvoBuildLiveActivity::logoTile(double size) const {
    registerWidgetAssets();
    const Shape tile = RoundedRectangle(0.3 * size, RoundedCornerStyle::continuous);
    return Image(Asset{"TalvoLogo"}, {.resizable = true, .contentMode = ContentMode::fill})
        .frame(size, size)
        .clipShape(tile)
        .overlay(tile.stroke(Color::white.opacity(0.18), 0.6))
        .accessibilityIdentifier("widget.logo");
}

// Without a state the title and the line below it are empty texts and the timer is gone; logo,
// brand word and spinner stay. The background is left square here because presentationView rounds
// the card.
View TalvoBuildLiveActivity::lockScreen(const ActivityViewContext& context) const {
    const std::string step = stepOf(context);
    return HStack(VAlign::center, 12, {
               logoTile(42),
               VStack(HAlign::leading, 3, {
                   Text(brandWord).font(Font::system(11, Weight::semibold, Design::rounded)).foregroundStyle(accent),
                   Text(titleOf(context)).font(Font::system(14, Weight::semibold)).foregroundStyle(Color::white)
                       .lineLimit(1),
                   // An empty step shows the raw status in its place (not trimmed first).
                   Text(step.empty() ? statusOf(context) : step).font(monospaced(11))
                       .foregroundStyle(Color::white.opacity(0.62)).lineLimit(1),
               }),
               Spacer(4),
               VStack(HAlign::trailing, 4, {
                   spinner(ControlSize::small, Color::white),
                   timer(context, 0.55),
               }),
           })
        .padding(Edges::horizontal, 16)
        .padding(Edges::vertical, 13)
        .background(night);
}

// Fills the regions of all three island forms at once; presentationView then places those of the
// form asked for.
DynamicIsland TalvoBuildLiveActivity::dynamicIsland(const ActivityViewContext& context) const {
    const std::string step = stepOf(context);
    DynamicIsland island;
    island.expandedLeading = HStack(VAlign::center, 7, {
        logoTile(26),
        Text(brandWord).font(Font::system(12, Weight::bold, Design::rounded)).foregroundStyle(Color::white),
    });
    island.expandedCenter =
        Text(titleOf(context)).font(Font::system(12, Weight::semibold)).foregroundStyle(Color::white).lineLimit(1);
    island.expandedBottom = HStack(VAlign::center, 8, {
        spinner(ControlSize::mini, accent),
        Text(step.empty() ? workingText : step).font(monospaced(11)).foregroundStyle(Color::white.opacity(0.72))
            .lineLimit(1),
        Spacer(4),
        timer(context, 0.5),
    });
    // The compact and minimal regions take nothing from the context, so they look the same with or
    // without a state.
    island.compactLeading = logoTile(20);
    island.compactTrailing = spinner(ControlSize::mini, Color::white);
    island.minimal = logoTile(20);
    island.keylineTint = accent;
    return island;
}

}  // namespace talvo::widgets
