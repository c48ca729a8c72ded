// The input method of a text field or editor: a composition shown at the caret and committed,
// and what the window's input method reads of the focused field.
#include <algorithm>

#include "platform/ui/detail/text_input_node.h"

namespace talvo::ui::detail::input {

// Does nothing when no observer is installed on the element's graph.
void notifyInputMethod(Element& e) {
    auto& g = graphOf(e);
    if (g.inputMethodObserver) g.inputMethodObserver();
}

// Turns the composition into ordinary text. The preedit is copied out and cleared before insert
// runs, so insert never sees the same text still pending as a composition.
void InputNode::commitPreedit(Element& e, InputExtra& x) const {
    if (x.preedit.isEmpty()) return;
    QString p = x.preedit;
    x.preedit.clear();
    insert(e, x, p, false);
}

// Each event replaces the composition whole: the old preedit is dropped, any commit is inserted,
// then the new preedit is stored. An event with all of these empty therefore just ends the
// composition. A disabled or read-only field returns false before anything is touched.
bool InputNode::inputMethod(Element& e, const InputMethodEvent& ev) const {
    auto& x = e.ext<InputExtra>();
    if (!e.env->enabled || traits(e).readOnly) return false;
    ensureGeometry(e, x);
    x.preedit.clear();
    x.geometryValid = false;
    if (!ev.commit.empty() || ev.replaceLength != 0) {
        // The replacement range is relative to the caret and becomes a selection for insert to act
        // on. With the caret at 5, a start of -2 and a length of 2 select 3 to 5. A selection that
        // already stands takes precedence and the range is ignored.
        if (ev.replaceLength != 0 && !x.store.hasSelection()) {
            const int at = x.store.position();
            const int from = std::clamp(at + ev.replaceStart, 0, x.store.size());
            const int to = std::clamp(from + ev.replaceLength, 0, x.store.size());
            x.store.setPosition(from);
            x.store.setPosition(to, true);
        }
        // Also reached with an empty commit when only a replacement range was given.
        insert(e, x, QString::fromStdString(ev.commit), false);
    }
    x.preedit = QString::fromStdString(ev.preedit);
    x.preeditCursor = ev.preeditCursor;
    // The placeholder hides while composing.
    showPlaceholder(e, x);
    changedCursor(e, x);
    return true;
}

}  // namespace talvo::ui::detail::input

namespace talvo::ui::detail {

using namespace input;

bool textInputMethod(Element& focused, const InputMethodEvent& ev) {
    const InputNode* n = inputNodeOf(focused);
    return n && n->inputMethod(focused, ev);
}

// Returns false with q untouched when the element has no input node. A disabled or read-only field
// still gets its answers and returns true, with enabled false.
bool textInputQuery(const Element& focusedIn, InputMethodQuery& q) {
    const InputNode* n = inputNodeOf(focusedIn);
    if (!n) return false;
    auto& e = const_cast<Element&>(focusedIn);
    auto& x = e.ext<InputExtra>();
    n->ensureGeometry(e, x);
    const Traits t = n->traits(e);
    q.enabled = e.env->enabled && !t.readOnly;  // no keyboard for a field that takes no input
    q.cursorRect = n->caretAt(e, x, x.store.position());
    const int b = x.store.cursorLine();
    const int lineStart = x.store.lineStart(b);
    const bool secure = n->fieldKind == FieldKind::secure;
    // A secure field reports empty text, so both positions below must be 0 to stay within it.
    const QString para = secure ? QString() : x.store.lineText(b);
    q.surroundingText = para.toStdString();
    q.cursorPosition = secure ? 0 : int(scalarCount(para, x.store.position() - lineStart));
    // The anchor may lie on another line than the caret, so it is clamped to this one. With a line
    // starting at 10 and 6 long, an anchor at 3 gives 0 and one at 30 gives 6.
    q.anchorPosition = secure ? 0 : int(scalarCount(para, std::clamp(x.store.anchor() - lineStart, 0, int(para.size()))));
    // A document's own selection, with its paragraph separators.
    q.selectedText = secure ? std::string() : x.store.selectedText().replace(QChar('\n'), QChar::ParagraphSeparator).toStdString();
    int h = Qt::ImhNone;
    switch (t.keyboard) {
    case KeyboardType::asciiCapable: h |= Qt::ImhLatinOnly; break;
    case KeyboardType::numberPad: h |= Qt::ImhDigitsOnly; break;
    case KeyboardType::decimalPad: h |= Qt::ImhFormattedNumbersOnly; break;
    case KeyboardType::phonePad: h |= Qt::ImhDialableCharactersOnly; break;
    case KeyboardType::emailAddress: h |= Qt::ImhEmailCharactersOnly; break;
    case KeyboardType::URL: h |= Qt::ImhUrlCharactersOnly; break;
    default: break;
    }
    // Hints accumulate, so this adds to whatever the keyboard type chose.
    if (t.content == TextContentType::oneTimeCode) h |= Qt::ImhDigitsOnly;
    if (t.autocap == TextInputAutocapitalization::never) h |= Qt::ImhNoAutoUppercase;
    if (t.autocap == TextInputAutocapitalization::characters) h |= Qt::ImhPreferUppercase;
    if (t.autocorrectionDisabled) h |= Qt::ImhNoPredictiveText;
    if (secure) h |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (!n->singleLine()) h |= Qt::ImhMultiLine;
    q.hints = h;
    switch (t.submit) {
    case SubmitLabel::return_: q.enterKey = Qt::EnterKeyReturn; break;
    case SubmitLabel::done: q.enterKey = Qt::EnterKeyDone; break;
    case SubmitLabel::go:
    case SubmitLabel::join: q.enterKey = Qt::EnterKeyGo; break;
    case SubmitLabel::send: q.enterKey = Qt::EnterKeySend; break;
    case SubmitLabel::search: q.enterKey = Qt::EnterKeySearch; break;
    case SubmitLabel::next:
    case SubmitLabel::continue_: q.enterKey = Qt::EnterKeyNext; break;
    }
    // Overrides the submit label chosen above.
    if (n->fieldKind == FieldKind::editor) q.enterKey = Qt::EnterKeyReturn;
    return true;
}

}  // namespace talvo::ui::detail
