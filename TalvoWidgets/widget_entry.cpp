// The library's entry point for the activity host (platform/activity/widget_plugin.h):
// decodes a request's activity with the library's own copy of the attribute types, builds
// the presentation's view and measures, draws or describes it with the view layer.
#include <QImage>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "TalvoChat/studio/build_activity_attributes.h"
#include "TalvoWidgets/talvo_widgets_bundle.h"
#include "platform/activity/widget_plugin.h"
#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/graph.h"

namespace talvo::ui::detail {
// Declared by hand, so these signatures must be kept equal to the view layer's definitions.
bool accessibilityOf(const Element& e, std::string* label, std::string* value, std::string* identifier, bool* hidden);
const std::vector<TextRun>* textOf(const Element& e);
}  // namespace talvo::ui::detail

namespace talvo::widgets {
namespace {

using namespace ui;

// The tallest a presentation may be offered while it is measured.
constexpr double measuringHeight = 600;
// Graphs kept between frames (their spinners keep turning); the least recent goes first.
constexpr std::size_t keptGraphs = 16;

// The view borrows the host's bytes and needs no terminating zero; null data reads as empty text.
std::string_view textOf(const TalvoWidgetText& t) { return t.data ? std::string_view(t.data, t.size) : std::string_view(); }

// What a request comes to once checked. After prepare returns TALVO_WIDGET_OK the configuration is
// not null, which graphFor relies on when it dereferences it.
struct Prepared {
    const ActivityConfiguration* configuration = nullptr;
    Presentation presentation = Presentation::lockScreen;
    ActivityViewContext context;
    Environment environment;
};

// The shared first step of measure, draw and describe. An activity that cannot be decoded is no
// error here: the result is still TALVO_WIDGET_OK, with an empty state that leads to the neutral
// presentation.
int32_t prepare(const TalvoWidgetRequest* request, Prepared& out) {
    if (!request) return TALVO_WIDGET_BAD_REQUEST;
    // The host's version is checked before anything of the request is read.
    if (request->interfaceVersion != TALVO_WIDGET_INTERFACE_VERSION) return TALVO_WIDGET_INCOMPATIBLE_VERSION;
    if (request->presentation > TALVO_WIDGET_ISLAND_MINIMAL) return TALVO_WIDGET_BAD_REQUEST;
    // The finite check also turns away NaN, which would pass both comparisons. The upper bound
    // keeps the rounded width in the graph key small: at most 4000 * 64 = 256000.
    if (!std::isfinite(request->width) || request->width <= 0 || request->width > 4000) return TALVO_WIDGET_BAD_REQUEST;
    static const TalvoWidgetsBundle bundle;
    out.configuration = bundle.configuration(textOf(request->attributesType));
    if (!out.configuration) return TALVO_WIDGET_UNSUPPORTED_TYPE;
    // The cast goes by number, so the order of Presentation must stay that of the interface's
    // constants.
    out.presentation = static_cast<Presentation>(request->presentation);

    out.context.now = platform::ActivityDate(
        std::chrono::duration_cast<platform::ActivityDate::duration>(std::chrono::nanoseconds(request->wallTimeNanoseconds)));
    const std::string language(textOf(request->language));
    // Any other language falls back to English, which also limits the graph keys to two languages.
    out.context.language = language == "ar" ? "ar" : "en";
    try {
        // The attributes are never shown, but an activity whose attributes do not read as
        // ours is not drawn from its content either.
        (void)platform::decodeActivityValue<TalvoBuildActivityAttributes>(textOf(request->attributes));
        out.context.state =
            platform::decodeActivityValue<TalvoBuildActivityAttributes::ContentState>(textOf(request->contentState));
    } catch (const platform::ActivityCodingError&) {
        out.context.state.reset();
    }
    out.environment.language = out.context.language;
    out.environment.layoutDirection =
        out.context.language == "ar" ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    out.environment.colorScheme = request->darkScheme ? ColorScheme::dark : ColorScheme::light;
    return TALVO_WIDGET_OK;
}

// One graph per presentation, language, scheme and width, kept so that animations go on.
struct GraphCache {
    using Key = std::tuple<int, std::string, bool, long long>;
    // The rectangle is shared with the callback inside the view, so it stays in place when this
    // struct is moved into the map and lives as long as either side holds it.
    struct Kept {
        std::unique_ptr<Graph> graph;
        std::uint64_t used = 0;
        std::shared_ptr<Rect> measured = std::make_shared<Rect>();
    };
    std::map<Key, Kept> graphs;
    std::uint64_t clock = 0;

