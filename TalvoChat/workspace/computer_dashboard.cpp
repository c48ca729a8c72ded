// The connected dashboard's pieces: the header card with its menu, the inline unreachable
// card, the warning line about commands, and the system tiles.
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"

namespace talvo {

using namespace ui;

namespace {

// Wraps the store's refresh in a coroutine so that plain tap handlers, which cannot await, can
// start it and detach it. The raw pointer is copied into the coroutine and keeps nothing alive, so
// the store has to outlive a refresh still in flight.
platform::Task<void> refreshStatus(ComputerStore* computer) { co_await computer->refresh(false); }

// The caller passes the online flag in, so the pill shows the state at the time the header was
// built. The fixed size keeps its label whole when a long host name competes for the row.
View statusPill(ResolvedLanguage lang, bool online) {
    return HStack(VAlign::center, 5,
                  {Circle().fill(online ? colorFromHex("#5CF29B") : Color::orange).frame(6, 6),
                   Text(online ? tr(lang, "Online", "متصل") : tr(lang, "Offline", "غير متاح"))
                       .font(Font::system(10.5, Weight::semibold))
                       .foregroundStyle(Color::white.opacity(0.9))})
        .padding(Edges::horizontal, 9)
        .frame({.height = 24})
        .background(Theme::capsule().fill(Color::white.opacity(0.12)))
        .fixedSize();
}

// Disconnect only raises the flag behind the binding; nothing is disconnected here, so whoever
// owns the flag has to act on it. The handlers capture the store pointer and the binding by value
// because they run long after this function has returned.
View headerMenu(ResolvedLanguage lang, ComputerStore* computer, Binding<bool> showDisconnect) {
    return Menu(Image(Symbol{"ellipsis"})
                    .font(Font::system(15, Weight::semibold))
                    .foregroundStyle(Color::white.opacity(0.85))
                    .frame(28, 28),
                {MenuItem::button(tr(lang, "Pair again", "إعادة الاقتران"),
                                  [computer] {
                                      // The flag is written only when it is down, so choosing the
                                      // item while the sheet is already requested changes nothing.
                                      if (!computer->showPairingSheet.peek()) computer->showPairingSheet = true;
                                  },
                                  "link"),
                 MenuItem::button(tr(lang, "Refresh", "تحديث"), [computer] { refreshStatus(computer).detach(); },
                                  "arrow.clockwise"),
                 MenuItem::divider(),
                 MenuItem::button(tr(lang, "Disconnect", "قطع الاتصال"), [showDisconnect] { showDisconnect.set(true); },
                                  "wifi.slash", ButtonRole::destructive)})
        .accessibilityIdentifier("computer.menu");
}

}  // namespace

// Draws from two sources: the name, system and architecture come from the status passed in, while
// the online state, address and last sync time are read from the store in the environment. A
// caller passing an older status would see the two halves disagree.
View computerHeaderCard(Context& c, const ComputerStatus& status, Binding<bool> showDisconnect) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    View topRow = HStack(
        VAlign::top, 12,
        {Image(Symbol{"desktopcomputer"})
             .font(Font::system(21, Weight::medium))
             .foregroundStyle(Color::white)
             .frame(48, 48)
             .background(Theme::rounded(14).fill(Color::white.opacity(0.12))),
         VStack(HAlign::leading, 4,
                {Text(outsideText(status.hostname))
                     .font(Font::system(18, Weight::bold, Design::rounded))
                     .foregroundStyle(Color::white)
                     .lineLimit(1),
                 Text(status.osName + " · " + status.arch)
                     .font(Font::system(11.5))
                     .foregroundStyle(Color::white.opacity(0.62))
                     .lineLimit(1)}),
         Spacer(4), statusPill(lang, computer.isOnline()), headerMenu(lang, &computer, showDisconnect)});
    // The address is forced left to right so its parts keep their order in the Arabic layout, and
    // the relative time is isolated so it does not reorder with the words before it. Only the time
    // has a fixed size, so a long address is what gives way.
    View addressLine =
        HStack(VAlign::center, 7,
               {Image(Symbol{"network"}).font(Font::system(10.5)),
                leftToRight(Text(computer.connectionAddress()).font(mono(10.5)).lineLimit(1)), Spacer(4),
                Text(tr(lang, "Updated ", "آخر تحديث ") + isolatedRun(relativeTimeText(computer.lastSyncedAt(), lang)))
                    .font(Font::system(10.5))
                    .lineLimit(1)
                    .fixedSize()})
            .foregroundStyle(Color::white.opacity(0.55));
    // These colors are fixed and dark in every theme, which is why the header's text and icons use
    // white at various opacities rather than theme colors.
    const LinearGradient fill{Gradient(std::vector<Color>{colorFromHex("#222A5C"), colorFromHex("#171531"),
                                                          colorFromHex("#0E1020")}),
                              UnitPoint::topLeading, UnitPoint::bottomTrailing};
    // The padding comes before the background so that the gradient covers it too. The fill and the
    // stroke share the radius 24 and must change together.
    return VStack(HAlign::leading, 14, {topRow, Divider().overlay(Fill(Color::white.opacity(0.12))), addressLine})
        .padding(17)
        .background(Theme::rounded(24).fill(fill))
        .overlay(Theme::rounded(24).stroke(Color::white.opacity(0.1), 0.8))
        .shadow(colorFromHex("#1B1D4A").opacity(0.35), 18, 0, 10)
        .accessibilityIdentifier("computer.header");
}

