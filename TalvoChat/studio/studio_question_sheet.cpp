/*
 * Puts one assistant question on screen and turns the user's reply into a single text for
 * onAnswer. There are three ways to that text: tapping an option, ticking several and sending
 * them, or typing. For each, a static function works out the text, or returns nothing if there is
 * none to send, and a method checks busy, gives haptic feedback and calls onAnswer. Ticks are kept
 * as option keys in State, with the rule that a "none of these" option does not stay ticked beside
 * others. Ticks and typed text are cleared when the question's id changes, not on sending.
 */
#include "TalvoChat/studio/studio_question_sheet.h"

#include <array>
#include <string_view>

#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/system/haptics.h"

namespace talvo {

using namespace ui;

namespace {

// Leading words that mean "none of these". The Arabic forms are compared as written: the
// spellings with and without hamza are both listed, nothing is normalised.
constexpr std::array<std::string_view, 5> arabicNonePrefixes{"بدون", "ما أحتاج", "ما احتاج", "لا أحتاج", "لا احتاج"};
// Matched against lower-cased text, so entries here have to be in lower case. They match as bare
// prefixes, without a word boundary.
constexpr std::array<std::string_view, 3> latinNonePrefixes{"none", "no need", "without"};

// Returns a reference in either case: into the question, which must outlive its use, or to one
// static empty list, so callers can loop without testing for missing options.
const std::vector<StudioOption>& optionsOf(const StudioAssistantQuestion& question) {
    static const std::vector<StudioOption> none;
    return question.options ? *question.options : none;
}

void lightImpact() { platform::impactHaptic(platform::ImpactStyle::light); }

// The rounded panel every choice sits on.
Shape choiceShape() { return RoundedRectangle(14, RoundedCornerStyle::continuous); }

}  // namespace

// A question marked multiple that has fewer than two options is treated as single choice, so a
// lone option is answered with one tap.
bool StudioQuestionSheet::isMultipleChoice(const StudioAssistantQuestion& question) {
    return question.multiple.value_or(false) && optionsOf(question).size() >= 2;
}

// A label wins whenever it is present, even an empty one; value is used only without a label.
std::string StudioQuestionSheet::shownText(const StudioOption& option) {
    if (option.label) return *option.label;
    return option.value.value_or("");
}

// The Arabic prefixes are tried on the trimmed text as it stands, the Latin ones after
// lower-casing: " No need for it" becomes "no need for it" and matches "no need".
bool StudioQuestionSheet::meansNone(const StudioOption& option) {
    const std::string text = trimmed(shownText(option));
    for (std::string_view prefix : arabicNonePrefixes)
        if (startsWith(text, prefix)) return true;
    const std::string lower = lowercased(text);
    for (std::string_view prefix : latinNonePrefixes)
        if (startsWith(lower, prefix)) return true;
    return false;
}

// Keeps the rule that a "none" option excludes the others. With Menu, Cart and None on offer and
// Menu and Cart ticked, toggling None leaves just None; toggling Cart then removes None and leaves
// Cart. Options are told apart by key alone, so two with the same key would tick together.
void StudioQuestionSheet::toggle(const StudioAssistantQuestion& question, std::set<std::string>& picked,
                                 const StudioOption& option) {
    const std::string key = option.key();
    // erase reports how many keys it removed, so an option that was ticked is unticked here, a
    // "none" option included, and nothing else changes.
    if (picked.erase(key) > 0) return;
    if (meansNone(option)) {
        picked = {key};
        return;
    }
    for (const StudioOption& other : optionsOf(question))
        if (meansNone(other)) picked.erase(other.key());
    picked.insert(key);
}

// Gives the text the user saw, trimmed, and not the option's key. Blank text gives nothing, and
// the tap then has no effect.
std::optional<std::string> StudioQuestionSheet::pickAnswer(const StudioOption& option) {
    std::string text = trimmed(shownText(option));
    if (text.empty()) return std::nullopt;
    return text;
}

// Follows the order of the question's options, not the sorted order of the set: with Menu, Cart
// and Login on offer and Login and Menu ticked, the answer lists Menu first, then Login.
std::optional<std::string> StudioQuestionSheet::choicesAnswer(const StudioAssistantQuestion& question,
                                                              const std::set<std::string>& picked) {
    if (picked.empty()) return std::nullopt;
    std::optional<std::string> joined;
    for (const StudioOption& option : optionsOf(question)) {
        if (!picked.contains(option.key())) continue;
        // The Arabic comma joins the choices in both languages.
        joined = joined ? *joined + "، " + shownText(option) : shownText(option);
    }
    // Still without a value when no ticked key belongs to this question, so leftover keys alone
    // send nothing.
    return joined;
}

std::optional<std::string> StudioQuestionSheet::typedAnswer(const std::string& text) {
    std::string answer = trimmed(text);
    if (answer.empty()) return std::nullopt;
    return answer;
}

// Run from body when the question's id changes. Without it the ticks and the text meant for one
// question would still be there under the next.
void StudioQuestionSheet::resetInput(State& s) {
    s.text = std::string();
    s.picked = std::set<std::string>();
    s.focused.set(false);
}

void StudioQuestionSheet::pick(const StudioOption& option) const {
    if (busy) return;
    if (const auto answer = pickAnswer(option)) {
        lightImpact();
        onAnswer(*answer);
    }
}

void StudioQuestionSheet::sendChoices(State& s) const {
    if (busy) return;
    if (const auto answer = choicesAnswer(question, s.picked.peek())) {
        lightImpact();
        onAnswer(*answer);
    }
}

// Reached from the send button and from the keyboard's submit. Submit does not go through the
// button's disabled state, so the checks for busy and for blank text are needed here.
void StudioQuestionSheet::sendTyped(State& s) const {
    if (busy) return;
    if (const auto answer = typedAnswer(s.text.peek())) {
        s.focused.set(false);
        lightImpact();
        onAnswer(*answer);
    }
}

View StudioQuestionSheet::body(Context&, State& s) const {
    const ResolvedLanguage lang = strings.language;
    // Worked out once and handed down, so the header, the rows and the prompt over the text field
    // speak of the same mode.
    const bool multiple = isMultipleChoice(question);
    State* state = &s;
    // The header sits outside the scroll view, so the close button stays in reach however long the
    // question is.
    return VStack(HAlign::leading, 0, {
               header(lang, multiple),
               ScrollView(Axes::vertical, VStack(HAlign::leading, 16, {
                                              questionText(lang),
                                              choices(lang, multiple, s),
                                              freeAnswer(lang, multiple, s),
                                              skipButton(lang),
                                          })
                                              .padding(EdgeInsets{8, 20, 28, 20})
                                              .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
                   .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively),
           })
        .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top})
        .background(Fill(Theme::background).ignoresSafeArea())
        .onChange<std::string>(question.id(), [state] { resetInput(*state); });
}

