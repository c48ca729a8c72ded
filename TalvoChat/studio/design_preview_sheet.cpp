#include "TalvoChat/studio/design_preview_sheet.h"

#include <algorithm>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;

std::optional<std::string> studioDesignRenderPath(const std::string& designID, int scale) {
    try {
        return "/api/designs/" + TalvoAppAPI::encodePathValue(designID) + "/export?format=png&scale=" + std::to_string(scale);
    } catch (const AppAPIError&) {
        // Never the raw text: it could name another path.
        return std::nullopt;
    }
}

double DesignPreviewSheet::zoomedIn(double scale) { return std::min(scale + zoomStep, maxScale); }
double DesignPreviewSheet::zoomedOut(double scale) { return std::max(scale - zoomStep, minScale); }

View DesignPreviewSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    if (!s.scale) s.scale.emplace(scale);
    platform::Field<double>* zoom = &*s.scale;
    const EnvironmentAction dismiss = c.environment().dismiss;
    const ui::Action<void()> dismissed = onDismiss;
    const Animation spring = Animation::spring(0.3, 0.825);
    const auto zoomButton = [&](const char* symbol, const char* identifier, double (*next)(double)) {
        return Button(Image(Symbol{symbol}),
                      [zoom, spring, next] { withAnimation(spring, [&] { zoom->set(next(zoom->peek())); }); })
            .accessibilityIdentifier(identifier);
    };

    const View picture = View(TalvoAuthorizedImage{studioDesignRenderPath(design.id, 2), ContentMode::fit})
                             .frame({.maxWidth = Infinity})
                             .scaleEffect((*s.scale)())
                             .padding(12)
                             .accessibilityIdentifier("designPreview.image");
    return NavigationStack(ScrollView(Axes::both, picture)
                               .scrollIndicators(Visibility::hidden)
                               .background(Fill(Theme::insetSurface).ignoresSafeArea())
                               .navigationTitle(design.title.value_or(tr(lang, "Design", "تصميم")))
                               .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                               .toolbar({
                                   ToolbarItem{ToolbarPlacement::navigationBarLeading,
                                               Button(tr(lang, "Close", "إغلاق"),
                                                      [dismissed, dismiss] {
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
