// Switches, pickers, steppers and disclosure groups, built from the layer's own views.
#include "platform/ui/controls_input.h"

#include <algorithm>
#include <climits>

#include "platform/ui/accessibility.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/menu.h"

namespace talvo::ui {
namespace {

// Carries the picker style through the environment. View::pickerStyle stores one and
// PickerView::body finds it by this type, so both must keep using the same struct.
struct PickerStyleValue {
    PickerStyle style = PickerStyle::automatic;
};

// A button style that leaves its label as it is: rows that act on the whole row.
struct UndimmedStyle {
    // Returns the label with nothing added for the pressed state, so pressing a full-width row
    // does not change how it looks.
    View makeBody(const ButtonConfiguration& c) const { return c.labelView(); }
};

// The tint a control uses: what `.tint` set, or the control's own colour when nothing did.
Color tintOr(const Environment& env, Color own) { return env.tint == Environment{}.tint ? own : env.tint; }

// The fallback handed to tintOr. An environment tint that differs from the default one replaces it
// as the colour of a switch that is on.
const Color kSwitchGreen = Color::dynamic(Color::rgb255(52, 199, 89), Color::rgb255(48, 209, 88));
const Color kSwitchTrack = Color::dynamic(Color::rgb255(120, 120, 128, 0.16), Color::rgb255(120, 120, 128, 0.32));
const Color kSegmentTrack = Color::dynamic(Color::rgb255(118, 118, 128, 0.12), Color::rgb255(118, 118, 128, 0.24));
const Color kSegmentThumb = Color::dynamic(Color::white, Color::rgb255(99, 99, 102));
// Copied from kSegmentTrack, so it has to stay below it: objects at namespace scope in one source
// file are initialised in the order they are defined.
const Color kStepperTrack = kSegmentTrack;

Animation switchAnimation() { return Animation::spring(0.3, 0.8); }

// ---- toggle ----

constexpr double kSwitchWidth = 51, kSwitchHeight = 31, kKnob = 27;

// Holds no state of its own. The body reads the binding, draws the switch for that value and wraps
// the whole row in a button that writes the opposite value back.
struct ToggleView {
    View label;
    Binding<bool> isOn;
    View body(Context& c) const {
        const Environment& env = c.environment();
        const bool on = isOn.get();
        // Offsets mirror in right-to-left, so "on" is the trailing side in both directions.
        const double travel = (kSwitchWidth - kKnob) / 2 - 2;
        // Measured from the centre of the track: (51 - 27) / 2 - 2 = 10, so the knob sits at +10
        // or -10 and stops 2 short of the track's end.
        const double knobX = on ? travel : -travel;
        // The coloured capsule is present in both states and only its opacity changes, so the
        // colour can fade over the grey track while the knob slides. The animation is tied to the
        // on value.
        auto sw = ZStack({
            Capsule().fill(kSwitchTrack),
            Capsule().fill(tintOr(env, kSwitchGreen)).opacity(on ? 1 : 0),
            Circle().fill(Color::white).frame(kKnob, kKnob)
                .shadow(Color::black.opacity(0.15), 3, 0, 2)
                .accessibilityIdentifier("toggle.knob")
                .offset(knobX, 0),
        }).frame(kSwitchWidth, kSwitchHeight).animation(switchAnimation(), AnyValue(on));
        // A local copy lets the button's action hold its own binding instead of pointing into this
        // ToggleView.
        Binding<bool> b = isOn;
        // The content shape covers the full rectangle, so the gap left by the spacer between label
        // and switch responds to a press too.
        auto row = HStack(VAlign::center, 8, {label, Spacer(), sw})
                       .frame({.maxWidth = Infinity, .minHeight = kSwitchHeight})
                       .contentShape(Rectangle());
        // The action reads the binding again when pressed rather than using the captured on, so it
        // flips whatever the value is at that moment.
        return detail::accessibilityControl(Button(row, [b] { b.set(!b.get()); })
                                                .buttonStyle(UndimmedStyle{})
                                                .opacity(env.enabled ? 1 : 0.5),
                                            {.role = AccessibleRole::checkBox, .checked = on});
    }
};

// ---- picker ----

struct PickerView {
    std::string title;
    // An index into choices. A negative value means nothing is selected: no segment, row or menu
    // item is then marked.
    Binding<int> selected;
    // A choice is known only by its position, so reordering this list changes what an already
    // stored index refers to.
    std::vector<PickerChoice> choices;