View StudioQuestionSheet::header(ResolvedLanguage lang, bool multiple) const {
    // The close button is not tied to busy, unlike the answer and skip buttons, so the sheet can
    // be closed while busy is set.
    const ui::Action<void()> close = onClose;
    return HStack(VAlign::center, 11, {
               Image(Symbol{"questionmark.bubble.fill"})
                   .font(Font::system(16, Weight::semibold))
                   .foregroundStyle(Theme::accent)
                   .frame(34, 34)
                   .background(Theme::accent.opacity(0.12), Circle()),
               VStack(HAlign::leading, 1, {
                   Text(tr(lang, "A question from Talvo", "سؤال من فريق تالفو"))
                       .font(Font::system(12, Weight::semibold))
                       .foregroundStyle(Hierarchy::secondary),
                   Text(multiple ? tr(lang, "Select all that apply", "اختر كل ما يناسبك")
                                 : tr(lang, "Pick a suggestion or type your answer", "اختر اقتراحًا أو اكتب إجابتك"))
                       .font(Font::system(10.5))
                       .foregroundStyle(Hierarchy::tertiary),
               }),
               Spacer(8),
               Button(Image(Symbol{"xmark"})
                          .font(Font::system(11, Weight::bold))
                          .foregroundStyle(Hierarchy::secondary)
                          .frame(30, 30)
                          .background(Theme::surface, Circle()),
                      [close] { close(); })
                   .buttonStyle(ButtonStyle::plain())
                   .accessibilityLabel(tr(lang, "Close question", "إغلاق السؤال"))
                   .accessibilityIdentifier("question.close"),
           })
        .padding(Edges::horizontal, 20)
        .padding(Edges::vertical, 14);
}

