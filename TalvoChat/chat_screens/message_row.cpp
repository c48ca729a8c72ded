/*
 * Draws one turn of the chat, from the thumbnails or reply down to the time at its foot. The row's
 * body resolves the language, the haptics setting and the time text, then hands them to the user's
 * half or the assistant's half, which build a column and leave out parts with nothing to show.
 * Button actions run after the views are built, so they hold pointers to the row state, settings
 * or store. They answer through that state: a flag for the copy confirmation, one for the share
 * sheet, and the picture to preview. Delayed resets check a life token before touching it.
 */
#include "TalvoChat/chat_screens/message_row.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/image_preview.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/icu_support.h"
#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/foundation/typing_indicator.h"
#include "platform/async/clock.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/bidi.h"
#include "platform/ui/binding.h"
#include "platform/ui/menu.h"
#include "platform/ui/presentation.h"
#include "platform/ui/system_sheets.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <unordered_map>

namespace talvo {

using namespace ui;

// The statics below serve every row and have no lock, so calls must not overlap on different
// threads. An empty string comes back when ICU can make no formatter.
std::string messageTimeText(const Date& date) {
    // Making a formatter costs many times what formatting does, and every evaluation of a
    // row asks: one is kept for the device locale and time zone, made again when they change.
    // Formatting costs many times what the checks do, and a streamed piece evaluates its row
    // again: the texts made with this formatter are kept by time.
    static std::string formatLocale;
    // The ID of the zone the formatter was made in. A zone change can leave the locale name as it
    // was, so both are compared.
    static icu::UnicodeString formatZone;
    static std::unique_ptr<icu::DateFormat> format;
    // Keyed by the exact time in seconds, so two messages a fraction of a second apart have
    // separate entries even when their texts are equal.
    static std::unordered_map<double, std::string> made;
    const icu::Locale locale = icu_support::deviceLocale();
    icu::UnicodeString zone;
    // createDefault() hands over ownership, so the temporary unique_ptr frees the zone once getID
    // has copied its ID.
    std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault())->getID(zone);
    // A null formatter also leads here, so after a failed creation the next call tries again.
    if (!format || formatLocale != locale.getName() || formatZone != zone) {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        formatLocale = locale.getName();
        formatZone = zone;
        made.clear();
    }
    if (!format) return {};
    const double at = date.unixTime();
    if (const auto it = made.find(at); it != made.end()) return it->second;
    icu::UnicodeString out;
    // ICU counts in milliseconds, so 1000.5 seconds is passed as 1000500.
    format->format(UDate(at * 1000.0), out);
    // Bounds the map: with 4096 texts kept, a new time empties it and becomes its first entry. The
    // text is returned by value, so callers keep theirs through a clear.
    if (made.size() >= 4096) made.clear();
    return made.emplace(at, icu_support::toUTF8(out)).first->second;
}

