// Text fields, secure fields and the editor: a text store per field holds the text, the cursor
// and the undo history (detail/text_store.h); paragraphs are laid out and drawn with the
// layer's own text layout (detail/text.h), cached per paragraph so that an edit lays out one
// paragraph again. This file builds the field from its bound text and keeps its focus; the
// other parts are named in detail/text_input_node.h.
#include "platform/ui/text_input.h"
#include "platform/ui/read_only_input.h"

#include <algorithm>

#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/text_input_node.h"

namespace talvo::ui {
namespace detail::input {
namespace {

// Builds text inputs from a bound string and a node kind, and carries focus between the graph and
// the app's state. The public functions make an InputNode or attach an environment entry, and
// traits() and focusLink() read such entries back from the element. A build first syncs the bound
// text into the store, then settles the placeholder, then compares the focus the link wants with
// the graph's and queues a change if they differ. Focus changes come back through focusMoved(),
// which updates the per-element InputExtra, the link and the list of graphs that resignFocus()
// walks.
template <class T>
View withEntry(const View& v, T value) {
    return v.environmentEntry(valueEnvEntry(std::move(value)));
}

// Graphs whose focus is on a text input, each listed once. focusMoved() adds and removes them, and
// disappear() removes one whose focused input goes away. The pointers are not owned.
std::vector<Graph*>& focusGraphs() {
    static std::vector<Graph*> g;
    return g;
}
void addFocusGraph(Graph* g) {
    auto& v = focusGraphs();
    if (std::find(v.begin(), v.end(), g) == v.end()) v.push_back(g);
}
void removeFocusGraph(Graph* g) {
    auto& v = focusGraphs();
    v.erase(std::remove(v.begin(), v.end(), g), v.end());
}

}  // namespace

// Characters (Unicode scalar values) before a UTF-16 index.
std::size_t scalarCount(const QString& s, int upTo) {
    std::size_t n = 0;
    // A surrogate pair counts once, at its high half, so an emoji followed by "a" is three units
    // but two characters. An upTo beyond the end counts the whole string, and a negative one gives
    // zero.
    for (int i = 0; i < upTo && i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}
std::size_t scalarCount(const QString& s) { return scalarCount(s, int(s.size())); }

// Characters (Unicode scalar values) of UTF-8 text.
std::size_t scalarCount(const std::string& s, std::size_t upTo) {
    std::size_t n = 0;
    upTo = std::min(upTo, s.size());
    // Continuation bytes have the form 10xxxxxx and are skipped, so only the first byte of a
    // character counts: "é" is C3 A9 and adds one.
    for (std::size_t i = 0; i < upTo; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

// Starts from the defaults of Traits and overwrites only what has an entry in the environment. The
// secure default is set first, so an explicit autocapitalization entry still wins over it.
Traits InputNode::traits(const Element& e) const {
    Traits t;
    if (fieldKind == FieldKind::secure) t.autocap = TextInputAutocapitalization::never;
    const Environment& env = *e.env;
    if (auto* x = env.find<AutocapEntry>()) t.autocap = x->value;
    if (auto* x = env.find<AutocorrectEntry>()) t.autocorrectionDisabled = x->disabled;
    if (auto* x = env.find<KeyboardEntry>()) t.keyboard = x->value;
    if (auto* x = env.find<ContentTypeEntry>()) t.content = x->value;
    if (auto* x = env.find<SubmitLabelEntry>()) t.submit = x->value;
    if (auto* x = env.find<BackgroundEntry>()) t.backgroundHidden = x->value == Visibility::hidden;
    if (auto* x = env.find<ReadOnlyEntry>()) t.readOnly = x->on;
    if (auto* x = env.find<EndInViewEntry>()) t.keepsEndInView = x->on;
    return t;
}

// The pointer is borrowed from the entry in the element's environment, so it must not be kept
// beyond it. Code that runs later either looks it up again, as in build(), or copies the shared
// pointer, as in disappear().
const FocusLink* InputNode::focusLink(const Element& e) {
    auto* f = e.env->find<FocusEntry>();
    return f ? f->link.get() : nullptr;
}

void InputNode::build(Element& e) const {
    auto& x = e.ext<InputExtra>();
    // Must come before showPlaceholder(), which decides by what the store holds.
    sync(e, x);
    showPlaceholder(e, x);
    if (const FocusLink* link = focusLink(e)) {
        bool wants = false;
        Element* self = &e;
        // Reading wants() inside trackReads ties the element to the state behind the link: when
        // that state changes, the element is marked dirty and its next build compares focus again.
        e.observation = trackReads([&] { wants = link->wants(); }, [self] { self->markDirty(); });
        auto& g = graphOf(e);
        std::weak_ptr<int> alive = e.life;
        if (wants && g.focused != &e) {
            // Focus is not moved during the build but queued. By the time the closure runs the
            // element may be gone or the state changed back, so it checks the life token before
            // touching self and then asks the link again.
            g.pending.push_back([alive, self] {
                if (alive.expired() || self->disposed) return;
                auto& gg = graphOf(*self);
                if (auto* l = focusLink(*self); l && l->wants()) gg.setFocus(self);
            });
        } else if (!wants && g.focused == &e) {
            g.pending.push_back([alive, self] {
                if (alive.expired() || self->disposed) return;
                auto& gg = graphOf(*self);
                auto* l = focusLink(*self);
                // Clears focus only if this element still has it; otherwise a field focused in the
                // meantime would lose it.
                if (gg.focused == self && l && !l->wants()) gg.setFocus(nullptr);
            });
        }
    } else {
        // With no link left, the old observation would go on marking the element dirty for
        // nothing.
        e.observation.reset();
    }
}

// The placeholder, shown while there is neither text nor a composition.
void InputNode::showPlaceholder(Element& e, const InputExtra& x) const {
    // A composition counts as text even though the store is still empty, so the placeholder does
    // not show beneath it.
    const bool empty = x.store.empty() && x.preedit.isEmpty();
    View ph = !empty || placeholder.empty()
                  ? View()
                  : Text(placeholder).foregroundStyle(Color::tertiary).lineLimit(singleLine() ? 1 : 0);
    reconcileOne(e, ph);
}

// Brings the bound value into the store. Returns early when the value is the one already seen; the
// loaded flag makes the first call go through regardless.
void InputNode::sync(Element& e, InputExtra& x) const {
    std::string now = text.get();
    if (x.loaded && now == x.seen()) return;
    x.loaded = true;
    // What the store is to hold: the bound value itself, unless its line breaks (or, in a
    // single line, any break) must change.
    std::string stored;
    bool same = !singleLine() && TextStore::isStoredForm(now);
    if (singleLine()) {
        QString q = QString::fromStdString(now);
        // Breaks are replaced one for one, so a bound "a\nb" is held as "a b". The binding itself
        // is not rewritten here.
        for (QChar& c : q)
            if (isParagraphBreak(c)) c = QChar(' ');
        stored = q.toStdString();
        same = stored == now;
    } else if (!same) {
        stored = TextStore::storedForm(now);
    }
    // Has to be worked out before the next lines, which may move now away.
    const bool unchanged = (same ? now : stored) == x.store.utf8();
    x.mirrors = same;
    // The raw bound value is kept only when the store's text differs from it, as with "a\nb" held
    // as "a b". Otherwise the store mirrors the binding and no second copy is needed.
    x.synced = same ? std::string() : std::move(now);
    // The store already holds this text, so the composition, geometry and scroll flags stay
    // untouched.
    if (unchanged) return;
    x.store.setText(same ? std::move(now) : std::move(stored));
    x.preedit.clear();
    x.geometryValid = false;
    x.keepCaretVisible = true;
    x.revealEnd = !singleLine() && traits(e).keepsEndInView;
    e.invalidateLayout();
}

// Stops the blink timer and, if the element had focus, reports the loss. The link is copied into
// the queued closure so that it outlives the element and its environment.
void InputNode::disappear(Element& e) const {
    auto* x = e.extIf<InputExtra>();
    auto& g = graphOf(e);
    if (x && x->blinkTimer) g.cancelTimer(x->blinkTimer);
    if (g.focused == &e) {
        removeFocusGraph(e.graph);
        if (auto* f = e.env->find<FocusEntry>()) {
            auto link = f->link;
            g.pending.push_back([link] { link->lost(); });
        }
        if (g.inputMethodObserver) g.pending.push_back(g.inputMethodObserver);
    }
}

// Null for an element whose node is of another kind, which is how callers test for a text input.
const InputNode* inputNodeOf(const Element& e) { return dynamic_cast<const InputNode*>(e.node.get()); }

namespace {

View makeInput(FieldKind kind, Axis axis, std::string placeholder, Binding<std::string> text) {
    auto n = std::make_shared<InputNode>();
    n->fieldKind = kind;
    // An editor is vertical whatever axis is passed in.
    n->axis = kind == FieldKind::editor ? Axis::vertical : axis;
    n->placeholder = std::move(placeholder);
    n->text = std::move(text);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

}  // namespace

}  // namespace detail::input

namespace detail {

using namespace input;

// ---- hooks called by the graph ----

void focusMoved(Graph& g, Element* old, Element* now) {
    // The old element is finished before the new one starts. If both links write to the same
    // state, gained() therefore has the last word over lost().
    auto& m = g.impl();
    if (old && !old->disposed) {
        if (const InputNode* n = inputNodeOf(*old)) {
            auto& x = old->ext<InputExtra>();
            // Text still being composed is committed while the field is still marked as focused.
            n->commitPreedit(*old, x);
            x.focused = false;
            if (x.blinkTimer) m.cancelTimer(x.blinkTimer);
            // Zero stands for no timer, so disappear() will not cancel this one again.
            x.blinkTimer = 0;
            old->invalidateLayout();
            if (auto* f = old->env->find<FocusEntry>()) f->link->lost();
        }
    }
    const InputNode* n = now ? inputNodeOf(*now) : nullptr;
    if (n) {
        auto& x = now->ext<InputExtra>();
        x.focused = true;
        x.blinkStart = g.nowSeconds();
        x.keepCaretVisible = true;
        now->invalidateLayout();
        n->scheduleBlink(*now, x);
        if (auto* f = now->env->find<FocusEntry>()) f->link->gained();
        addFocusGraph(&g);
    } else {
        // Focus went to nothing or to an element that is not a text input, so resignFocus() has
        // nothing to do in this graph.
        removeFocusGraph(&g);
    }
    // Told last, once both elements and the graph list are up to date.
    if (m.inputMethodObserver) m.inputMethodObserver();
    g.requestFrame();
}

void scrollDragged(Element& scroll, bool ended, Size translation) {
    const auto mode = scrollDismissesKeyboardOf(*scroll.env);
    auto& g = graphOf(scroll);
    // Concerns the graph's focused input, whether or not it lies inside this scroll view. Other
    // focused elements keep their focus.
    if (!g.focused || !inputNodeOf(*g.focused)) return;
    // Immediately: as soon as the drag starts. Interactively: when the drag ends pulling down
    // towards the keyboard.
    if ((mode == ScrollDismissesKeyboardMode::immediately && !ended) ||
        (mode == ScrollDismissesKeyboardMode::interactively && ended && translation.height > 0))
        g.setFocus(nullptr);
}

// The harness reads fields through these.
const Element* findTextInput(const Element& e) {
    if (inputNodeOf(e)) return &e;
    for (const auto& k : e.kids)
        if (k)
            if (const Element* f = findTextInput(*k)) return f;
    return nullptr;
}

bool isTextInput(const Element& e) { return inputNodeOf(e) != nullptr; }

bool textInputMatches(const Element& e, const std::string& s) {
    const InputNode* n = inputNodeOf(e);
    if (!n) return false;
    // Compares with the bound value, not the stored form, so a single-line field bound to "a\nb"
    // matches with its line break.
    return n->placeholder == s || n->text.get() == s;
}

// Fills info with a snapshot of the field; for an element that is not a text input it returns
// false and leaves info as it was.
bool textFieldInfo(const Element& in, TextFieldInfo& info) {
    const InputNode* n = inputNodeOf(in);
    if (!n) return false;
    // Geometry is worked out on demand and cached in the element's InputExtra, so even this
    // reading call has to write to it. ensureGeometry() runs before the line height and layout
    // width are used below.
    auto& e = const_cast<Element&>(in);
    auto& x = e.ext<InputExtra>();
    n->ensureGeometry(e, x);
    const Traits t = n->traits(e);
    info.kind = n->fieldKind;
    info.axis = n->axis;
    info.text = n->text.get();
    const std::string& raw = x.store.utf8();
    info.displayed = n->fieldKind == FieldKind::secure ? QString(x.store.size(), QChar(0x2022)).toStdString() : raw;
    info.placeholder = n->placeholder;
    info.placeholderShown = !n->placeholder.empty() && x.store.empty() && x.preedit.isEmpty();
    info.focused = graphOf(e).focused == &e;
    // Store positions go through a UTF-8 offset to a character count: in an emoji followed by "a",
    // byte offset 5 gives 2.
    const auto scalarsTo = [&](int pos) { return scalarCount(raw, x.store.utf8Offset(pos)); };
    info.selectionStart = scalarsTo(x.store.selectionStart());
    info.selectionEnd = scalarsTo(x.store.selectionEnd());
    info.cursor = scalarsTo(x.store.position());
    info.selectedText = n->fieldKind == FieldKind::secure ? std::string() : x.store.selectedText().toStdString();
    info.preedit = x.preedit.toStdString();
    info.autocapitalization = t.autocap;
    // A secure field reports autocorrection as disabled whatever the environment says.
    info.autocorrectionDisabled = t.autocorrectionDisabled || n->fieldKind == FieldKind::secure;
    info.keyboardType = t.keyboard;
    info.textContentType = t.content;
    info.submitLabel = t.submit;
    info.backgroundHidden = t.backgroundHidden;
    info.lines = n->visualLines(e, x);
    // Height over line height, rounded: 50 over 20 gives 2.5 and so 3. The inner max keeps an
    // unset line height from dividing by zero, the outer one reports at least one line.
    info.visibleLines = std::max(1, int(std::lround(n->textArea(e).height / std::max(1.0, x.lineH))));
    // An editor's area can be taller than its text: room for ten lines with three lines of text
    // reports three.
    if (n->fieldKind == FieldKind::editor) info.visibleLines = std::min(info.visibleLines, info.lines);
    // The first paragraph decides the direction reported for the whole field.
    info.rightToLeft = n->para(e, x, 0, x.layoutWidth).rtl;
    info.caretRect = n->caretAt(e, x, x.store.position());
    info.caretVisible = n->caretShown(e, x);
    info.scrollOffset = x.scroll;
    return true;
}

}  // namespace detail

using namespace detail;
using namespace detail::input;

View TextField(std::string placeholder, Binding<std::string> text, Axis axis) {
    return makeInput(FieldKind::field, axis, std::move(placeholder), std::move(text));
}
View SecureField(std::string placeholder, Binding<std::string> text) {
    return makeInput(FieldKind::secure, Axis::horizontal, std::move(placeholder), std::move(text));
}
View TextEditor(Binding<std::string> text) { return makeInput(FieldKind::editor, Axis::vertical, {}, std::move(text)); }

void resignFocus() {
    // A copy, because clearing the focus leads to focusMoved(), which erases the graph from the
    // list and would upset a loop over the original.
    const auto graphs = focusGraphs();
    for (Graph* g : graphs) g->impl().setFocus(nullptr);
}

// Without an entry the answer is automatic, so callers need not tell an unset value from a default
// one.
Visibility scrollContentBackgroundOf(const Environment& env) {
    if (auto* x = env.find<BackgroundEntry>()) return x->value;
    return Visibility::automatic;
}
ScrollDismissesKeyboardMode scrollDismissesKeyboardOf(const Environment& env) {
    if (auto* x = env.find<DismissEntry>()) return x->value;
    return ScrollDismissesKeyboardMode::automatic;
}

View View::onSubmit(std::function<void()> action) const { return withEntry(*this, SubmitEntry{std::move(action)}); }
View View::typesTabs(bool on) const { return withEntry(*this, TabEntry{on}); }
View View::submitLabel(SubmitLabel l) const { return withEntry(*this, SubmitLabelEntry{l}); }
View View::keyboardType(KeyboardType k) const { return withEntry(*this, KeyboardEntry{k}); }
View View::textInputAutocapitalization(TextInputAutocapitalization c) const { return withEntry(*this, AutocapEntry{c}); }
View View::autocorrectionDisabled(bool d) const { return withEntry(*this, AutocorrectEntry{d}); }
View View::textContentType(TextContentType t) const { return withEntry(*this, ContentTypeEntry{t}); }
View View::keepsEndInView(bool on) const { return withEntry(*this, EndInViewEntry{on}); }
View View::onPasteImage(std::function<void(std::string)> action) const { return withEntry(*this, ImagePasteEntry{std::move(action)}); }
View View::focusedLink(std::shared_ptr<const FocusLink> link) const { return withEntry(*this, FocusEntry{std::move(link)}); }
// Adapts a boolean focus state to a FocusLink. The link shares the state's storage, so wants()
// reads what the app sets, and gained() and lost() write back what the graph did. After gained()
// the next build finds wish and focus in agreement and queues nothing.
View View::focused(FocusState<bool> f) const {
    struct Link final : FocusLink {
        std::shared_ptr<platform::Field<bool>> s;
        explicit Link(std::shared_ptr<platform::Field<bool>> st) : s(std::move(st)) {}
        bool wants() const override { return s->get(); }
        void gained() const override { s->set(true); }
        void lost() const override { s->set(false); }
    };
    return focusedLink(std::make_shared<const Link>(f.storage()));
}
View View::scrollDismissesKeyboard(ScrollDismissesKeyboardMode m) const { return withEntry(*this, DismissEntry{m}); }
View View::scrollContentBackground(Visibility v) const { return withEntry(*this, BackgroundEntry{v}); }
View readOnlyInput(const View& field, bool readOnly) { return withEntry(field, ReadOnlyEntry{readOnly}); }
// The entry carries no value; its presence alone is the signal, whereas readOnlyInput() can also
// pass false.
View directionFixedInput(const View& field) { return withEntry(field, FixedDirectionEntry{}); }

}  // namespace talvo::ui
