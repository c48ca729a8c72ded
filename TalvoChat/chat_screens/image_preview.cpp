/*
 * Shows one attached image full screen on black, zoomed by pinch or double tap, with a close
 * button on top. The gestures share two values in the view's state: the scale being drawn and the
 * scale the last gesture settled on. A pinch multiplies the settled one, so each gesture must
 * store its result there when it ends.
 */
#include "TalvoChat/chat_screens/image_preview.h"

#include "TalvoChat/chat_screens/message_row.h"
#include "TalvoChat/foundation/app_settings.h"

#include <algorithm>
#include <memory>

namespace talvo {

using namespace ui;

// The magnification counts from the start of the pinch, so it multiplies lastScale, not the
// current scale, which would compound at each change: from 2, a magnification of 1.5 asks for 3,
// then the limits apply.
void ImagePreviewView::pinchChanged(State& s, double magnification) {
    s.scale = std::clamp(s.lastScale * magnification, minScale, maxScale);
}

// A pinch ending at 1.02 or less springs back to exactly 1; one ending at 1.1 stays there.
void ImagePreviewView::pinchEnded(State& s) {
    s.lastScale = s.scale.peek();
    if (s.scale.peek() <= 1.02) {
        withAnimation(Animation::spring(0.3, 0.8), [&] {
            s.scale = 1.0;
            s.lastScale = 1;
        });
    }
}

// Above 1.2 it returns to 1, otherwise it goes to zoomedScale, so an image left at 1.1 zooms in.
void ImagePreviewView::doubleTap(State& s) {
    withAnimation(Animation::spring(0.3, 0.82), [&] { s.scale = s.scale.peek() > 1.2 ? 1.0 : zoomedScale; });
    s.lastScale = s.scale.peek();
}

View ImagePreviewView::body(Context& c, State& s) const {
    const AppSettings* settings = c.envIf<AppSettings>();
    const ResolvedLanguage lang = settings ? resolved(settings->language()) : ResolvedLanguage::english;
    State* state = &s;
    std::vector<View> layers = {Fill(Color::black).ignoresSafeArea()};
    // Bytes that do not decode add no image layer; the black background and the close button
    // remain.
    if (decodesAsImage(attachment.data.bytes())) {
        layers.push_back(Image(ImageBytes{attachment.data.shared()},
                               {.resizable = true, .contentMode = ContentMode::fit})
                             .scaleEffect(s.scale())
                             .padding(20)
                             .onTapGesture([state] { doubleTap(*state); }, 2)
                             .gesture(MagnificationGesture{
                                 .onChanged = [state](double m) { pinchChanged(*state, m); },
                                 .onEnded = [state](double) { pinchEnded(*state); },
                             })
                             .accessibilityIdentifier("preview.image"));
    }
    const EnvironmentAction dismiss = c.environment().dismiss;
    const View close = Button(Image(Symbol{"xmark"})
                                  .font(Font::system(14, Weight::semibold))
                                  .foregroundStyle(Color::white)
                                  .frame(38, 38)
                                  .background(Color::white.opacity(0.14), Circle()),
                              [dismiss] { dismiss(); })
                           .buttonStyle(ButtonStyle::plain())
                           .padding(18)
                           .accessibilityLabel(tr(lang, "Close", "إغلاق"));
    return ZStack(Alignment::center, std::move(layers)).overlay(close, Alignment::topTrailing);
}

}  // namespace talvo