    static View choiceLabel(const PickerChoice& ch) {
        if (ch.systemImage.empty()) return Text(ch.title);
        return HStack(VAlign::center, 6, {Image(Symbol{ch.systemImage}), Text(ch.title)});
    }

    View segmented(const Environment& env, int current) const {
        // At least 1, so the width division below stays defined when there are no choices.
        const int n = std::max<int>(1, int(choices.size()));
        (void)env;
        // The geometry closure takes copies of the binding and the choices. It calls only the
        // static choiceLabel, so it does not need this PickerView to stay alive.
        Binding<int> sel = selected;
        std::vector<PickerChoice> cs = choices;
        return GeometryReader([=](const GeometryProxy& g) {
            const double inset = 2;
            // Equal shares of the width inside the insets: 304 wide with three choices gives (304
            // - 4) / 3 = 100 each. The lower bound keeps a width under 4 from turning negative.
            const double w = std::max(0.0, (g.size.width - 2 * inset) / n);
            std::vector<View> segments;
            for (int i = 0; i < int(cs.size()); ++i) {
                auto label = choiceLabel(cs[std::size_t(i)])
                                 .font(Font::system(13, i == current ? Weight::semibold : Weight::medium))
                                 .lineLimit(1)
                                 .minimumScaleFactor(0.7)
                                 .padding(Edges::horizontal, 6)
                                 .frame(w, g.size.height)
                                 .contentShape(Rectangle());
                segments.push_back(detail::accessibilityControl(
                    Button(label, [sel, i] { withAnimation(switchAnimation(), [&] { sel.set(i); }); })
                        .buttonStyle(ButtonStyle::plain())
                        .accessibilityLabel(cs[std::size_t(i)].title),
                    {.selected = i == current}));
            }
            // With w = 100 and index 2 the thumb starts at 2 + 2 * 100 = 202. A negative index is
            // placed like index 0, and the thumb is hidden through its opacity instead of being
            // removed.
            const double x = inset + std::max(0, current) * w;
            auto thumb = RoundedRectangle(7, RoundedCornerStyle::continuous)
                             .fill(kSegmentThumb)
                             .shadow(Color::black.opacity(0.12), 4, 0, 2)
                             .frame(w, std::max(0.0, g.size.height - 2 * inset))
                             .accessibilityIdentifier("picker.thumb")
                             .offset(x, inset)
                             .opacity(current >= 0 ? 1 : 0)
                             .animation(switchAnimation(), AnyValue(current));
            // Order matters: track at the back, then the thumb, then the labels on top. The
            // thumb's offset counts from the top leading corner, and the labels' padding equals
            // the inset, so segment i and the thumb for index i start at the same x.
            return ZStack(Alignment::topLeading, {
                RoundedRectangle(9, RoundedCornerStyle::continuous).fill(kSegmentTrack),
                thumb,
                HStack(VAlign::center, 0, std::move(segments)).padding(Edges::horizontal, inset),
            });
        }).frame({.height = 32, .maxWidth = Infinity});
    }

    View inlineRows(const Environment& env, int current) const {
        std::vector<View> rows;
        if (!title.empty())
            rows.push_back(Text(title).font(Font::footnote()).foregroundStyle(Color::secondary)
                               .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                               .padding(Edge::bottom, 6));
        Binding<int> sel = selected;
        for (int i = 0; i < int(choices.size()); ++i) {
            // Dividers go between rows only, so three choices get two.
            if (i > 0) rows.push_back(Divider());
            const auto& ch = choices[std::size_t(i)];
            // Rows that are not selected ask for a blank frame of the checkmark's size, so the
            // label's room does not depend on the selection.
            View mark = i == current ? Image(Symbol{"checkmark"}).font(Font::system(15, Weight::semibold))
                                           .foregroundStyle(env.tint).frame(20, 20)
                                     : EmptyView().frame(20, 20);
            auto row = HStack(VAlign::center, 10, {
                           choiceLabel(ch).foregroundStyle(Color::primary), Spacer(), mark,
                       })
                           .frame({.maxWidth = Infinity, .minHeight = 44})
                           .contentShape(Rectangle());
            rows.push_back(detail::accessibilityControl(Button(row, [sel, i] { sel.set(i); })
                                                            .buttonStyle(UndimmedStyle{})
                                                            .accessibilityLabel(ch.title),
                                                        {.selected = i == current}));
        }
        return VStack(HAlign::leading, 0, std::move(rows));
    }

