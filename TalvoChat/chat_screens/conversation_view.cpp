#include "TalvoChat/chat_screens/conversation_view.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/message_row.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/main_thread.h"
#include "platform/system/haptics.h"
#include "platform/ui/graph.h"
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

// Once the list has stood still this long, what the rows scrolled past left behind (their text
// layouts, the pictures kept of them) goes back, as it does when a reply ends.
constexpr platform::Duration restBeforeRelease{500};

void releaseOnceAtRest(ConversationView::State& s) {
    platform::Clock& clock = platform::currentClock();
    if (s.atRest) clock.cancel(*s.atRest);
    s.atRest = clock.schedule(restBeforeRelease, [state = &s, life = std::weak_ptr<int>(s.alive)] {
        if (!life.lock()) return;
        state->atRest.reset();
        releaseUnusedMemory();
    });
}

}  // namespace

// The row of each message at the last evaluation, with what it was made from. A message that
// did not change since keeps its row's view, so that a streamed piece makes (and the list
// compares) the streaming row alone instead of a copy of every message of the conversation.
struct ConversationRows {
    struct Row {
        std::shared_ptr<const ChatMessage> message;  // shared with the row's view
        bool streaming = false;
        View view;
    };
    std::vector<Row> rows;
    MessageRow::Transcript transcript;

    // The views of `messages`' rows, the last one streaming when `streaming`.
    std::shared_ptr<const std::vector<View>> update(const std::vector<ChatMessage>& messages, bool streaming,
                                                    const MessageRow::Transcript& t) {
        if (!(t == transcript)) rows.clear();
        transcript = t;
        auto views = std::make_shared<std::vector<View>>();
        views->reserve(messages.size() + 1);
        auto make = [&](const ChatMessage& m, bool rowStreams) {
            auto message = std::make_shared<const ChatMessage>(m);
            View view = View(MessageRow{.isStreaming = rowStreams, .transcript = t, .shared = message}).id(Id(m.id.uuidString()));
            return Row{std::move(message), rowStreams, std::move(view)};
        };
        std::vector<Row> next;
        next.reserve(messages.size());
        std::size_t hint = 0;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const ChatMessage& m = messages[i];
            const bool rowStreams = streaming && i + 1 == messages.size();
            // The same message is usually at the same place, or further on after a removal.
            std::size_t at = hint;
            while (at < rows.size() && !(rows[at].message->id == m.id)) ++at;
            if (at < rows.size() && rows[at].streaming == rowStreams && *rows[at].message == m) {
                next.push_back(std::move(rows[at]));
                hint = at + 1;
            } else {
                if (at < rows.size()) hint = at + 1;
                next.push_back(make(m, rowStreams));
            }
            views->push_back(next.back().view);
        }
        rows = std::move(next);
        return views;
    }
};