bool decodesAsImage(std::string_view data) {
    if (data.empty()) return false;
    // fromRawData shares the caller's bytes without copying them. That holds because the array,
    // buffer and reader all end with this call, while the caller's data is still there.
    QByteArray bytes = QByteArray::fromRawData(data.data(), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Reading the header is enough to know whether the codecs take it; the full
    // decode happens where the image is drawn.
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

namespace {

void lightImpact(bool haptics) {
    if (haptics) platform::impactHaptic(platform::ImpactStyle::light);
}

// The flag is a raw pointer into the row state, and life watches that state's alive token. The
// token is declared after the resets list, so it is destroyed first: a reset that resumes while
// the list is torn down finds it expired and leaves the flag alone.
platform::Task<void> resetCopied(platform::Field<bool>* copied, std::weak_ptr<int> life) {
    try {
        // The same length as copiedSeconds in the class, written out here, so a change to one
        // needs the other.
        co_await platform::sleep(std::chrono::milliseconds(1500));
    } catch (const platform::Cancelled&) {
    }
    // Cleared whether the sleep ended or was cancelled, unless the row is gone.
    if (life.lock()) withAnimation(Animation::easeIn(0.2), [&] { copied->set(false); });
}

// The time under a turn.
View sendTime(const std::string& time) {
    return Text(time).font(Font::system(10, Weight::medium, Design::rounded)).foregroundStyle(Hierarchy::tertiary);
}

}  // namespace

// The card does not know which reply it stands for: whoever builds it binds that into the retry
// action. The streaming state is read from the store in the environment.
View ErrorMessageCard::body(Context& c) const {
    const auto& settings = c.env<AppSettings>();
    const auto& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    const Shape box = RoundedRectangle(16, RoundedCornerStyle::continuous);
    const View retryLabel = HStack(VAlign::center, 5, {Image(Symbol{"arrow.clockwise"}), Text(tr(lang, "Try again", "إعادة المحاولة"))})
                                .font(Font::system(13, Weight::semibold))
                                .foregroundStyle(Theme::danger)
                                .padding(Edges::horizontal, 12)
                                .frame({.height = 32})
                                .background(Theme::danger.opacity(0.1), Capsule(RoundedCornerStyle::continuous));
    return VStack(HAlign::leading, 11,
                  {
                      HStack(VAlign::top, 10,
                             {
                                 Image(Symbol{"exclamationmark.triangle.fill"})
                                     .font(Font::system(15))
                                     .foregroundStyle(Theme::danger)
                                     .padding(Edges::top, 1),
                                 Text(message).font(Font::system(14.5)).foregroundStyle(Hierarchy::primary).fixedSize(false, true),
                             }),
                      Button(retryLabel, retry)
                          .buttonStyle(TalvoPressStyle{})
                          .disabled(chat.isStreaming())
                          .accessibilityIdentifier("error.retry"),
                  })
        .padding(14)
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .background(Theme::danger.opacity(0.06), box)
        .overlay(box.stroke(Theme::danger.opacity(0.2), 0.8));
}

// Each copy starts its own reset and earlier ones keep running. Copies at 0 s and 1 s share the
// first reset at 1.5 s; the second, at 2.5 s, sets a flag that is already false.
void MessageRow::copy(const std::string& text, bool haptics, State& s) {
    platform::setPasteboardString(text);
    lightImpact(haptics);
    withAnimation(Animation::easeOut(0.15), [&] { s.copied = true; });
    // Finished resets are dropped here, on the next copy, so the list does not grow with every
    // tap. Unfinished ones stay, because the list holds them.
    std::erase_if(s.resets, [](const auto& t) { return t->done(); });
    // The reset only touches the state while the row is still there.
    s.resets.push_back(std::make_shared<platform::Task<void>>(resetCopied(&s.copied, std::weak_ptr<int>(s.alive))));
}

// ---- the user's turn ----

// The pictures of a user message, each opening the full-screen preview; those that do not
// decode are left out.
std::optional<View> MessageRow::imageThumbnails(ResolvedLanguage lang, bool haptics, State& s) const {
    std::vector<View> thumbs;
    const Shape thumbShape = Theme::rounded(14);
    // The actions run after this call returns, so they hold the state by pointer, and it has to
    // outlive the buttons.
    State* state = &s;
    for (const ImageAttachment& a : shown().images) {
        if (!decodesAsImage(a.data.bytes())) continue;
        const View thumb = Image(ImageBytes{a.data.shared()}, {.resizable = true, .contentMode = ContentMode::fill})
                               .frame(70, 70)
                               .clipShape(thumbShape)
                               .overlay(thumbShape.stroke(Color::white.opacity(0.14), 0.6));
        // The attachment is captured by value, because the loop variable refers into the message
        // and the tap comes later.
        thumbs.push_back(Button(thumb,
                                [state, a, haptics] {
                                    lightImpact(haptics);
                                    // Setting this field is what opens the preview, through the
                                    // cover that body() binds to it.
                                    state->previewImage = std::optional<ImageAttachment>(a);
                                })
                             .buttonStyle(TalvoPressStyle{.scale = 0.95})
                             .accessibilityLabel(tr(lang, "View image", "عرض الصورة"))
                             .id(Id(a.id.uuidString())));
    }
    // No value, rather than an empty stack, so that userTurn adds no blank entry to its spaced
    // column.
    if (thumbs.empty()) return std::nullopt;
    return HStack(VAlign::center, 6, std::move(thumbs));
}

View MessageRow::userBubble(ResolvedLanguage lang) const {
    // Three corners are 21 and the bottom trailing one is 7, on the side where the user's turns
    // sit.
    const Shape bubble = UnevenRoundedRectangle({.topLeading = 21, .bottomLeading = 21, .bottomTrailing = 7, .topTrailing = 21},
                                                RoundedCornerStyle::continuous);
    return Text(shown().text)
        .font(Font::system(16.5))
        .lineSpacing(3)
        .foregroundStyle(Hierarchy::primary)
        .multilineTextAlignment(lang == ResolvedLanguage::arabic ? TextAlignment::trailing : TextAlignment::leading)
        .textSelection(TextSelection::enabled)
        .padding(Edges::horizontal, 15)
        .padding(Edges::vertical, 11)
        .background(View(bubble.fill(LinearGradient{Gradient({Theme::bubbleSurface, Theme::bubbleSurface.opacity(0.88)}),
                                                    UnitPoint::top, UnitPoint::bottom})))
        .overlay(bubble.stroke(Color::primary.opacity(0.05), 0.8))
        .accessibilityIdentifier("message.bubble");
}

// Thumbnails, bubble and time on the trailing side; the bubble's menu copies the text.
View MessageRow::userTurn(AppSettings& settings, ResolvedLanguage lang, bool haptics, const std::string& time, State& s) const {
    std::vector<View> column;
    if (auto thumbnails = imageThumbnails(lang, haptics, s)) column.push_back(std::move(*thumbnails));
    // A message of pictures alone gets no bubble, just its thumbnails and the time.
    if (!shown().text.empty()) column.push_back(userBubble(lang));
    column.push_back(
        sendTime(time).padding(Edges::horizontal, 4).accessibilityLabel(tr(lang, "Sent at ", "أرسلت في ") + time));
    const std::string text = shown().text;
    State* state = &s;
    // The menu item reads the haptics setting through this pointer when Copy is chosen, while the
    // thumbnails use the value read at evaluation.
    AppSettings* holder = &settings;
    return HStack(VAlign::bottom, 10,
                  {
                      Spacer(46),
                      VStack(HAlign::trailing, 7, std::move(column))
                          .frame({.maxWidth = Infinity, .alignment = Alignment::trailing})
                          .contextMenu({MenuItem::button(tr(lang, "Copy", "نسخ"),
                                                         [text, state, holder] { copy(text, holder->hapticsEnabled.peek(), *state); },
                                                         "doc.on.doc")}),
                  })
        .frame({.maxWidth = Infinity, .alignment = Alignment::trailing});
}

// ---- the assistant's turn ----

// The error card of a failed reply, the typing indicator before the first text, or the
// reply as markdown.
View MessageRow::reply(ChatStore& chat, const std::shared_ptr<const std::string>& text) const {
    // The error is tested first, so a reply that failed after some text had arrived shows the card
    // in place of that text.
    if (shown().error) {
        // Copied out so that the retry action depends on the ID and the store, not on this row,
        // which may be gone by the time of the tap.
        const UUID id = shown().id;
        ChatStore* store = &chat;
        return View(ErrorMessageCard{*shown().error, [store, id] { store->retry(id); }});
    }
    if (shown().text.empty() && isStreaming) return View(TypingIndicator{}).padding(Edges::vertical, 4);
    return View(MarkdownMessageView{.isStreaming = isStreaming && !shown().text.empty(), .sharedText = text})
        .textSelection(TextSelection::enabled);
}

// Copy, retry and share, then the model's name and the time.
View MessageRow::actionRow(AppSettings& settings, ChatStore& chat, ResolvedLanguage lang, bool haptics, const std::string& time,
                           const std::shared_ptr<const std::string>& text, State& s) const {
    const bool copied = s.copied();
    // The store is asked only when no transcript is given; reading it regardless would tie the row
    // to every change of the chat's streaming state.
    const bool streaming = transcript ? transcript->replyStreaming : chat.isStreaming();
    const UUID id = shown().id;
    ChatStore* store = &chat;
    State* state = &s;
    auto icon = [](const std::string& symbol) { return Image(Symbol{symbol}).font(Font::system(14.5, Weight::medium)).frame(26, 26); };
    // The copy icon's animations repeat the timings used where the flag changes: 0.15 s easing out
    // when copy() sets it, 0.2 s easing in when resetCopied() clears it.
    std::vector<View> actions = {
        Button(icon(copied ? "checkmark" : "doc.on.doc")
                   .foregroundStyle(copied ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary))
                   .background(copied ? Theme::accent.opacity(0.1) : Color::clear, Circle())
                   .animation(copied ? Animation::easeOut(0.15) : Animation::easeIn(0.2), copied),
               [text, state, haptics] { copy(*text, haptics, *state); })
            .buttonStyle(ButtonStyle::plain())
            .accessibilityLabel(tr(lang, "Copy response", "نسخ الرد")),
        Button(icon("arrow.clockwise").foregroundStyle(Hierarchy::secondary),
               [store, id, haptics] {
                   lightImpact(haptics);
                   store->retry(id);
               })
            .buttonStyle(ButtonStyle::plain())
            .disabled(streaming)
            .opacity(streaming ? 0.45 : 1)
            .accessibilityLabel(tr(lang, "Retry", "إعادة المحاولة")),
        Button(icon("square.and.arrow.up").foregroundStyle(Hierarchy::secondary), [state] { state->sharing = true; })
            .buttonStyle(ButtonStyle::plain())
            .accessibilityLabel(tr(lang, "Share", "مشاركة"))
            .shareSheet(Binding<bool>::of(s.sharing), ShareItem{.text = *text}),
        Spacer(),
    };
    // The message's own model wins, so a reply keeps its label after the conversation moves to
    // another model.
    std::optional<std::string> modelID = shown().modelID;
    if (!modelID && transcript) {
        // This may still be empty. The store is not tried then, and the row shows the time without
        // a name.
        modelID = transcript->conversationModelID;
    } else if (!modelID) {
        if (const Conversation* active = chat.activeConversation()) modelID = active->modelID;
    }
    if (modelID) {
        actions.push_back(
            Text(ui::outsideText(settings.modelName(*modelID))).font(Font::system(10, Weight::medium)).foregroundStyle(Hierarchy::secondary).lineLimit(1));
        // Added together with the name, so the dot never stands alone before the time.
        actions.push_back(Text("·").font(Font::system(10, Weight::bold)).foregroundStyle(Hierarchy::tertiary));
    }
    actions.push_back(sendTime(time).accessibilityLabel(tr(lang, "Sent at ", "أُرسل في ") + time));
    return HStack(VAlign::center, 18, std::move(actions)).padding(Edges::top, 1);
}

// With a shared message, the text pointer aliases its text field and keeps the whole message
// alive, so nothing is copied. Without one, the text is copied once into its own shared string.
View MessageRow::assistantTurn(AppSettings& settings, ChatStore& chat, ResolvedLanguage lang, bool haptics,
                               const std::string& time, State& s) const {
    // One copy of the reply for the markdown view and the copy button, however often either
    // is evaluated or copied.
    const auto text = shared ? std::shared_ptr<const std::string>(shared, &shared->text)
                             : std::make_shared<const std::string>(message.text);
    std::vector<View> stack{reply(chat, text)};
    // A failed reply has its retry button on the card, and an empty one has nothing to copy or
    // share. A reply still streaming gets the row as soon as it has text.
    if (!shown().error && !shown().text.empty()) stack.push_back(actionRow(settings, chat, lang, haptics, time, text, s));
    return VStack(HAlign::leading, 10, std::move(stack)).frame({.maxWidth = Infinity, .alignment = Alignment::leading});
}

View MessageRow::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    const bool haptics = settings.hapticsEnabled();
    const std::string time = messageTimeText(shown().createdAt);
    // Any role other than user is drawn as the assistant's.
    const View turn = shown().role == ChatMessage::Role::user ? userTurn(settings, lang, haptics, time, s)
                                                              : assistantTurn(settings, chat, lang, haptics, time, s);
    // The cover hangs on the whole turn, so one presentation serves all the thumbnails, and it
    // shows whichever attachment was stored last.
    return Group({turn}).fullScreenCover(Binding<std::optional<ImageAttachment>>::of(s.previewImage),
                                         [](const ImageAttachment& a) { return View(ImagePreviewView{a}); });
}

}  // namespace talvo