    // Finds or makes the graph for a request, then gives it fresh content, so a kept graph shows
    // the new state while its animations go on. Widths are compared in 64ths: 360 and 360.004 both
    // round to 23040 and share a graph.
    Kept& graphFor(const Prepared& p, double width, double motionSeconds) {
        const Key key{int(p.presentation), p.environment.language, p.environment.colorScheme == ColorScheme::dark,
                      std::llround(width * 64)};
        auto found = graphs.find(key);
        if (found == graphs.end()) {
            // Room is made before the insertion, so the map does not grow past keptGraphs. The
            // smallest use stamp marks the graph left unused the longest.
            if (graphs.size() >= keptGraphs) {
                auto oldest = graphs.begin();
                for (auto it = graphs.begin(); it != graphs.end(); ++it)
                    if (it->second.used < oldest->second.used) oldest = it;
                graphs.erase(oldest);
            }
            Kept kept;
            kept.graph = std::make_unique<Graph>(EmptyView(), p.environment, Size{width, measuringHeight});
            found = graphs.emplace(key, std::move(kept)).first;
        }
        Kept& kept = found->second;
        kept.used = ++clock;
        auto sink = kept.measured;
        // The width follows the offer while the height is the content's own, so the rectangle
        // reported tells the real height and not the 600 offered. Layout writes it through the
        // sink.
        View root = presentationView(*p.configuration, p.presentation, p.context)
                        .fixedSize(false, true)
                        .onGeometryChange("", [sink](Rect r) { *sink = r; });
        kept.graph->setEnvironment(p.environment);
        kept.graph->setRoot(std::move(root));
        // A negative or NaN time becomes 0.
        kept.graph->setManualTime(std::max(0.0, motionSeconds));
        return kept;
    }
};

// One cache serves the three entry functions. It has no lock, so the host's calls must not
// overlap.
GraphCache& cache() {
    static GraphCache c;
    return c;
}

// Lays the presentation out in the width offered and returns where it is placed.
Rect measured(GraphCache::Kept& kept, double width) {
    // A draw may have left this graph at its canvas size, so the size is set again before
    // measuring.
    kept.graph->setSize({width, measuringHeight});
    kept.graph->update();
    return *kept.measured;
}

int32_t measure(const TalvoWidgetRequest* request, TalvoWidgetSize* size) {
    Prepared p;
    if (const int32_t rc = prepare(request, p); rc != TALVO_WIDGET_OK) return rc;
    if (!size) return TALVO_WIDGET_BAD_REQUEST;
    const Rect s = measured(cache().graphFor(p, request->width, request->motionSeconds), request->width);
    // Rounded up so that a canvas of whole units does not cut the edge: 61.2 becomes 62.
    size->width = std::ceil(s.width);
    size->height = std::ceil(s.height);
    return TALVO_WIDGET_OK;
}

int32_t draw(const TalvoWidgetRequest* request, const TalvoWidgetCanvas* canvas) {
    Prepared p;
    if (const int32_t rc = prepare(request, p); rc != TALVO_WIDGET_OK) return rc;
    // Writing the scale test as a negation also rejects NaN. A row needs four bytes a pixel, so
    // 720 pixels need at least 2880 bytes.
    if (!canvas || !canvas->pixels || canvas->pixelWidth <= 0 || canvas->pixelHeight <= 0 || !(canvas->scale > 0) ||
        canvas->bytesPerLine < canvas->pixelWidth * 4)
        return TALVO_WIDGET_BAD_REQUEST;
    auto& kept = cache().graphFor(p, request->width, request->motionSeconds);
    // Back from pixels to layout units: 720 pixels at scale 2 are 360. The layout follows this
    // size; the request's width just selects the graph.
    const Size size{canvas->pixelWidth / canvas->scale, canvas->pixelHeight / canvas->scale};
    kept.graph->setSize(size);
    kept.graph->update();

    detail::DrawList list;
    list.scheme = p.environment.colorScheme;
    list.largestPicture = 2 * size.width * size.height;
    list.startClip({0, 0, size.width, size.height});
    if (detail::Element* root = kept.graph->rootElement()) detail::drawElement(*root, list);
    // The image wraps the host's memory without copying or owning it, so painting writes straight
    // into the canvas.
    QImage target(canvas->pixels, canvas->pixelWidth, canvas->pixelHeight, canvas->bytesPerLine,
                  QImage::Format_ARGB32_Premultiplied);
    // The shapes' corners stay transparent: the host shows what lies behind them.
    target.fill(Qt::transparent);
    detail::paint(list, target, canvas->scale);
    return TALVO_WIDGET_OK;
}

std::string joined(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

// Reports the presentation as JSON text. The length is written before the buffer is checked, so a
// host can call with a null buffer, read the size needed and call again. No terminating zero is
// added.
int32_t describe(const TalvoWidgetRequest* request, char* buffer, size_t capacity, size_t* written) {
    Prepared p;
    if (const int32_t rc = prepare(request, p); rc != TALVO_WIDGET_OK) return rc;
    if (!written) return TALVO_WIDGET_BAD_REQUEST;
    auto& kept = cache().graphFor(p, request->width, request->motionSeconds);
    // Frames relative to the presentation, as it is drawn.
    const Rect placed = measured(kept, request->width);

    nlohmann::json texts = nlohmann::json::array(), images = nlohmann::json::array();
    int spinners = 0;
    if (detail::Element* root = kept.graph->rootElement()) {
        detail::visit(*root, [&](detail::Element& e) {
            std::string identifier;
            detail::accessibilityOf(e, nullptr, nullptr, &identifier, nullptr);
            if (identifier == "progress.spinner") ++spinners;
            if (identifier == "widget.logo") images.push_back("TalvoLogo");
            if (const auto* runs = detail::textOf(e)) {
                // Subtracting the placed origin makes the position relative: a text at x 20 in a
                // presentation placed at 4 is reported at 16.
                texts.push_back({{"text", joined(*runs)},
                                 {"x", e.frame.x - placed.x},
                                 {"y", e.frame.y - placed.y},
                                 {"width", e.frame.width},
                                 {"height", e.frame.height}});
            }
            return true;
        });
    }
    const nlohmann::json out = {{"neutral", !p.context.state}, {"texts", texts}, {"images", images}, {"spinners", spinners}};
    const std::string text = out.dump();
    *written = text.size();
    if (!buffer || capacity < text.size()) return TALVO_WIDGET_BUFFER_TOO_SMALL;
    text.copy(buffer, text.size());
    return TALVO_WIDGET_OK;
}

// Static storage keeps the pointer handed to the host valid for as long as the library is loaded.
const TalvoWidgetInterface interfaceTable{
    .interfaceVersion = TALVO_WIDGET_INTERFACE_VERSION,
    .measure = measure,
    .draw = draw,
    .describe = describe,
};

}  // namespace
}  // namespace talvo::widgets

// C linkage and default visibility let the host find this function by its plain name. A host of
// another version gets null before any other work is done.
extern "C" __attribute__((visibility("default"))) const TalvoWidgetInterface* talvo_widget_entry(
    uint32_t hostInterfaceVersion) {
    if (hostInterfaceVersion != TALVO_WIDGET_INTERFACE_VERSION) return nullptr;
    // The host gets the table only from here, so the fonts are set up before it can measure or
    // draw.
    talvo::ui::detail::ensureFonts();
    return &talvo::widgets::interfaceTable;
}
