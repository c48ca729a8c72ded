#pragma once
// The declarative view layer: views are immutable values built by functions and modifier
// methods; the layer keeps per-identity state, lays them out and draws them.
// This header is included by every screen, so it stays free of Qt.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/style.h"

namespace talvo::platform {
template <class T>
class Task;
}

namespace talvo::ui {

class View;
class Context;
// Declared by the controls (platform/ui/binding.h, controls_input.h, progress.h, system_sheets.h).
template <class T>
class Binding;
enum class PickerStyle : std::uint8_t;
enum class ControlSize : std::uint8_t;
struct ShareItem;
struct FileImportResult;
namespace detail {
struct Node;
struct Element;
using NodePtr = std::shared_ptr<const Node>;
struct FocusLink;  // text input and focus
}  // namespace detail
template <class T>
class FocusState;  // text input and focus (text_input.h)
enum class SubmitLabel : std::uint8_t;
enum class KeyboardType : std::uint8_t;
enum class TextInputAutocapitalization : std::uint8_t;
enum class TextContentType : std::uint8_t;
enum class ScrollDismissesKeyboardMode : std::uint8_t;

// ---- presentation types (defined in platform/ui/presentation.h) ----
template <class T>
class Binding;
struct MenuItem;
struct AlertAction;
struct AlertTextField;
enum class PresentationDetent : std::uint8_t;
enum class PresentationAdaptation : std::uint8_t;
enum class DialogVisibility : std::uint8_t;
// ---- end of presentation types ----

// An identity: what `.id` and ForEach key by.
class Id {
public:
    Id() = default;
    Id(std::string s) : s_(std::move(s)) {}
    Id(const char* s) : s_(s) {}
    Id(std::string_view s) : s_(s) {}
    template <class I>
        requires std::is_integral_v<I>
    Id(I i) : s_("#" + std::to_string(i)) {}
    const std::string& str() const { return s_; }
    bool empty() const { return s_.empty(); }
    friend bool operator==(const Id&, const Id&) = default;

private:
    std::string s_;
};

// A value compared to decide whether onChange / task(id:) / animation(value:) fire.
class AnyValue {
public:
    AnyValue() = default;
    template <class T>
    AnyValue(const T& v)
        : p_(std::make_shared<T>(v)), eq_([](const void* a, const void* b) {
              return *static_cast<const T*>(a) == *static_cast<const T*>(b);
          }),
          type_(&typeid(T)) {}
    bool operator==(const AnyValue& o) const {
        if (!p_ || !o.p_) return !p_ && !o.p_;
        return *type_ == *o.type_ && eq_(p_.get(), o.p_.get());
    }
    template <class T>
    const T& as() const { return *static_cast<const T*>(p_.get()); }
    bool has() const { return bool(p_); }
    // The held value's type (null when empty).
    const std::type_info* type() const { return type_; }

private:
    std::shared_ptr<const void> p_;
    bool (*eq_)(const void*, const void*) = nullptr;
    const std::type_info* type_ = nullptr;
};

// ---- paths and shapes ----

struct PathData {
    enum class Op : std::uint8_t { move, line, quad, cubic, close };
    std::vector<Op> ops;
    std::vector<double> pts;
    void moveTo(Point p) { ops.push_back(Op::move); pts.insert(pts.end(), {p.x, p.y}); }
    void lineTo(Point p) { ops.push_back(Op::line); pts.insert(pts.end(), {p.x, p.y}); }
    void quadTo(Point c, Point p) { ops.push_back(Op::quad); pts.insert(pts.end(), {c.x, c.y, p.x, p.y}); }
    void cubicTo(Point c1, Point c2, Point p) {
        ops.push_back(Op::cubic);
        pts.insert(pts.end(), {c1.x, c1.y, c2.x, c2.y, p.x, p.y});
    }
    void close() { ops.push_back(Op::close); }
    void addRect(Rect r);
    void addEllipse(Rect r);
};

enum class RoundedCornerStyle : std::uint8_t { circular, continuous };
struct CornerRadii {
    double topLeading = 0, bottomLeading = 0, bottomTrailing = 0, topTrailing = 0;
    friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};
enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };
struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    std::vector<double> dash{};
    double dashPhase = 0;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

