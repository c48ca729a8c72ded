#include "TalvoChat/chat_screens/conversation_view.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/message_row.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/main_thread.h"
#include "platform/system/haptics.h"
#include "platform/ui/text_input.h"

#include <optional>
#include <vector>

namespace talvo {

using namespace ui;

namespace {

// Every scroll the view makes: deferred to a later turn of the main loop, and dropped
// when the view has gone meanwhile.
void scrollToBottom(const ScrollProxy& proxy, const std::string& bottomID, bool animated, const std::shared_ptr<int>& alive) {
    platform::postToMain([proxy, bottomID, animated, life = std::weak_ptr<int>(alive)] {
        if (!life.lock()) return;
        if (animated)
            withAnimation(Animation::easeOut(0.2), [&] { proxy.scrollTo(Id(bottomID), UnitPoint::bottom); });
        else
            proxy.scrollTo(Id(bottomID), UnitPoint::bottom);
    });
}

}  // namespace

View ConversationView::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    const bool haptics = settings.hapticsEnabled();
    const Conversation* active = chat.activeConversation();
    // Shared by the closures below, which would each copy every message (a long reply with
    // them) on every streamed piece.
    const auto messages =
        std::make_shared<const std::vector<ChatMessage>>(active ? active->messages : std::vector<ChatMessage>{});
    const bool streaming = chat.isStreaming();
    const MessageRow::Transcript transcript{streaming, active ? active->modelID : std::optional<std::string>()};
    const std::int64_t revision = chat.scrollRevision();
    const std::optional<UUID> activeID = chat.activeConversationID();
    const bool near = s.isNearBottom();
    const bool follow = s.autoFollow();
    const std::string bottom = bottomID;
    const std::string space = scrollSpace;
    State* state = &s;
    const std::shared_ptr<int> alive = s.alive;

    return GeometryReader([=](const GeometryProxy& geometry) {
        state->visibleHeight = geometry.size.height;
        return ScrollViewReader([=](const ScrollProxy& proxy) {
            std::vector<View> rows;
            rows.reserve(messages->size() + 1);
            for (std::size_t i = 0; i < messages->size(); ++i) {
                const bool last = i + 1 == messages->size();
                rows.push_back(
                    View(MessageRow{(*messages)[i], streaming && last, transcript}).id(Id((*messages)[i].id.uuidString())));
            }
            rows.push_back(View(Fill(Color::clear))
                                     .frame({.height = 1, .maxWidth = Infinity})
                                     .id(Id(bottom))
                                     .onGeometryChange(space,
                                                       [state](Rect frame) {
                                                           const double v = frame.maxY();
                                                           const bool isNear = (v - state->visibleHeight) < nearDistance;
                                                           if (isNear != state->isNearBottom.peek())
                                                               withAnimation(Animation::easeOut(0.2), [&] { state->isNearBottom = isNear; });
                                                           if (isNear && !state->autoFollow.peek()) state->autoFollow = true;
                                                       }));
            const View column = LazyVStack(HAlign::leading, 26, std::move(rows))
                                    .padding(Edges::horizontal, 18)
                                    .padding(EdgeInsets{14, 0, 22, 0})
                                    .frame({.maxWidth = 760})
                                    .frame({.maxWidth = Infinity});
            const View list =
                ScrollView(Axes::vertical, column)
                    .coordinateSpace(space)
                    .scrollIndicators(Visibility::hidden)
                    .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively)
                    .defaultScrollAnchor(UnitPoint::bottom)
                    .simultaneousGesture(DragGesture{.minimumDistance = 8,
                                                     .onChanged =
                                                         [state](const DragValue&) {
                                                             if (state->autoFollow.peek()) state->autoFollow = false;
                                                         },
                                                     .onEnded = {}})
                    .onChange<std::int64_t>(revision,
                                            [=] {
                                                if (state->autoFollow.peek()) scrollToBottom(proxy, bottom, true, alive);
                                            })
                    .onChange<std::size_t>(messages->size(),
                                           [=] {
                                               state->autoFollow = true;
                                               scrollToBottom(proxy, bottom, true, alive);
                                           })
                    .onChange<std::optional<UUID>>(activeID,
                                                   [=] {
                                                       state->autoFollow = true;
                                                       state->isNearBottom = true;
                                                       scrollToBottom(proxy, bottom, false, alive);
                                                   })
                    .onChange<bool>(streaming, [=](const bool&, const bool& now) {
                        if (!now && state->autoFollow.peek()) scrollToBottom(proxy, bottom, true, alive);
                    });
            View jump;
            if (!near && !follow) {
                jump = Button(Image(Symbol{"arrow.down"})
                                  .font(Font::system(15, Weight::semibold))
                                  .foregroundStyle(Hierarchy::primary)
                                  .frame(jumpButtonSize, jumpButtonSize)
                                  .background(Theme::elevatedSurface, Circle())
                                  .overlay(Circle().stroke(Theme::hairline, 0.8))
                                  .shadow(Color::black.opacity(0.12), 10, 0, 4),
                              [=] {
                                  state->autoFollow = true;
                                  if (haptics) platform::impactHaptic(platform::ImpactStyle::light);
                                  scrollToBottom(proxy, bottom, true, alive);
                              })
                           .buttonStyle(TalvoPressStyle{0.92, 0.86})
                           .accessibilityLabel(tr(lang, "Jump to latest message", "الانتقال إلى آخر رسالة"))
                           .padding(Edges::trailing, 18)
                           .padding(Edges::bottom, 12)
                           .transition(Transition::fade().combined(Transition::scaled(0.8)));
            }
            return list.overlay(jump, Alignment::bottomTrailing);
        });
    });
}

}  // namespace talvo