namespace {

// What the list's follow rules react to, read once per evaluation.
struct FollowFacts {
    std::size_t messageCount = 0;
    std::int64_t revision = 0;  // the store's scroll requests
    std::optional<UUID> activeID;
    bool streaming = false;
};

// Where the list scrolls to: below the last row. Its place tells whether the bottom is near.
View bottomMarker(const std::string& bottom, const std::string& space, ConversationView::State* state) {
    return View(Fill(Color::clear))
        .frame({.height = 1, .maxWidth = Infinity})
        .id(Id(bottom))
        .onGeometryChange(space, [state](Rect frame) {
            const double v = frame.maxY();
            const bool isNear = (v - state->visibleHeight) < ConversationView::nearDistance;
            if (isNear != state->isNearBottom.peek())
                withAnimation(Animation::easeOut(0.2), [&] { state->isNearBottom = isNear; });
            if (isNear && !state->autoFollow.peek()) state->autoFollow = true;
        });
}

View messageColumn(const std::vector<View>& messageRows, View marker, const std::string& space,
                   ConversationView::State* state) {
    std::vector<View> rows;
    rows.reserve(messageRows.size() + 1);
    rows.insert(rows.end(), messageRows.begin(), messageRows.end());
    rows.push_back(std::move(marker));
    return LazyVStack(HAlign::leading, 26, std::move(rows))
        .padding(Edges::horizontal, 18)
        .padding(EdgeInsets{14, 0, 22, 0})
        .frame({.maxWidth = 760})
        .frame({.maxWidth = Infinity})
        .onGeometryChange(space, [state](Rect) { releaseOnceAtRest(*state); });
}

// A drag or a wheel turned up leaves the bottom; a new message, another conversation or the
// store's request brings the list back to it.
View followingList(View column, const FollowFacts& f, const ScrollProxy& proxy, const std::string& bottom,
                   const std::string& space, ConversationView::State* state) {
    const std::shared_ptr<int> alive = state->alive;
    return ScrollView(Axes::vertical, std::move(column))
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
        // The wheel is a desktop user's drag: turned up, it leaves the bottom too.
        .onScrollWheel([state](Point moved) {
            if (moved.y < 0 && state->autoFollow.peek()) state->autoFollow = false;
        })
        .onChange<std::int64_t>(f.revision,
                                [=] {
                                    if (state->autoFollow.peek()) scrollToBottom(proxy, bottom, true, alive);
                                })
        .onChange<std::size_t>(f.messageCount,
                               [=] {
                                   state->autoFollow = true;
                                   scrollToBottom(proxy, bottom, true, alive);
                               })
        .onChange<std::optional<UUID>>(f.activeID,
                                       [=] {
                                           state->autoFollow = true;
                                           state->isNearBottom = true;
                                           scrollToBottom(proxy, bottom, false, alive);
                                       })
        .onChange<bool>(f.streaming, [=](const bool&, const bool& now) {
            if (now) return;
            if (state->autoFollow.peek()) scrollToBottom(proxy, bottom, true, alive);
            // Once the reply's last look is laid out and painted, what its growth
            // left behind goes back.
            platform::postToMain([] { releaseUnusedMemory(); });
        });
}

View jumpToLatest(const ScrollProxy& proxy, const std::string& bottom, bool haptics, ResolvedLanguage lang,
                  ConversationView::State* state) {
    const std::shared_ptr<int> alive = state->alive;
    const double size = ConversationView::jumpButtonSize;
    return Button(Theme::surfaceWithHairline(Image(Symbol{"arrow.down"})
                      .font(Font::system(15, Weight::semibold))
                      .foregroundStyle(Hierarchy::primary)
                      .frame(size, size), Circle(), {.fill = Theme::elevatedSurface})
                      .shadow(Color::black.opacity(0.12), 10, 0, 4),
                  [=] {
                      state->autoFollow = true;
                      if (haptics) platform::impactHaptic(platform::ImpactStyle::light);
                      scrollToBottom(proxy, bottom, true, alive);
                  })
        .buttonStyle(TalvoPressStyle{.scale = 0.92})
        .accessibilityLabel(tr(lang, "Jump to latest message", "الانتقال إلى آخر رسالة"))
        .padding(Edges::trailing, 18)
        .padding(Edges::bottom, 12)
        .transition(Transition::fade().combined(Transition::scaled(0.8)));
}

}  // namespace

View ConversationView::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    const bool haptics = settings.hapticsEnabled();
    const Conversation* active = chat.activeConversation();
    const bool streaming = chat.isStreaming();
    const MessageRow::Transcript transcript{streaming, active ? active->modelID : std::optional<std::string>()};
    if (!s.rows) s.rows = std::make_shared<ConversationRows>();
    // (Both sides name a vector, or the choice would be a copy of every message.)
    static const std::vector<ChatMessage> noMessages;
    const std::vector<ChatMessage>& messages = active ? active->messages.list() : noMessages;
    // Shared by the closures below.
    const auto messageRows = s.rows->update(messages, streaming, transcript);
    const FollowFacts follow{messageRows->size(), chat.scrollRevision(), chat.activeConversationID(), streaming};
    const bool near = s.isNearBottom();
    const bool following = s.autoFollow();
    const bool showsJump = !near && !following;
    const std::string bottom = bottomID;
    const std::string space = scrollSpace;
    State* state = &s;

    return GeometryReader([=](const GeometryProxy& geometry) {
        state->visibleHeight = geometry.size.height;
        return ScrollViewReader([=](const ScrollProxy& proxy) {
            const View column = messageColumn(*messageRows, bottomMarker(bottom, space, state), space, state);
            const View jump = showsJump ? jumpToLatest(proxy, bottom, haptics, lang, state) : View();
            return followingList(column, follow, proxy, bottom, space, state).overlay(jump, Alignment::bottomTrailing);
        });
    });
}

}  // namespace talvo