struct ShapeDesc {
    enum class Kind : std::uint8_t { rectangle, rounded, uneven, capsule, circle, ellipse, custom };
    Kind kind = Kind::rectangle;
    double radius = 0;
    CornerRadii radii;
    RoundedCornerStyle style = RoundedCornerStyle::circular;
    double inset = 0;
    std::shared_ptr<const std::function<PathData(Rect)>> custom;
    bool operator==(const ShapeDesc& o) const {
        return kind == o.kind && radius == o.radius && radii == o.radii && style == o.style && inset == o.inset &&
               custom == o.custom;
    }
};

// ---- gestures, buttons, animation ----

struct DragValue {
    Point startLocation, location;
    Size translation;
    // ---- shell ----
    // Where the finger would come to rest if it were lifted now: the location carried on
    // by a quarter second at the finger's present speed.
    Point predictedEndLocation;
    // ---- end of shell ----
};
struct DragGesture {
    double minimumDistance = 10;
    std::function<void(const DragValue&)> onChanged{};
    std::function<void(const DragValue&)> onEnded{};
};
// A pinch: the magnification since it began (1: none) while it goes on, and once more when it
// ends. In the window a touchpad pinch, or the wheel with Ctrl held, is a pinch.
struct MagnificationGesture {
    std::function<void(double magnification)> onChanged{};
    std::function<void(double magnification)> onEnded{};
};

enum class ButtonRole : std::uint8_t { none, destructive, cancel };

struct ButtonConfiguration {
    const View* label = nullptr;
    bool isPressed = false;
    ButtonRole role = ButtonRole::none;
    const View& labelView() const { return *label; }
};

// A button style: anything with `View makeBody(const ButtonConfiguration&) const`.
class ButtonStyle {
public:
    ButtonStyle() = default;
    template <class S>
        requires requires(const S& s, const ButtonConfiguration& c) { s.makeBody(c); }
    ButtonStyle(S s);
    static ButtonStyle plain();
    static ButtonStyle automatic();
    View makeBody(const ButtonConfiguration& c) const;
    bool isSet() const { return bool(make_); }

private:
    std::shared_ptr<const std::function<View(const ButtonConfiguration&)>> make_;
};

struct Animation {
    enum class Curve : std::uint8_t { linear, easeIn, easeOut, easeInOut, spring };
    Curve curve = Curve::easeInOut;
    double duration = 0.35;          // seconds (for springs: the settling time)
    double response = 0.55, dampingFraction = 0.825;
    double delaySeconds = 0;
    double speedFactor = 1;
    int repeatCount = 0;             // -1: for ever
    bool autoreverses = false;

    static Animation linear(double d = 0.35) { return {Curve::linear, d}; }
    static Animation easeIn(double d = 0.35) { return {Curve::easeIn, d}; }
    static Animation easeOut(double d = 0.35) { return {Curve::easeOut, d}; }
    static Animation easeInOut(double d = 0.35) { return {Curve::easeInOut, d}; }
    static Animation spring(double response = 0.55, double dampingFraction = 0.825);
    static Animation defaultAnimation() { return easeInOut(0.35); }
    Animation delay(double s) const { Animation a = *this; a.delaySeconds = s; return a; }
    Animation speed(double f) const { Animation a = *this; a.speedFactor = f; return a; }
    Animation repeatForever(bool reverse = true) const {
        Animation a = *this; a.repeatCount = -1; a.autoreverses = reverse; return a;
    }
    Animation repeatCountTimes(int n, bool reverse = true) const {
        Animation a = *this; a.repeatCount = n; a.autoreverses = reverse; return a;
    }
    // Progress 0...1 (springs may overshoot) at time t seconds after the start, and whether it has ended.
    double value(double t, bool* finished = nullptr) const;
    bool operator==(const Animation&) const = default;
};

// Runs `changes` so that what they change animates with `a`.
void withAnimation(const Animation& a, const std::function<void()>& changes);
inline void withAnimation(const std::function<void()>& changes) { withAnimation(Animation::defaultAnimation(), changes); }

struct Transition {
    bool opacity = false;
    std::optional<double> scale;
    UnitPoint scaleAnchor = UnitPoint::center;
    std::optional<Edge> move;
    Size offset;
    static Transition identity() { return {}; }
    static Transition fade() { Transition t; t.opacity = true; return t; }
    static Transition scaled(double s = 0, UnitPoint anchor = UnitPoint::center) {
        Transition t; t.scale = s; t.scaleAnchor = anchor; return t;
    }
    static Transition moved(Edge e) { Transition t; t.move = e; return t; }
    static Transition offsetBy(double x, double y) { Transition t; t.offset = {x, y}; return t; }
    Transition combined(const Transition& o) const;
    bool operator==(const Transition&) const = default;
};

// ---- environment ----

