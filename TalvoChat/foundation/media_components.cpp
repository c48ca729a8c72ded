/*
 * Draws pictures fetched with or without the service's session, a box of formatted JSON, and the
 * card shown when the camera may not be used. The authorised picture is the part that keeps state:
 * its body picks a look from that state and attaches a task that clears it, fetches the bytes and
 * writes the outcome back, which decides the next look. A generation counter, together with the
 * stored path and revision, keeps late outcomes off the screen. The public picture leaves loading
 * to TalvoAsyncImage and only maps its phases to looks.
 */
#include "TalvoChat/foundation/media_components.h"

#include "TalvoChat/foundation/async_image.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"

namespace talvo {

using namespace ui;

// ---- the authorised picture ----

namespace {

// Shared by the loading and failed looks, so the two differ only in the symbol and the spinner.
View surfaceWithSymbol(const std::string& symbol) {
    return ZStack(Alignment::center, {
        Fill(Theme::surface),
        Image(Symbol{symbol}).font(Font::system(26, Weight::light)).foregroundStyle(Hierarchy::tertiary),
    });
}

// Runs as a coroutine, so `source`, `key` and `generation` are taken by value and stay alive in
// its frame across the wait. `key.first` must hold a path; the task in `body` returns early when
// it does not. A source without `fetch` leaves `image` null and so ends as a failure.
platform::Task<void> loadAuthorizedImage(TalvoAuthorizedImage::State* s, ServiceImageSource source,
                                         TalvoAuthorizedImage::Source key, std::uint64_t generation) {
    std::shared_ptr<const std::string> image;
    if (source.fetch) {
        // The outcome is inspected as a value, so a cancelled fetch can be told from a failed one.
        // Cancellation leaves the state untouched, while a failed fetch or undecodable bytes go on
        // with a null image.
        auto bytes = co_await platform::settle(source.fetch(*key.first));
        if (bytes.cancelled()) co_return;  // the view went away
        // Every failure looks the same.
        if (bytes && isDecodableImage(*bytes)) image = std::make_shared<const std::string>(std::move(*bytes));
    }
    // Only the newest load may decide the look.
    if (s->generation != generation) co_return;
    s->loadedFor = std::move(key);
    // Must come before the move below, which leaves `image` null and would make every load count
    // as failed.
    s->failed = image == nullptr;
    s->image = std::move(image);
}

// The task closure in `body` is a plain lambda returning a Task, not a coroutine, so it needs a
// Task that does no work to hand back when there is nothing to load.
platform::Task<void> nothing() { co_return; }

}  // namespace

View TalvoAuthorizedImage::loadingLook() {
    return ZStack(Alignment::center, {surfaceWithSymbol("photo"), smallActivityIndicator()});
}

View TalvoAuthorizedImage::failedLook() { return surfaceWithSymbol("photo.badge.exclamationmark"); }

View TalvoAuthorizedImage::body(Context& c, State& s) const {
    // What was loaded for another path or revision is never shown, not even before the next
    // load starts.
    const Source key{path, revision};
    // With revision 3 loaded and the view now asking for revision 4 of the same path, the keys
    // differ, so the old picture is skipped and the loading look appears. Without an address this
    // is false as well, which rules out the failed look.
    const bool current = s.loadedFor() == key && path && !path->empty();
    const auto image = current ? s.image() : nullptr;
    const bool failed = current && s.failed();
    View shown = image    ? Image(ImageBytes{image}, {true, contentMode})
                 : failed ? failedLook()
                          : loadingLook();
    State* state = &s;
    const ServiceImageSource* found = c.envIf<ServiceImageSource>();
    // Copied out of the environment, because the closure below may run after this call has
    // returned. The empty default has no `fetch`, so its load ends in the failed look.
    ServiceImageSource source = found ? *found : ServiceImageSource{};
    return shown.task(AnyValue(key), [state, key, source]() -> platform::Task<void> {
        // Raising the counter first makes a load still running stale: one started as 1 finds 2
        // when it resumes and leaves the state alone. This happens for an empty address too, so a
        // picture requested earlier cannot turn up after the path is taken away.
        ++state->generation;
        state->image = nullptr;
        state->failed = false;
        state->loadedFor = std::nullopt;
        // No address: the loading look stays, spinner included.
        if (!key.first || key.first->empty()) return nothing();
        return loadAuthorizedImage(state, source, key, state->generation);
    });
}

// ---- the public picture ----

View TalvoRemoteImage::placeholder(bool spinner) {
    std::vector<View> layers{
        Fill(LinearGradient{Gradient({Theme::accent.opacity(0.16), Theme::accentViolet.opacity(0.1)}),
                            UnitPoint::topLeading, UnitPoint::bottomTrailing}),
        Image(Symbol{"photo"}).font(Font::system(24, Weight::light)).foregroundStyle(Theme::accent.opacity(0.55)),
    };
    if (spinner) layers.push_back(smallActivityIndicator());
    return ZStack(Alignment::center, std::move(layers));
}

View TalvoRemoteImage::body(Context& c) const {
    const ServiceImageSource* source = c.envIf<ServiceImageSource>();
    // `absoluteURL` is tested first because calling an empty std::function throws. No source, no
    // function and no usable address all end in the placeholder without a spinner, since nothing
    // is being loaded.
    const auto resolved = source && source->absoluteURL ? source->absoluteURL(url) : std::nullopt;
    if (!resolved) return placeholder(false);
    // A copy, so the closure does not depend on this view value still existing when a phase
    // arrives.
    const ContentMode mode = contentMode;
    return View(TalvoAsyncImage{*resolved, [mode](const AsyncImagePhase& phase) {
        switch (phase.kind) {
        case AsyncImagePhase::Kind::success: return Image(ImageBytes{phase.bytes}, {true, mode});
        case AsyncImagePhase::Kind::failure: return placeholder(false);
        // Still waiting for bytes: the one phase that shows the spinner.
        case AsyncImagePhase::Kind::empty: break;
        }
        return placeholder(true);
    }});
}

// ---- JSON ----

std::string TalvoJSONView::displayText(const JSONValue& value) {
    std::string text = value.prettyText();
    return text.empty() ? "—" : text;
}

View TalvoJSONView::body(Context&) const {
    const Shape shape = roundedBox(12);
    const View content = ScrollView(Axes::both, Text(displayText(value))
                                      .font(Font::system(11, Weight::regular, Design::monospaced))
                                      .foregroundStyle(Hierarchy::secondary)
                                      .textSelection(TextSelection::enabled)
                                      .padding(12))
        .scrollIndicators(Visibility::visible)
        .frame({.minHeight = 0, .maxHeight = maxHeight})
        .fixedSize(false, true);
    // JSON reads left to right in an Arabic interface too, so the direction is set on the whole
    // box.
    return Theme::surfaceWithHairline(content, shape, {.fill = Theme::insetSurface})
        .environment(LayoutDirection::leftToRight);
}

// ---- the camera access card ----

View cameraAccessCard(ResolvedLanguage lang, std::string_view arabicTitle, std::function<void()> openSettings,
                      std::function<void()> close) {
    const View settingsLabel = Text(tr(lang, "Open Settings", "فتح الإعدادات"))
                                   .font(Font::system(14.5, Weight::semibold))
                                   .foregroundStyle(Color::white)
                                   .padding(Edges::horizontal, 22)
                                   .frame({.height = 44})
                                   .background(pill().fill(Theme::accentGradient()));
    const View closeLabel = Text(tr(lang, "Close", "إغلاق"))
                                .font(Font::system(13, Weight::medium))
                                .foregroundStyle(Color::white.opacity(0.55));
    std::vector<View> parts{
        Image(Symbol{"camera.fill"})
            .font(Font::system(32, Weight::light))
            .foregroundStyle(Theme::accent)
            .frame(72, 72)
            .background(Circle().fill(Theme::accent.opacity(0.12))),
        Text(tr(lang, "Camera access needed", arabicTitle))
            .font(Font::system(21, Weight::bold, Design::rounded))
            .foregroundStyle(Color::white),
        Text(tr(lang, "Allow Talvo to use the camera in Settings, then come back and try again.",
                "اسمح لتالفو باستخدام الكاميرا من الإعدادات، ثم ارجع وحاول مرة أخرى."))
            .font(Font::system(13))
            .foregroundStyle(Color::white.opacity(0.6))
            .multilineTextAlignment(TextAlignment::center)
            .padding(Edges::horizontal, 28),
    };
    // Tested before the callback is moved into the button. Adding it ahead of Close places it
    // between the explanation and Close; without a callback, Close is the only button.
    if (openSettings)
        parts.push_back(
            Button(settingsLabel, std::move(openSettings)).buttonStyle(TalvoPressStyle{.scale = 0.97}).padding(Edges::top, 4));
    parts.push_back(Button(closeLabel, std::move(close)).buttonStyle(ButtonStyle::plain()));
    return VStack(HAlign::center, 16, std::move(parts)).padding(24);
}

}  // namespace talvo
