/*
 * Draws one studio message, as the user's bubble or as the assistant's column, chosen by the
 * message's role. The row keeps no text of its own: each drawing is built from message, and State
 * holds just the copy confirmation, the open work log and the timers that end the confirmation.
 * The message's status steers the assistant's column, from a typing indicator through arriving
 * text to a finished reply with actions, or an error with a retry. A copy starts a timer task that
 * outlasts the tap, so the timer checks a liveness token in State before it writes there.
 */
#include "TalvoChat/studio/studio_message_row.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/foundation/typing_indicator.h"
#include "TalvoChat/studio/studio_attachment_image.h"
#include "platform/async/clock.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/link.h"
#include "platform/ui/progress.h"
#include "platform/ui/system_sheets.h"

namespace talvo {

using namespace ui;

namespace {

void lightImpact() { platform::impactHaptic(platform::ImpactStyle::light); }

constexpr double pictureSide = 92;

// copied points into the row's State, which may be destroyed while the task sleeps. life watches
// State::alive: if it can still be locked, the State and the field are there to write to;
// otherwise the pointer is left alone.
platform::Task<void> resetCopied(platform::Field<bool>* copied, std::weak_ptr<int> life) {
    try {
        // The same 1.4 seconds as copiedSeconds; the two have to be changed together.
        co_await platform::sleep(std::chrono::milliseconds(1400));
    } catch (const platform::Cancelled&) {
    }
    // Cleared whether the sleep ended or was cancelled, unless the row is gone.
    if (life.lock()) copied->set(false);
}

// The user's bubble: rounded everywhere but the corner nearest the trailing edge's bottom.
Shape bubbleShape() {
    return UnevenRoundedRectangle(CornerRadii{.topLeading = 20, .bottomLeading = 20, .bottomTrailing = 6, .topTrailing = 20},
                                  RoundedCornerStyle::continuous);
}

}  // namespace

// Scans line by line and remembers the latest line with a character in it. For "a\nbc\n\n" it
// keeps "a", then "bc", passes over the empty line and returns "bc", so a trailing newline does
// not blank the progress text.
std::string StudioMessageRow::progressLine(const std::string& reasoning) {
    std::string last;
    std::size_t start = 0;
    // The <= also admits start equal to the size, where find gives npos and min turns it into the
    // size. start then moves one past the end and the loop stops, also for an empty string.
    while (start <= reasoning.size()) {
        const std::size_t end = std::min(reasoning.find('\n', start), reasoning.size());
        if (end > start) last = reasoning.substr(start, end - start);
        start = end + 1;
    }
    return last;
}

std::string StudioMessageRow::authorName(const StudioChatMessage& message, ResolvedLanguage lang) {
    if (message.member && message.member->name) return *message.member->name;
    return tr(lang, "Studio", "الاستوديو");
}

void StudioMessageRow::copy(const std::string& text, State& s) {
    platform::setPasteboardString(text);
    lightImpact();
    s.copied = true;
    // Timers that have ended are dropped before the new one is added, so repeated copying does not
    // make the list grow without end.
    std::erase_if(s.resets, [](const auto& t) { return t->done(); });
    // The reset only touches the state while the row is still there.
    s.resets.push_back(std::make_shared<platform::Task<void>>(resetCopied(&s.copied, std::weak_ptr<int>(s.alive))));
}

View StudioMessageRow::body(Context& c, State& s) const {
    if (isUserMessage(message)) return userMessage();
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return assistantMessage(c, lang, s);
}

// ---- the user's message

View StudioMessageRow::userMessage() const {
    std::vector<View> column;
    if (!message.images.empty()) column.push_back(pictureStrip());
    column.push_back(Text(message.content)
                         .font(Font::system(16))
                         .lineSpacing(3)
                         .textSelection(TextSelection::enabled)
                         .padding(Edges::horizontal, 14)
                         .padding(Edges::vertical, 10)
                         .background(Theme::bubbleSurface, bubbleShape())
                         .accessibilityIdentifier("studioRow.bubble"));
    return HStack(VAlign::bottom, 8, {
        Spacer(40),
        VStack(HAlign::trailing, 6, std::move(column)).frame({.maxWidth = Infinity, .alignment = Alignment::trailing}),
    });
}

// Called with at least one picture; with none the width below would come out as -6.
View StudioMessageRow::pictureStrip() const {
    std::vector<View> pictures;
    for (const StudioImageRef& ref : message.images)
        pictures.push_back(View(StudioAttachmentImage{ref})
                               .frame(pictureSide, pictureSide)
                               .clipped()
                               .clipShape(Theme::rounded(15))
                               .id(Id(ref.url)));
    // No wider than the pictures, so that the column puts them at its trailing side.
    const double width = double(pictures.size()) * (pictureSide + 6) - 6;
    // Each picture adds its side and a gap of 6, less the one gap after the last: three pictures
    // give 3 * 98 - 6 = 288 points. With more pictures than fit, the strip scrolls.
    return ScrollView(Axes::horizontal, HStack(VAlign::center, 6, std::move(pictures)))
        .scrollIndicators(Visibility::hidden)
        .frame({.maxWidth = width})
        .accessibilityIdentifier("studioRow.pictures");
}

// ---- the assistant's message

View StudioMessageRow::assistantMessage(Context& c, ResolvedLanguage lang, State& s) const {
    std::vector<View> column{nameLine(lang), reply(c, lang)};
    if (!message.reasoning.empty()) column.push_back(workLog(lang, s));
    // Copy and share wait for a finished reply with text, so they are not offered for partial or
    // empty content.
    if (message.status.isDone() && !message.content.empty()) column.push_back(actions(lang, s));
    return VStack(HAlign::leading, 8, std::move(column)).frame({.maxWidth = Infinity, .alignment = Alignment::leading});
}

View StudioMessageRow::nameLine(ResolvedLanguage lang) const {
    std::vector<View> line{
        Image(Symbol{"sparkles"}).font(Font::system(10, Weight::semibold)).foregroundStyle(Theme::accent),
        Text(authorName(message, lang)).font(Font::system(10.5, Weight::semibold)).foregroundStyle(Theme::accent),
    };
    // An empty role is treated like a missing one, to avoid a blank text and its spacing at the
    // end of the line.
    if (message.member && message.member->role && !message.member->role->empty())
        line.push_back(Text(*message.member->role).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary));
    return HStack(VAlign::center, 6, std::move(line));
}