struct EnvEntry {
    const std::type_info* type;
    std::shared_ptr<void> object;
};

// An action kept in the environment; equal when it is the same action.
struct EnvironmentAction {
    std::shared_ptr<const std::function<void()>> action;
    EnvironmentAction() = default;
    explicit EnvironmentAction(std::function<void()> f)
        : action(std::make_shared<const std::function<void()>>(std::move(f))) {}
    void operator()() const {
        if (action && *action) (*action)();
    }
    explicit operator bool() const { return action && *action; }
    bool operator==(const EnvironmentAction& o) const { return action == o.action; }
};

// Opens a URL for a view (links, buttons); the default hands it to the system.
struct OpenURLAction {
    std::shared_ptr<const std::function<bool(const std::string&)>> handler;
    bool operator()(const std::string& url) const;
    bool operator==(const OpenURLAction& o) const { return handler == o.handler; }
};

// How a view made one accessibility element (`.accessibilityElement`) treats the views in it.
enum class AccessibilityChildBehavior : std::uint8_t {
    ignore,   // one element; what is inside is not read (its label says it all)
    combine,  // one element whose name joins the names of what is inside
    contain,  // an element that holds the elements inside
};
// What an element is besides what its kind says (`.accessibilityAddTraits`).
enum class AccessibilityTrait : std::uint8_t { isHeader, isSelected, isButton };

// Where a view with `.onDropFiles` takes files dropped on the window: only on itself, or
// anywhere on the screen it is on that no other view takes them.
enum class DropArea : std::uint8_t { view, screen };
// A key of the window's shortcut table (keyboard.h) that presses a button or focuses a field.
enum class KeyboardShortcut : std::uint8_t;

// Whether the user may select and copy the text of Text views (`.textSelection`).
enum class TextSelection : std::uint8_t { disabled, enabled };

// Values that flow down the tree; `.environment(...)` overrides them for a subtree.
struct Environment {
    LayoutDirection layoutDirection = LayoutDirection::leftToRight;
    ColorScheme colorScheme = ColorScheme::light;
    bool reduceMotion = false;
    std::string language = "en";
    EdgeInsets safeAreaInsets;
    // Text and control defaults set by modifiers on containers.
    Font font;
    ShapeStyle foreground;
    int lineLimitMin = 0, lineLimitMax = 0;   // 0: no limit
    bool lineLimitReserves = false;
    TruncationMode truncation = TruncationMode::tail;
    TextAlignment multilineAlignment = TextAlignment::leading;
    double minimumScaleFactor = 1;
    double lineSpacing = 0;
    double tracking = 0;
    TextCase textCase = TextCase::none;
    TextSelection textSelection = TextSelection::disabled;
    bool enabled = true;
    ButtonStyle buttonStyle;
    Color tint = Color::rgb255(0, 122, 255);
    // Scroll views below.
    Visibility scrollIndicators = Visibility::automatic;
    bool bounceBasedOnSize = false;
    std::optional<UnitPoint> defaultScrollAnchor;
    bool scrollDisabled = false;
    // Closes the sheet or cover the view is in, or pops the navigation stack it was pushed on;
    // does nothing where there is nothing to dismiss.
    EnvironmentAction dismiss;
    OpenURLAction openURL;
    // Further values by type (set with environmentEntry, found with find<T>()).
    std::vector<EnvEntry> objects;

    bool operator==(const Environment& o) const;
    template <class T>
    T* find() const {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (*it->type == typeid(T)) return static_cast<T*>(it->object.get());
        return nullptr;
    }
};

// Navigation, lists and forms (navigation.h, list.h).
enum class TitleDisplayMode : std::uint8_t;
struct ToolbarItem;
enum class ListStyle : std::uint8_t;
struct SwipeAction;
template <class T>
class Binding;

// ---- the view value ----

class View {
public:
    View();  // EmptyView
    explicit View(detail::NodePtr n) : node_(std::move(n)) {}
    template <class T>
        requires requires(const T& t, Context& c) { t.body(c); } ||
                 requires(const T& t, Context& c, typename T::State& s) { t.body(c, s); }
    View(T v);

    const detail::NodePtr& node() const { return node_; }