// The card does not check the connection itself; the caller decides when to show it. Its retry
// button starts the same detached refresh as the header menu, and the outcome shows only through
// the store's state.
View inlineUnreachableCard(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore* computer = &c.env<ComputerStore>();
    return HStack(VAlign::center, 10,
                  {Image(Symbol{"wifi.exclamationmark"}).font(Font::system(15)).foregroundStyle(Color::orange),
                   VStack(HAlign::leading, 2,
                          {Text(tr(lang, "Couldn't reach the computer", "تعذّر الوصول إلى الكمبيوتر"))
                               .font(Font::system(13, Weight::semibold)),
                           Text(tr(lang, "Make sure the companion is running and both devices are on the same network.",
                                   "تأكد أن المساعد يعمل وأن الهاتف والكمبيوتر على نفس الشبكة."))
                               .font(Font::system(10.5))
                               .foregroundStyle(Hierarchy::secondary)
                               .fixedSize(false, true)}),
                   Spacer(4),
                   Button(Image(Symbol{"arrow.clockwise"})
                              .font(Font::system(13, Weight::semibold))
                              .foregroundStyle(Color::orange)
                              .frame(32, 32)
                              .background(Circle().fill(Color::orange.opacity(0.1))),
                          [computer] { refreshStatus(computer).detach(); })
                       .buttonStyle(ButtonStyle::plain())
                       .accessibilityIdentifier("computer.inlineRetry")})
        .padding(13)
        .background(Theme::rounded(16).fill(Color::orange.opacity(0.07)))
        .overlay(Theme::rounded(16).stroke(Color::orange.opacity(0.18), 0.8))
        .accessibilityIdentifier("computer.unreachableCard");
}

// The text may grow in height but not in width, so the warning wraps onto more lines instead of
// being cut off on narrow screens.
View commandWarningLine(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    return HStack(VAlign::top, 9,
                  {Image(Symbol{"terminal"}).font(Font::system(12.5)).foregroundStyle(Theme::accent),
                   Text(tr(lang, "Commands you run from the phone execute on this computer. Review them before running.",
                           "الأوامر التي تشغّلها من الهاتف تُنفّذ فعليًا على هذا الكمبيوتر. راجعها قبل التشغيل."))
                       .font(Font::system(11))
                       .foregroundStyle(Hierarchy::secondary)
                       .fixedSize(false, true),
                   Spacer(0)})
        .padding(Edges::horizontal, 4)
        .padding(Edge::top, 2)
        .padding(Edge::bottom, 20);
}

// ---- system tiles ----

