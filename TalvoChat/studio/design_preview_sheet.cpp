/*
 * Shows one design's exported picture in a navigation stack, with a close button and two zoom
 * buttons. The zoom lives in an observable field in the sheet's State: the buttons replace its
 * value inside an animation, and body reads it to scale the picture. Stepping goes through two
 * static functions that keep the value within the limits.
 */
#include "TalvoChat/studio/design_preview_sheet.h"

#include <algorithm>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/bidi.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;

// Clamped, not refused: from 2.9 a step in gives 3.0, not 3.1, and further steps stay there.
double DesignPreviewSheet::zoomedIn(double scale) { return std::min(scale + zoomStep, maxScale); }
double DesignPreviewSheet::zoomedOut(double scale) { return std::max(scale - zoomStep, minScale); }

View DesignPreviewSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Made only on the first build; making it anew each time would throw away the user's zoom. The
    // bare `scale` is the sheet's own starting value.
    if (!s.scale) s.scale.emplace(scale);
    platform::Field<double>* zoom = &*s.scale;
    const EnvironmentAction dismiss = c.environment().dismiss;
    const ui::Action<void()> dismissed = onDismiss;
    const Animation spring = Animation::spring(0.3, 0.825);
    // The outer lambda may capture by reference because it is used only within body. The tap
    // handler runs later, so it copies the pointer, the spring and the step function.
    const auto zoomButton = [&](const char* symbol, const char* identifier, double (*next)(double)) {
        return Button(Image(Symbol{symbol}),
                      [zoom, spring, next] { withAnimation(spring, [&] { zoom->set(next(zoom->peek())); }); })
            .accessibilityIdentifier(identifier);
    };

    const std::optional<std::string> path = TalvoAppAPI::designExportPath(design.id, 2);
    const double zoomed = (*s.scale)();
    // A scroll view on both axes offers its content any width: the sheet's width is taken
    // from a reader so that the picture spans it.
    const std::optional<std::int64_t> revision = design.revision;
    const View pictures = GeometryReader([path, revision, zoomed](const GeometryProxy& geo) {
        // The 24 is the padding of 12 on both sides: in a width of 390 the picture gets 366 and
        // fills it exactly. The max keeps a very narrow reader from giving a negative width.
        const View picture = View(TalvoAuthorizedImage{path, ContentMode::fit, revision})
                                 .frame({.width = std::max(0.0, geo.size.width - 24)})
                                 .scaleEffect(zoomed)
                                 .padding(12)
                                 .accessibilityIdentifier("designPreview.image");
        return ScrollView(Axes::both, picture).scrollIndicators(Visibility::hidden);
    });
    return NavigationStack(pictures
                               .background(Fill(Theme::insetSurface).ignoresSafeArea())
                               .navigationTitle(outsideText(design.title.value_or(tr(lang, "Design", "تصميم"))))
                               .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                               .toolbar({
                                   ToolbarItem{ToolbarPlacement::navigationBarLeading,
                                               Button(tr(lang, "Close", "إغلاق"),
                                                      [dismissed, dismiss] {
                                                          // The caller's callback runs first, before the sheet
                                                          // is asked to close.
                                                          dismissed();
                                                          dismiss();
                                                      })
                                                   .accessibilityIdentifier("designPreview.close")},
                                   ToolbarItem{ToolbarPlacement::navigationBarTrailing,
                                               HStack(VAlign::center, 14, {
                                                   zoomButton("minus.magnifyingglass", "designPreview.zoomOut", &zoomedOut),
                                                   zoomButton("plus.magnifyingglass", "designPreview.zoomIn", &zoomedIn),
                                               })},
                               }));
}

}  // namespace talvo