    // Layout
    View padding(double all = 16) const;
    View padding(Edges edges, double amount = 16) const;
    View padding(EdgeInsets insets) const;
    View frame(const Frame& f) const;
    View frame(double width, double height, Alignment a = Alignment::center) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View layoutPriority(double p) const;
    View alignmentGuide(HAlign g, std::function<double(Size)> value) const;
    View alignmentGuide(VAlign g, std::function<double(Size)> value) const;
    View ignoresSafeArea(Edges edges = Edges::all) const;
    View safeAreaPadding(EdgeInsets insets) const;
    View aspectRatio(double ratio, bool fit = true) const;
    View zIndex(double z) const;
    View offset(double x, double y) const;
    View offset(Size s) const { return offset(s.width, s.height); }
    View position(double x, double y) const;
    View coordinateSpace(std::string name) const;
    // Reports this view's frame in the named coordinate space ("" is the root) after each layout.
    View onGeometryChange(std::string space, std::function<void(Rect)> action) const;

    // Decoration
    View background(View v, Alignment a = Alignment::center) const;
    View background(ShapeStyle s) const;
    View background(ShapeStyle s, const class Shape& in) const;
    View overlay(View v, Alignment a = Alignment::center) const;
    View overlay(ShapeStyle s, const class Shape& in) const;
    View opacity(double o) const;
    View scaleEffect(double s, UnitPoint anchor = UnitPoint::center) const;
    View scaleEffect(double sx, double sy, UnitPoint anchor = UnitPoint::center) const;
    View rotationEffect(double degrees, UnitPoint anchor = UnitPoint::center) const;
    View blur(double radius) const;
    View shadow(Color c = Color::black.opacity(0.33), double radius = 8, double x = 0, double y = 0) const;
    View clipShape(const class Shape& s) const;
    View clipped() const;
    View cornerRadius(double r) const;
    View contentShape(const class Shape& s) const;
    View hidden(bool h = true) const;
    View flipsForRightToLeftLayoutDirection(bool on = true) const;

    // Text and style (flow down to every text below)
    View foregroundStyle(ShapeStyle s) const;
    View foregroundColor(Color c) const { return foregroundStyle(c); }
    View tint(Color c) const;
    View font(Font f) const;
    View fontWeight(Weight w) const;
    View lineLimit(int n) const;
    View lineLimit(int min, int max) const;
    View lineLimitReservesSpace(int n) const;
    View truncationMode(TruncationMode m) const;
    View minimumScaleFactor(double f) const;
    View multilineTextAlignment(TextAlignment a) const;
    View lineSpacing(double s) const;
    View tracking(double t) const;
    View textCase(TextCase c) const;
    // Lets the user select and copy the text of every Text below, the markdown views' blocks
    // included: press and hold (or drag where nothing scrolls), double click for a word, triple
    // click for a line; handles, a "Copy" menu and Ctrl+C; a tap elsewhere clears it.
    //   Text(email).textSelection(TextSelection::enabled)
    //   View(MarkdownMessageView{reply}).textSelection(TextSelection::enabled)
    View textSelection(TextSelection s) const;

    // Environment
    View environment(LayoutDirection d) const;
    View environment(ColorScheme s) const;
    View environmentLanguage(std::string lang) const;
    View reduceMotion(bool on) const;
    View disabled(bool d = true) const;
    View buttonStyle(ButtonStyle s) const;
    template <class T>
    View environmentObject(std::shared_ptr<T> object) const {
        return environmentEntry({&typeid(T), std::static_pointer_cast<void>(std::move(object))});
    }
    View environmentEntry(EnvEntry e) const;
    View transformEnvironment(std::function<void(Environment&)> f) const;

    // Identity, accessibility, interaction
    View id(Id i) const;
    View accessibilityLabel(std::string s) const;
    View accessibilityValue(std::string s) const;
    View accessibilityIdentifier(std::string s) const;
    // Hides the view and everything in it from assistive technology.
    View accessibilityHidden(bool h = true) const;
    // Makes the view one element (or, with `contain`, a group of the elements inside).
    View accessibilityElement(AccessibilityChildBehavior children = AccessibilityChildBehavior::ignore) const;
    View accessibilityAddTraits(AccessibilityTrait t) const;
    // The key that presses this button (or focuses this field) from anywhere on its screen; it is
    // also the view's accessible key binding.
    View keyboardShortcut(KeyboardShortcut s) const;
    View allowsHitTesting(bool on) const;
    View onTapGesture(std::function<void()> action, int count = 1) const;
    View onLongPressGesture(std::function<void()> action, double minimumDuration = 0.5) const;
    View gesture(DragGesture g) const;
    View gesture(MagnificationGesture g) const;
    View simultaneousGesture(DragGesture g) const;
    View simultaneousTapGesture(std::function<void()> action) const;
    // The mouse wheel moved the scroll view below by `moved` points (positive toward the
    // content's end): on a desktop the wheel is the user's own drag of it.
    View onScrollWheel(std::function<void(Point moved)> action) const;
    View focusable(std::function<void(int key, const std::string& text)> onKey) const;
    // Files dropped on the window (their local paths, in the order dragged). They go to the
    // innermost view with a drop action under the pointer, else to the view taking the whole
    // screen's drops (DropArea::screen); never past a presentation covering the view.
    View onDropFiles(std::function<void(std::vector<std::string> paths)> action, DropArea area = DropArea::view) const;