namespace {

// One tile's content, already formatted and translated. The symbol also ends up in the tile's
// accessibility identifier, so two tiles in the same grid should not share one.
struct Tile {
    std::string symbol, label, value, caption;
    // The filled share of the bar, from 0 to 1; when empty, the tile has no bar at all, which
    // differs from an empty bar at 0.
    std::optional<double> fraction;
};

View tileBar(double fraction) {
    // Keeps the bar inside its track: 1.2 is drawn as full and -0.1 as empty.
    const double share = std::clamp(fraction, 0.0, 1.0);
    // The fill needs the track's real width, known only at layout: a share of 0.25 on a track 120
    // wide gives 30. The share is captured by value because the closure runs after this function
    // has returned.
    return GeometryReader([share](const GeometryProxy& geo) {
               return ZStack(Alignment::leading,
                             {Theme::capsule().fill(Theme::hairline),
                              Theme::capsule().fill(Theme::accentGradient()).frame(geo.size.width * share, 4)});
           })
        .frame({.height = 4})
        .padding(Edge::top, 1);
}

// The rows are collected in a vector because the bar is optional and has to come last.
View tileView(const Tile& t) {
    std::vector<View> rows{
        HStack(VAlign::center, 6,
               {Image(Symbol{t.symbol}).font(Font::system(11.5, Weight::medium)).foregroundStyle(Theme::accent),
                Text(t.label).font(Font::system(11.5, Weight::medium)).foregroundStyle(Hierarchy::secondary), Spacer()}),
        Text(t.value).font(Font::system(21, Weight::bold, Design::rounded)).lineLimit(1).minimumScaleFactor(0.8),
        Text(t.caption).font(Font::system(10.5)).foregroundStyle(Hierarchy::tertiary).lineLimit(1)};
    if (t.fraction) rows.push_back(tileBar(*t.fraction));
    // The rows are moved out here, so add any further row before this point. The unlimited width
    // makes each tile fill its column however short its text is.
    const View content = VStack(HAlign::leading, 8, std::move(rows))
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .padding(13);
    return Theme::surfaceWithHairline(content, Theme::rounded(17), {.fill = Theme::surface.opacity(0.72)})
        .accessibilityIdentifier("tile." + t.symbol);
}

// Only a missing value gives the placeholder; a reported 0 bytes is still formatted as a size.
std::string optionalBytes(const std::optional<std::int64_t>& bytes, ResolvedLanguage lang) {
    return bytes ? sizeText(*bytes, lang) : std::string(missingValueText);
}

}  // namespace

// Builds three fixed tiles plus a fourth that depends on the battery, so the two-column grid
// always has two full rows.
View systemInfoGrid(Context& c, const ComputerStatus& s) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    const SystemPercentages p = systemPercentages(s);
    // The bars expect a share from 0 to 1, so the percentages are divided by 100. The disk tile's
    // figures are free and total space, while its bar follows the disk percentage.
    std::vector<Tile> tiles{
        {"cpu", tr(lang, "CPU", "المعالج"), percentText(p.processor, lang),
         countText(s.cpuCount, lang) + tr(lang, " cores", " أنوية"), p.processor / 100},
        {"memorychip", tr(lang, "Memory", "الذاكرة"), percentText(p.memory, lang),
         sizeText(s.memoryUsed, lang) + " / " + sizeText(s.memoryTotal, lang), p.memory / 100},
        {"internaldrive", tr(lang, "Disk", "القرص"), optionalBytes(s.diskFree, lang),
         tr(lang, "free of ", "متاح من ") + isolatedRun(optionalBytes(s.diskTotal, lang)), p.disk / 100},
    };
    // A computer that reports no battery level gets the uptime tile in the same place; a level of
    // 0 still counts as a battery.
    if (s.batteryPercent) {
        const std::int64_t battery = *s.batteryPercent;
        // The icon has two steps: 31 shows the fuller battery and 30 the lower one, and the tile's
        // identifier changes with it. An unknown charging state reads as on battery. The cast
        // avoids integer division, which would turn 45 / 100 into 0 instead of 0.45.
        tiles.push_back({battery > 30 ? "battery.75" : "battery.25", tr(lang, "Battery", "البطارية"),
                         countText(battery, lang) + "%",
                         s.batteryCharging.value_or(false) ? tr(lang, "Charging", "تشحن")
                                                           : tr(lang, "On battery", "على البطارية"),
                         static_cast<double>(battery) / 100});
    } else {
        // Uptime has no upper limit to measure against, so this tile carries no fraction and no
        // bar.
        tiles.push_back({"clock", tr(lang, "Uptime", "مدة التشغيل"), durationText(s.uptimeSeconds, lang),
                         tr(lang, "since last boot", "منذ آخر إعادة تشغيل"), std::nullopt});
    }
    std::vector<View> views;
    for (const auto& t : tiles) views.push_back(tileView(t));
    GridItem column = GridItem::flexible();
    // This is the gap between the columns; the 10 passed to the grid below is the gap between
    // rows, so change both to keep the spacing even.
    column.spacing = 10;
    return LazyVGrid({column, column}, 10, std::move(views));
}

}  // namespace talvo