// Picks by status: the typing indicator while a stream has brought no text, then the Markdown
// view, which is told whether more is to come, and for a failure the banner. Text that arrived
// before a failure is not shown.
View StudioMessageRow::reply(Context& c, ResolvedLanguage lang) const {
    const StudioChatMessage::Status& status = message.status;
    if (status.isStreaming() && message.content.empty()) return View(TypingIndicator{});
    if (!status.isFailed())
        return View(MarkdownMessageView{message.content, status.isStreaming()}).textSelection(TextSelection::enabled);

    std::vector<View> failed{View(TalvoErrorBanner{status.failureText, {}})};
    // The store is read only here, so that other rows do not follow its sending state.
    if (isLast) {
        StudioStore* studio = &c.env<StudioStore>();
        // isLast is already true here, so the answer hangs on the two store flags. The button is
        // hidden, not greyed out, while a reply is being sent or a run is followed.
        if (offersRetry(isLast, studio->isSending(), studio->isFollowingRun()))
            failed.push_back(Button(HStack(VAlign::center, 5, {
                                        Image(Symbol{"arrow.clockwise"}),
                                        Text(tr(lang, "Try again", "إعادة المحاولة")),
                                    })
                                        .font(Font::system(11.5, Weight::semibold))
                                        .foregroundStyle(Theme::accent)
                                        .padding(Edges::horizontal, 11)
                                        .frame({.height = 32})
                                        .background(Theme::accent.opacity(0.1), Capsule(RoundedCornerStyle::continuous)),
                                    [studio] {
                                        lightImpact();
                                        studio->regenerate();
                                    })
                                 .buttonStyle(ButtonStyle::plain())
                                 .accessibilityIdentifier("studioRow.retry"));
    }
    return VStack(HAlign::leading, 8, std::move(failed));
}

// While the reply streams, the newest line of reasoning shows above the log, whether that is open
// or closed; the log's text is the full reasoning. Once streaming ends, only the log remains.
View StudioMessageRow::workLog(ResolvedLanguage lang, State& s) const {
    std::vector<View> parts;
    if (message.status.isStreaming()) {
        const std::string line = progressLine(message.reasoning);
        if (!line.empty())
            parts.push_back(HStack(VAlign::center, 6, {
                                       ProgressView().controlSize(ControlSize::mini),
                                       Text(line)
                                           .font(Font::system(10.5, Weight::regular, Design::monospaced))
                                           .foregroundStyle(Hierarchy::secondary)
                                           .lineLimit(1),
                                   })
                                .padding(Edges::top, 1)
                                .accessibilityIdentifier("studioRow.progress"));
    }
    // Whether the log is open is kept in State, so a redraw with new reasoning does not fold it
    // shut.
    parts.push_back(DisclosureGroup(HStack(VAlign::center, 5, {
                                        Image(Symbol{"list.bullet"}),
                                        Text(tr(lang, "Work log", "خطوات العمل")),
                                    })
                                        .font(Font::system(10.5, Weight::semibold))
                                        .foregroundStyle(Hierarchy::secondary),
                                    Binding<bool>::of(s.workLogOpen),
                                    Text(message.reasoning)
                                        .font(Font::system(11.5))
                                        .foregroundStyle(Hierarchy::secondary)
                                        .lineSpacing(3)
                                        .textSelection(TextSelection::enabled)
                                        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                                        .padding(Edges::top, 4))
                        .tint(Color::secondary)
                        .accessibilityIdentifier("studioRow.workLog"));
    return VStack(HAlign::leading, 6, std::move(parts));
}

View StudioMessageRow::actions(ResolvedLanguage lang, State& s) const {
    // Read while drawing, so that the checkmark goes back to the copy symbol when the timer clears
    // the flag.
    const bool copied = s.copied();
    const std::string text = message.content;
    State* state = &s;
    return HStack(VAlign::center, 16, {
               Button(Image(Symbol{copied ? "checkmark" : "doc.on.doc"}), [text, state] { copy(text, *state); })
                   .buttonStyle(ButtonStyle::plain())
                   .accessibilityLabel(tr(lang, "Copy", "نسخ"))
                   .accessibilityIdentifier("studioRow.copy"),
               ShareLink(Image(Symbol{"square.and.arrow.up"}), ShareItem{.text = text})
                   .accessibilityLabel(tr(lang, "Share", "مشاركة"))
                   .accessibilityIdentifier("studioRow.share"),
               Spacer(),
           })
        .font(Font::system(13, Weight::medium))
        // A colour, not the hierarchy: buttons draw a hierarchical style in the tint.
        .foregroundStyle(Color::secondary)
        .padding(Edges::top, 1);
}

}  // namespace talvo