    // Lifecycle
    View onAppear(std::function<void()> f) const;
    View onDisappear(std::function<void()> f) const;
    template <class T>
    View onChange(const T& value, std::function<void(const T& old, const T& now)> f, bool initial = false) const {
        return onChangeAny(AnyValue(value), [f = std::move(f)](const AnyValue& o, const AnyValue& n) {
            f(o.has() ? o.as<T>() : n.as<T>(), n.as<T>());
        }, initial);
    }
    template <class T>
    View onChange(const T& value, std::function<void()> f, bool initial = false) const {
        return onChangeAny(AnyValue(value), [f = std::move(f)](const AnyValue&, const AnyValue&) { f(); }, initial);
    }
    View onChangeAny(AnyValue v, std::function<void(const AnyValue&, const AnyValue&)> f, bool initial) const;
    // Runs `make` when the view appears and cancels the task when it disappears.
    View task(std::function<platform::Task<void>()> make) const;
    // Same, restarted whenever `key` changes.
    View task(AnyValue key, std::function<platform::Task<void>()> make) const;

    // Motion
    View animation(Animation a, AnyValue value) const;
    View transition(Transition t) const;

    // Scrolling
    View scrollIndicators(Visibility v) const;
    View scrollBounceBehavior(bool basedOnSize) const;
    View defaultScrollAnchor(UnitPoint p) const;
    View scrollDisabled(bool d = true) const;

    // ---- text input and focus (declared here, built in text_input.cpp) ----
    // These flow down to every field below (onSubmit actions chain, innermost first).
    View onSubmit(std::function<void()> action) const;
    View submitLabel(SubmitLabel l) const;
    // A multi-line editor below types a tab for the Tab key (a code file's text) instead of
    // moving focus on; Shift+Tab and Ctrl+Tab leave it all the same.
    View typesTabs(bool on = true) const;
    View keyboardType(KeyboardType k) const;
    View textInputAutocapitalization(TextInputAutocapitalization c) const;
    View autocorrectionDisabled(bool d = true) const;
    View textContentType(TextContentType t) const;
    // While `on`, text set through the binding (not typed) scrolls a multi-line field below to
    // its end, so that its newest line shows: a transcript growing as the user speaks.
    View keepsEndInView(bool on = true) const;
    // Paste (Ctrl+V) in a field below, with a picture on the clipboard and no text, hands the
    // picture's encoded bytes (pasteboard.h) to `action` instead of pasting nothing.
    View onPasteImage(std::function<void(std::string image)> action) const;
    // Ties the field below to a focus state (FocusState in text_input.h).
    View focused(FocusState<bool> f) const;
    template <class E>
    View focused(FocusState<E> f, E value) const;  // defined in text_input.h
    View focusedLink(std::shared_ptr<const detail::FocusLink> link) const;
    // A scroll view below resigns focus when the user drags it.
    View scrollDismissesKeyboard(ScrollDismissesKeyboardMode m) const;
    // TextEditor here; List reads the same value (scrollContentBackgroundOf in text_input.h).
    View scrollContentBackground(Visibility v) const;

    // ---- end of text input ----

    // ---- presentation: sheets, covers, alerts, dialogs, context menus, popovers ----

