// The harness's text input verbs: focusing, typing, submitting, pasting, composing and
// reading a field's state.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "platform/ui/detail/core.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/testing/harness.h"

namespace talvo::ui {
namespace detail {
const Element* findTextInput(const Element& e);
bool isTextInput(const Element& e);
bool textInputMatches(const Element& e, const std::string& s);
bool textFieldInfo(const Element& e, TextFieldInfo& info);
}  // namespace detail

namespace {
// The field at or inside a found view, else the one around it.
detail::Element* fieldFor(const Found& f) {
    if (!f.element) return nullptr;
    if (const detail::Element* in = detail::findTextInput(*f.element)) return const_cast<detail::Element*>(in);
    // Starts at the parent, as the search above has already covered the element and what is inside
    // it. The nearest field around it wins.
    for (detail::Element* p = f.element->parent; p; p = p->parent)
        if (detail::isTextInput(*p)) return p;
    return nullptr;
}
}  // namespace

bool Harness::focus(const Found& f) {
    update();
    detail::Element* field = fieldFor(f);
    auto& m = graph_->impl();
    // A field that already has focus gets no tap, which could move its cursor.
    if (field && m.focused == field) return true;
    if (field) detail::settle(*field);
    tap(field ? Point{field->frame.midX(), field->frame.midY()} : f.center());
    if (field) return m.focused == field;
    // With no field found the tap went to the middle of the view, and focus in any text input
    // counts as success.
    return m.focused && detail::isTextInput(*m.focused);
}

void Harness::type(const std::string& text) {
    const QString q = QString::fromStdString(text);
    for (int i = 0; i < q.size(); ++i) {
        QString ch = q.mid(i, 1);
        // QString holds UTF-16, where a character such as U+1F600 takes two units. Both go in one
        // key press, and `i++` skips the second; sent apart, neither half would be a valid
        // character.
        if (q.at(i).isHighSurrogate() && i + 1 < q.size()) ch = q.mid(i++, 2);
        // Line breaks and tabs go as their real keys, so the field decides what they do; the other
        // characters carry key code 0 and only their text.
        if (ch == QStringLiteral("\n")) key(Key::return_, "\r");
        else if (ch == QStringLiteral("\t")) key(Key::tab, "\t");
        else key(0, ch.toStdString());
    }
}

void Harness::submit() { key(Key::return_, "\r"); }

// The clipboard must be filled before the chord, which makes the field read it. The text stays
// there afterwards.
void Harness::paste(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    keyChord(Key::v, KeyModifier::control);
}

void Harness::keyChord(int k, int modifiers) {
    update();
    // Sends no text with the key, so a chord such as Control+Z carries no character to insert.
    graph_->key(k, {}, modifiers);
    update();
}

// Sets only the preedit and leaves the commit at its default; commitComposition does the reverse.
// Calling it again sends a newer preedit, as an input method does while the user types.
void Harness::compose(const std::string& preedit) {
    update();
    InputMethodEvent ev;
    ev.preedit = preedit;
    graph_->inputMethod(ev);
    update();
}

void Harness::commitComposition(const std::string& text) {
    update();
    InputMethodEvent ev;
    ev.commit = text;
    graph_->inputMethod(ev);
    update();
}

// Empty both when no field is at, inside or around the view and when the field's state cannot be
// read.
std::optional<TextFieldInfo> Harness::fieldInfo(const Found& f) {
    update();
    detail::Element* field = fieldFor(f);
    if (!field) return std::nullopt;
    TextFieldInfo info;
    if (!detail::textFieldInfo(*field, info)) return std::nullopt;
    return info;
}

std::optional<TextFieldInfo> Harness::focusedField() {
    update();
    // Focus may be on an element that is not a text field; textFieldInfo then fails and the result
    // is empty.
    detail::Element* field = graph_->impl().focused;
    TextFieldInfo info;
    if (!field || !detail::textFieldInfo(*field, info)) return std::nullopt;
    return info;
}

// The first match in visiting order wins. Only the element and its frame are filled in, which is
// enough for focus() and fieldInfo().
Found Harness::findField(const std::string& s) {
    update();
    Found out;
    if (!graph_->rootElement()) return out;
    detail::visit(*graph_->rootElement(), [&](detail::Element& e) {
        if (out) return false;
        if (detail::textInputMatches(e, s)) {
            out.element = &e;
            detail::settle(e);
            out.frame = e.frame;
            return false;
        }
        return true;
    });
    return out;
}

}  // namespace talvo::ui