    View menu(const Environment& env, int current) const {
        std::vector<MenuItem> items;
        Binding<int> sel = selected;
        for (int i = 0; i < int(choices.size()); ++i) {
            const auto& ch = choices[std::size_t(i)];
            items.push_back(MenuItem::button(ch.title, [sel, i] { sel.set(i); }, ch.systemImage).checkmark(i == current));
        }
        // Stays empty when the index is negative. The same string serves as the visible label and
        // as the accessibility value.
        const std::string shown = current >= 0 ? choices[std::size_t(current)].title : std::string();
        auto label = HStack(VAlign::center, 5, {
                         Text(shown).lineLimit(1),
                         Image(Symbol{"chevron.up.chevron.down"}).font(Font::system(12, Weight::medium)),
                     }).foregroundStyle(env.tint);
        // The title is the menu's accessibility label and the chosen text its value, so the two
        // are reported separately.
        return HStack(VAlign::center, 8, {
                   Text(title), Spacer(),
                   Menu(label, std::move(items)).accessibilityLabel(title).accessibilityValue(shown),
               }).frame({.maxWidth = Infinity, .minHeight = 32});
    }

    View body(Context& c) const {
        const Environment& env = c.environment();
        // Null when no pickerStyle entry is in the environment, which counts as automatic.
        const PickerStyleValue* st = env.find<PickerStyleValue>();
        const PickerStyle style = st ? st->style : PickerStyle::automatic;
        // Read once and passed down, so the parts built in this pass agree on one selection.
        const int current = selected.get();
        View v;
        // Automatic shares the menu layout. There is no default case, so a new PickerStyle needs
        // its own case here or v stays a default-constructed View.
        switch (style) {
            case PickerStyle::segmented: v = segmented(env, current); break;
            case PickerStyle::inline_: v = inlineRows(env, current); break;
            case PickerStyle::automatic:
            case PickerStyle::menu: v = menu(env, current); break;
        }
        return v.opacity(env.enabled ? 1 : 0.5);
    }
};

// ---- stepper ----

struct StepperView {
    std::string title;
    Binding<int> value;
    int minimum = 0, maximum = 0, step = 1;
    View body(Context& c) const {
        const Environment& env = c.environment();
        const int v = value.get();
        // The limits may come in either order: minimum 10 and maximum 0 still give the range 0 to
        // 10.
        const int lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
        // A zero or negative step becomes 1, so minus lowers the value and plus raises it whatever
        // was passed in.
        const int by = std::max(1, step);
        Binding<int> b = value;
        // Clamped in 64 bits so a step near the int limits cannot overflow.
        auto moveBy = [b, lo, hi](long long delta) {
            // Starts from the value at the time of the press. In a range of 0 to 10, 9 plus a step
            // of 5 stops at 10, and a value of 15 that is stepped down by 1 lands on 10.
            const long long next = std::clamp<long long>(static_cast<long long>(b.get()) + delta, lo, hi);
            // The narrowing loses nothing, because the clamped result lies between two int limits.
            b.set(int(next));
        };
        // Captures by reference because it is called only inside body. The button's action
        // outlives that call, so it copies moveBy and delta.
        auto half = [&](const char* symbol, bool enabled, long long delta, const char* id) {
            return Button(Image(Symbol{symbol}).font(Font::system(16, Weight::medium))
                              .foregroundStyle(Color::primary)
                              .frame(46, 32).contentShape(Rectangle()),
                          [moveBy, delta] { moveBy(delta); })
                .buttonStyle(ButtonStyle::plain())
                .disabled(!enabled)
                .opacity(enabled ? 1 : 0.35)
                .accessibilityIdentifier(id);
        };
        // Each half is enabled while the value has not reached its limit, even if less than a full
        // step remains; the clamp then shortens the last step.
        auto control = HStack(VAlign::center, 0, {
                           half("minus", v > lo, -by, "stepper.minus"),
                           Rectangle().fill(Color::tertiary).frame(1, 18),
                           half("plus", v < hi, by, "stepper.plus"),
                       }).background(kStepperTrack, RoundedRectangle(8, RoundedCornerStyle::continuous));
        return HStack(VAlign::center, 8, {Text(title), Spacer(), control})
            .frame({.maxWidth = Infinity})
            .opacity(env.enabled ? 1 : 0.5)
            .accessibilityValue(std::to_string(v));
    }
};

// ---- disclosure group ----

struct DisclosureView {
    View label;
    Binding<bool> isExpanded;
    View content;
    View body(Context& c) const {
        const Environment& env = c.environment();
        const bool open = isExpanded.get();
        Binding<bool> b = isExpanded;
        // chevron.forward points to the trailing side; a quarter turn (mirrored with the symbol
        // in right-to-left) makes it point down.
        auto chevron = Image(Symbol{"chevron.forward"}).font(Font::system(13, Weight::semibold))
                           .foregroundStyle(env.tint)
                           .rotationEffect(open ? 90 : 0)
                           .accessibilityIdentifier("disclosure.chevron")
                           .animation(Animation::easeInOut(0.25), AnyValue(open));
        auto row = HStack(VAlign::center, 8, {label, Spacer(), chevron})
                       .frame({.maxWidth = Infinity, .minHeight = 44})
                       .contentShape(Rectangle());
        std::vector<View> kids;
        kids.push_back(detail::accessibilityControl(
            Button(row, [b] { withAnimation(Animation::easeInOut(0.25), [&] { b.set(!b.get()); }); })
                .buttonStyle(UndimmedStyle{}),
            {.expanded = open}));
        // The content is in the tree only while open. The button changes the binding inside
        // withAnimation, so adding or removing the content can play its transition.
        if (open)
            kids.push_back(content.frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                               .transition(Transition::fade().combined(Transition::moved(Edge::top)))
                               .id("disclosure.content"));
        // Clipping keeps the content from drawing outside the group while it moves in from or out
        // to the top edge.
        return VStack(HAlign::leading, 0, std::move(kids)).clipped().opacity(env.enabled ? 1 : 0.5);
    }
};

}  // namespace

View Toggle(std::string title, Binding<bool> isOn) {
    // The title is needed twice, as visible text and as accessibility label, so it is copied
    // before the original is moved away.
    auto t = title;
    return View(ToggleView{Text(std::move(title)), std::move(isOn)}).accessibilityLabel(std::move(t));
}
// Sets no accessibility label, since there is no title string to take one from.
View Toggle(View label, Binding<bool> isOn) { return View(ToggleView{std::move(label), std::move(isOn)}); }

namespace detail {
View picker(std::string title, Binding<int> selectedIndex, std::vector<PickerChoice> choices) {
    return View(PickerView{std::move(title), std::move(selectedIndex), std::move(choices)});
}
}  // namespace detail

// The limits and step are passed on unchecked; StepperView::body puts them in order each time it
// runs.
View Stepper(std::string title, Binding<int> value, int minimum, int maximum, int step) {
    return View(StepperView{std::move(title), std::move(value), minimum, maximum, step});
}

View DisclosureGroup(View label, Binding<bool> isExpanded, View content) {
    return View(DisclosureView{std::move(label), std::move(isExpanded), std::move(content)});
}
View DisclosureGroup(std::string title, Binding<bool> isExpanded, View content) {
    return DisclosureGroup(Text(std::move(title)), std::move(isExpanded), std::move(content));
}

// Puts the style in the environment instead of changing a picker directly; PickerView::body looks
// it up when it builds its layout.
View View::pickerStyle(PickerStyle s) const {
    return environmentEntry(detail::valueEnvEntry(PickerStyleValue{s}));
}

}  // namespace talvo::ui