    // A sheet shown while the flag is true; dismissing it (dragging it down, tapping above a
    // medium sheet, `dismiss` in its environment) sets the flag false. onDismiss runs once per
    // dismissal, whoever dismissed.
    View sheet(Binding<bool> isPresented, std::function<View()> content, std::function<void()> onDismiss = {}) const;
    // A sheet shown while the item is set; a different item replaces the sheet, the same keeps it.
    template <class T>
    View sheet(Binding<std::optional<T>> item, std::type_identity_t<std::function<View(const T&)>> content,
               std::function<void()> onDismiss = {}) const {
        return presentItem(0, itemGetter(item), [item] { item.set(std::nullopt); },
                           [content](const AnyValue& v) { return content(v.as<T>()); }, std::move(onDismiss));
    }
    View fullScreenCover(Binding<bool> isPresented, std::function<View()> content,
                         std::function<void()> onDismiss = {}) const;
    template <class T>
    View fullScreenCover(Binding<std::optional<T>> item, std::type_identity_t<std::function<View(const T&)>> content,
                         std::function<void()> onDismiss = {}) const {
        return presentItem(1, itemGetter(item), [item] { item.set(std::nullopt); },
                           [content](const AnyValue& v) { return content(v.as<T>()); }, std::move(onDismiss));
    }
    // Applied to a sheet's content: the heights it may stand at (it starts at the first).
    View presentationDetents(std::vector<PresentationDetent> detents) const;
    View presentationDragIndicator(Visibility v) const;
    // Applied to a sheet's content: no dismissal by dragging or tapping outside.
    View interactiveDismissDisabled(bool d = true) const;
    View alert(std::string title, Binding<bool> isPresented, std::vector<AlertAction> actions, std::string message = {},
               std::vector<AlertTextField> fields = {}) const;
    View confirmationDialog(std::string title, Binding<bool> isPresented, DialogVisibility titleVisibility,
                            std::vector<AlertAction> actions, std::string message = {}) const;
    // A menu opened by a long press on this view.
    View contextMenu(std::vector<MenuItem> items) const;
    // Content anchored to this view, with its arrow on `arrowEdge` (a sheet in compact size
    // unless the content asks for presentationCompactAdaptation(popover)).
    View popover(Binding<bool> isPresented, std::function<View()> content, Edge arrowEdge = Edge::top) const;
    View presentationCompactAdaptation(PresentationAdaptation a) const;

    // The item-bound forms above, with the item's type erased (kind 0: sheet, 1: cover).
    View presentItem(int kind, std::function<std::optional<AnyValue>()> item, std::function<void()> clear,
                     std::function<View(const AnyValue&)> content, std::function<void()> onDismiss) const;
    template <class T>
    static std::function<std::optional<AnyValue>()> itemGetter(const Binding<std::optional<T>>& item) {
        return [item]() -> std::optional<AnyValue> {
            std::optional<T> v = item.get();
            if (!v) return std::nullopt;
            return AnyValue(*v);
        };
    }


    // ---- end of presentation ----

    // ---- navigation, lists and forms ----
    // What a value of type T pushed on the enclosing stack shows; the first registered wins.
    template <class T>
    View navigationDestination(std::function<View(const T&)> destination) const {
        return navigationDestinationAny(typeid(T), [destination](const AnyValue& v) { return destination(v.as<T>()); });
    }
    View navigationDestinationAny(const std::type_info& type, std::function<View(const AnyValue&)> destination) const;
    View navigationTitle(std::string title) const;
    View navigationBarTitleDisplayMode(TitleDisplayMode m) const;
    View navigationBarBackButtonHidden(bool h = true) const;
    View toolbar(std::vector<ToolbarItem> items) const;
    // Hides (or shows) the navigation bar of the screen.
    View toolbar(Visibility v) const;
    View toolbarBackground(Visibility v) const;
    View listStyle(ListStyle s) const;
    View listRowBackground(View v) const;
    View listRowInsets(EdgeInsets i) const;
    View listRowSeparator(Visibility v) const;
    View swipeActions(Edge edge, bool allowsFullSwipe, std::vector<SwipeAction> actions) const;
    View swipeActions(std::vector<SwipeAction> actions) const;
    // Pulling the scroll view below past a threshold runs the action, with a spinner until it ends.
    View refreshable(std::function<platform::Task<void>()> action) const;
    // A search field under the navigation title of the screen.
    View searchable(Binding<std::string> text, std::string prompt = {}) const;
    // (scrollContentBackground, declared with text input, hides a list's grouped background too.)

    // ---- end of navigation, lists and forms ----

    // ---- controls ----

    // How the pickers below show their options (controls_input.h).
    View pickerStyle(PickerStyle s) const;
    // The size of the spinners and controls below (progress.h).
    View controlSize(ControlSize s) const;
    // The stand-in system sheets (system_sheets.h), presented as sheets over this view.
    View shareSheet(Binding<bool> isPresented, ShareItem item) const;
    View photosPicker(Binding<bool> isPresented, int maxSelectionCount,
                      std::function<void(std::vector<std::string> imageBytes)> onPicked) const;
    View fileImporter(Binding<bool> isPresented, std::function<void(FileImportResult)> onCompletion) const;

    // ---- end of controls ----

private:
    detail::NodePtr node_;
};