View StudioQuestionSheet::questionText(ResolvedLanguage lang) const {
    return Text(question.question.value_or(tr(lang, "Choose an answer", "اختر إجابة")))
        .font(Font::system(20, Weight::bold, Design::rounded))
        .fixedSize(false, true)
        .accessibilityIdentifier("question.text");
}

// Without options there is just a hint, and the text field below is the way to answer. Otherwise
// the rows are toggles with a send button under them, or buttons that answer at once.
View StudioQuestionSheet::choices(ResolvedLanguage lang, bool multiple, State& s) const {
    const auto& options = optionsOf(question);
    if (options.empty())
        return Text(tr(lang, "Type your answer below.", "اكتب إجابتك في الحقل أدناه."))
            .font(Font::system(13))
            .foregroundStyle(Hierarchy::secondary);
    std::vector<View> rows;
    for (const StudioOption& option : options)
        rows.push_back((multiple ? toggleRow(option, s) : optionButton(option)).id(Id(option.key())));
    if (multiple) rows.push_back(sendChoicesButton(lang, s));
    return VStack(HAlign::leading, 8, std::move(rows));
}

View StudioQuestionSheet::optionButton(const StudioOption& option) const {
    // The action runs later, so it captures a copy of the sheet and the option. pick then sees the
    // busy and onAnswer of the sheet as it was drawn.
    const StudioQuestionSheet sheet = *this;
    return Button(Theme::surfaceWithHairline(HStack(VAlign::center, 10, {
                      Text(shownText(option))
                          .font(Font::system(14, Weight::medium))
                          .multilineTextAlignment(TextAlignment::leading)
                          .fixedSize(false, true),
                      Spacer(8),
                      Image(Symbol{"chevron.left"}).font(Font::system(10, Weight::bold)).foregroundStyle(Hierarchy::tertiary),
                  })
                      .padding(Edges::horizontal, 14)
                      .frame({.maxWidth = Infinity, .minHeight = 48}), choiceShape())
                      .contentShape(choiceShape()),
                  [sheet, option] { sheet.pick(option); })
        .buttonStyle(TalvoPressStyle{.scale = 0.985})
        .disabled(busy)
        .accessibilityIdentifier("question.option." + option.key());
}

View StudioQuestionSheet::toggleRow(const StudioOption& option, State& s) const {
    const bool ticked = s.picked().contains(option.key());
    const StudioAssistantQuestion asked = question;
    platform::Field<std::set<std::string>>* picked = &s.picked;
    View row = Button(Theme::surfaceWithHairline(HStack(VAlign::center, 10, {
                      Image(Symbol{ticked ? "checkmark.square.fill" : "square"})
                          .font(Font::system(17, Weight::semibold))
                          .foregroundStyle(ticked ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary)),
                      Text(shownText(option)).font(Font::system(14, Weight::medium)).multilineTextAlignment(TextAlignment::leading),
                      Spacer(),
                  })
                      .padding(Edges::horizontal, 14)
                      .frame({.maxWidth = Infinity, .minHeight = 48}), choiceShape(),
                          {.fill = ticked ? Theme::accent.opacity(0.09) : Theme::surface,
                           .border = ticked ? Theme::accent.opacity(0.45) : Theme::hairline})
                      .contentShape(choiceShape()),
                  [asked, picked, option] {
                      platform::selectionHaptic();
                      // The change is made on a copy and stored once, so the field does not pass
                      // through states in which a "none" option is gone and the new tick is not
                      // yet there.
                      std::set<std::string> now = picked->peek();
                      toggle(asked, now, option);
                      picked->set(std::move(now));
                  })
        .buttonStyle(ButtonStyle::plain())
        .disabled(busy)
        .accessibilityIdentifier("question.toggle." + option.key());
    // The trait tells screen readers that the row is ticked, which otherwise shows only in the
    // icon and colours.
    return ticked ? row.accessibilityAddTraits(AccessibilityTrait::isSelected) : row;
}