template <class S>
    requires requires(const S& s, const ButtonConfiguration& c) { s.makeBody(c); }
ButtonStyle::ButtonStyle(S s)
    : make_(std::make_shared<std::function<View(const ButtonConfiguration&)>>(
          [s = std::move(s)](const ButtonConfiguration& c) -> View { return View(s.makeBody(c)); })) {}

// A shape: a view that fills with the foreground style, and that can be filled or stroked.
class Shape : public View {
public:
    explicit Shape(ShapeDesc d);
    const ShapeDesc& desc() const { return desc_; }
    View fill(ShapeStyle s) const;
    View stroke(ShapeStyle s, double lineWidth = 1) const;
    View stroke(ShapeStyle s, StrokeStyle st) const;
    View strokeBorder(ShapeStyle s, double lineWidth = 1) const;
    View strokeBorder(ShapeStyle s, StrokeStyle st) const;
    Shape inset(double amount) const;

private:
    ShapeDesc desc_;
};

Shape Rectangle();
Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular);
Shape UnevenRoundedRectangle(CornerRadii radii, RoundedCornerStyle style = RoundedCornerStyle::circular);
Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::circular);
Shape Circle();
Shape Ellipse();
Shape CustomShape(std::function<PathData(Rect)> path);

// Builds the path of a shape in a rectangle (continuous corners as the smooth curve).
PathData shapePath(const ShapeDesc& d, Rect r, LayoutDirection dir = LayoutDirection::leftToRight);

// ---- primitives and containers ----

View EmptyView();
View Spacer(double minLength = -1);
View Divider();
// A style used as a view: fills the space it is offered.
View Fill(ShapeStyle s);

struct TextRun {
    std::string text{};
    std::optional<Font> font{};
    std::optional<Color> color{};
    std::optional<Color> background{};  // e.g. inline code
    std::string link{};
    bool underline = false;
    bool strikethrough = false;
    bool operator==(const TextRun&) const = default;
};
View Text(std::string text);
View Text(std::vector<TextRun> runs);

struct Symbol {
    std::string name;
};
struct ImageBytes {
    std::shared_ptr<const std::string> bytes;
};
struct Asset {
    std::string name;
};
enum class ContentMode : std::uint8_t { fit, fill };
struct ImageOptions {
    bool resizable = false;
    std::optional<ContentMode> contentMode;
};
View Image(Symbol s);
View Image(ImageBytes b, ImageOptions o = {});
View Image(Asset a, ImageOptions o = {});
// Bundled assets: registered by name at start-up (bytes of a PNG/JPEG).
void registerAsset(const std::string& name, std::string bytes);

View VStack(HAlign alignment, std::optional<double> spacing, std::vector<View> children);
View VStack(HAlign alignment, std::vector<View> children);
View VStack(std::vector<View> children);
View HStack(VAlign alignment, std::optional<double> spacing, std::vector<View> children);
View HStack(VAlign alignment, std::vector<View> children);
View HStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
View ZStack(std::vector<View> children);
View Group(std::vector<View> children);

View LazyVStack(HAlign alignment, std::optional<double> spacing, std::vector<View> children);
// How a lazy stack measures its rows. Every lazy stack lets rows far out of sight go, their
// views and measures, and makes them again when they come near; their lengths stay known and
// their view state (custom views' state, scroll offsets) is given back.
struct LazyStackOptions {
    // Every row that comes or changes is measured at once, so that the content's length is what
    // its rows add up to, never an estimate that moves what is shown as rows come in: for the
    // blocks of a reply, which are laid out as one text. By default rows never near the screen
    // count at an estimate, so that a long list costs at first the rows it shows.
    bool measuresEveryRow = false;
};
View LazyVStack(HAlign alignment, std::optional<double> spacing, std::vector<View> children, LazyStackOptions options);
// Rows of a lazy stack made only when they come near the visible area: row i has identity
// `ids[i]` and is `make(i)`, called again whenever the stack rebuilds a row it keeps. A list of
// thousands costs a body its identities, not its views.
struct LazyRows {
    std::vector<std::string> ids;
    std::function<View(std::size_t)> make;
};
View LazyVStack(HAlign alignment, std::optional<double> spacing, LazyRows rows);
View LazyHStack(VAlign alignment, std::optional<double> spacing, std::vector<View> children);
struct GridItem {
    enum class Kind : std::uint8_t { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    double minimum = 10, maximum = Infinity;
    std::optional<double> spacing{};
    HAlign alignment = HAlign::center;
    static GridItem fixed(double s) { return {Kind::fixed, s, s}; }
    static GridItem flexible(double min = 10, double max = Infinity) { return {Kind::flexible, min, max}; }
    static GridItem adaptive(double min, double max = Infinity) { return {Kind::adaptive, min, max}; }
};
View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, std::vector<View> children,
               HAlign alignment = HAlign::center);

template <class Range, class KeyFn, class MakeFn>
View ForEach(const Range& items, KeyFn key, MakeFn make) {
    std::vector<View> out;
    for (const auto& item : items) out.push_back(View(make(item)).id(Id(key(item))));
    return Group(std::move(out));
}

struct GeometryProxy {
    Size size;
    EdgeInsets safeAreaInsets;
    const detail::Element* element = nullptr;
    // This reader's frame in a named coordinate space ("" is the root).
    Rect frame(std::string_view space = "") const;
};
View GeometryReader(std::function<View(const GeometryProxy&)> content);

View Button(View label, std::function<void()> action, ButtonRole role = ButtonRole::none);
View Button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::none);

View ScrollView(Axes axes, View content);
inline View ScrollView(View content) { return ScrollView(Axes::vertical, std::move(content)); }

// Scrolls the scroll view that contains the view with identity `id`.
class ScrollProxy {
public:
    void scrollTo(const Id& id, std::optional<UnitPoint> anchor = std::nullopt) const;
    detail::Element* element = nullptr;
};
View ScrollViewReader(std::function<View(const ScrollProxy&)> content);

// ---- custom views ----

// What a custom view's body sees: the environment and the layer's services.
class Context {
public:
    explicit Context(detail::Element* e) : e_(e) {}
    const Environment& environment() const;
    LayoutDirection layoutDirection() const { return environment().layoutDirection; }
    ColorScheme colorScheme() const { return environment().colorScheme; }
    bool reduceMotion() const { return environment().reduceMotion; }
    const std::string& language() const { return environment().language; }
    // A holder or value put in the environment by type; throws std::logic_error when absent.
    template <class T>
    T& env() const {
        if (T* p = environment().find<T>()) return *p;
        missing(typeid(T));
    }
    template <class T>
    T* envIf() const { return environment().find<T>(); }
    // Asks for this view to be evaluated again on the next frame.
    void invalidate() const;
    detail::Element* element() const { return e_; }

private:
    [[noreturn]] static void missing(const std::type_info& t);
    detail::Element* e_;
};

namespace detail {
struct CustomBase {
    virtual ~CustomBase() = default;
    virtual const std::type_info& type() const = 0;
    virtual bool equals(const CustomBase& other) const = 0;
    virtual std::shared_ptr<void> makeState() const = 0;
    virtual View body(Context& c, void* state) const = 0;
};
template <class T>
struct CustomHolder final : CustomBase {
    T value;
    explicit CustomHolder(T v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    bool equals(const CustomBase& o) const override {
        if constexpr (std::equality_comparable<T>) {
            return o.type() == typeid(T) && static_cast<const CustomHolder&>(o).value == value;
        } else {
            return false;
        }
    }
    std::shared_ptr<void> makeState() const override {
        if constexpr (requires { typename T::State; }) return std::make_shared<typename T::State>();
        else return nullptr;
    }
    View body(Context& c, void* state) const override {
        if constexpr (requires(const T& t, Context& cc, typename T::State& s) { t.body(cc, s); })
            return View(value.body(c, *static_cast<typename T::State*>(state)));
        else
            return View(value.body(c));
    }
};
View makeCustom(std::shared_ptr<const CustomBase> b);
}  // namespace detail

template <class T>
    requires requires(const T& t, Context& c) { t.body(c); } ||
             requires(const T& t, Context& c, typename T::State& s) { t.body(c, s); }
View::View(T v) : View(detail::makeCustom(std::make_shared<detail::CustomHolder<T>>(std::move(v)))) {}

// The direction-dependent symbol names (chevron.forward, arrow.up.forward ...) mirror in right-to-left.
bool symbolFlipsInRightToLeft(std::string_view name);
// The icon-font codepoint of a symbol name, 0 when the table has no entry.
char32_t symbolCodepoint(std::string_view name);
// Every name in the symbol table.
std::vector<std::string> symbolNames();
// The names drawn as the placeholder (no table entry) since the last call, each once, sorted.
std::vector<std::string> takePlaceholderSymbols();
namespace detail {
void notePlaceholderSymbol(std::string_view name);
}  // namespace detail

}  // namespace talvo::ui