View StudioQuestionSheet::sendChoicesButton(ResolvedLanguage lang, State& s) const {
    // The number of ticked keys drives the label, the colours and whether the button is enabled:
    // at 0 it asks for a choice and is disabled, at 2 it reads "Send my choices (2)".
    const std::size_t count = s.picked().size();
    const bool any = count > 0;
    const std::string n = std::to_string(count);
    const Shape shape = RoundedRectangle(13, RoundedCornerStyle::continuous);
    const StudioQuestionSheet sheet = *this;
    State* state = &s;
    return Button(Text(any ? tr(lang, "Send my choices (" + n + ")", "أرسل اختياراتي (" + n + ")")
                           : tr(lang, "Choose what you need", "اختر ما تحتاجه"))
                      .font(Font::system(13.5, Weight::semibold))
                      .foregroundStyle(any ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary))
                      .frame({.maxWidth = Infinity, .minHeight = 44, .maxHeight = 44})
                      .background(any ? ShapeStyle(Theme::accentGradient()) : ShapeStyle(Theme::surface), shape),
                  [sheet, state] { sheet.sendChoices(*state); })
        .buttonStyle(TalvoPressStyle{.scale = 0.985})
        .disabled(busy || !any)
        .accessibilityIdentifier("question.sendChoices");
}

View StudioQuestionSheet::freeAnswer(ResolvedLanguage lang, bool multiple, State& s) const {
    // Uses the same rule as sendTyped, so a field of blanks leaves the button grey and disabled.
    const bool ready = typedAnswer(s.text()).has_value();
    const Shape field = choiceShape();
    const StudioQuestionSheet sheet = *this;
    State* state = &s;
    return VStack(HAlign::leading, 8, {
        Text(multiple ? tr(lang, "Or describe what you need…", "أو اكتب احتياجك بالتفصيل…")
                      : tr(lang, "Or type your answer here…", "أو اكتب إجابتك هنا…"))
            .font(Font::system(11, Weight::medium))
            .foregroundStyle(Hierarchy::secondary),
        HStack(VAlign::bottom, 8, {
            Theme::surfaceWithHairline(TextField(tr(lang, "Your answer", "إجابتك"), Binding<std::string>::of(s.text), Axis::vertical)
                .lineLimit(1, 4)
                .font(Font::system(15))
                .focused(s.focused)
                .onSubmit([sheet, state] { sheet.sendTyped(*state); })
                .padding(Edges::horizontal, 13)
                .padding(Edges::vertical, 11), field)
                .accessibilityIdentifier("question.answer"),
            Button(Image(Symbol{"arrow.up"})
                       .font(Font::system(14, Weight::bold))
                       .foregroundStyle(ready ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary))
                       .frame(44, 44)
                       .background(ready ? ShapeStyle(Theme::accentGradient()) : ShapeStyle(Theme::surface), Circle()),
                   [sheet, state] { sheet.sendTyped(*state); })
                .buttonStyle(TalvoPressStyle{.scale = 0.95})
                .disabled(busy || !ready)
                .accessibilityLabel(tr(lang, "Send answer", "إرسال الإجابة")),
        }),
    });
}

View StudioQuestionSheet::skipButton(ResolvedLanguage lang) const {
    // Skipping needs only this callback from the sheet. No answer is sent on this path, and ticks
    // and typed text are left as they are.
    const ui::Action<void()> skip = onSkip;
    return Button(Text(tr(lang, "Skip the questions and start building", "تخطي الأسئلة وابدأ البناء"))
                      .font(Font::system(12, Weight::medium))
                      .foregroundStyle(Hierarchy::secondary)
                      .frame({.maxWidth = Infinity, .minHeight = 38, .maxHeight = 38})
                      .contentShape(Rectangle()),
                  [skip] { skip(); })
        .buttonStyle(ButtonStyle::plain())
        .disabled(busy)
        .accessibilityIdentifier("question.skip");
}

}  // namespace talvo
