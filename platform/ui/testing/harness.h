#pragma once
// Drives a view tree in tests: lay out at a size and environment, find nodes, read frames,
// tap, long-press, drag, scroll, type, advance time, write snapshots. Free of Qt.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/accessibility.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/graph.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo::ui {

struct HarnessOptions {
    Size size{393, 852};
    LayoutDirection direction = LayoutDirection::leftToRight;
    ColorScheme scheme = ColorScheme::light;
    bool reduceMotion = false;
    std::string language = "en";
    EdgeInsets safeArea{59, 0, 34, 0};
    double scale = 2;

    // English left-to-right or Arabic right-to-left, light or dark: the four variants
    // every screen is checked and snapshotted in.
    static HarnessOptions variant(bool arabic, bool dark, Size size = {393, 852}) {
        HarnessOptions o;
        o.size = size;
        o.direction = arabic ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
        o.language = arabic ? "ar" : "en";
        o.scheme = dark ? ColorScheme::dark : ColorScheme::light;
        return o;
    }
    // "en-light", "ar-dark" ...: the file-name suffix of a variant's snapshot.
    static std::string variantName(bool arabic, bool dark) {
        return std::string(arabic ? "ar" : "en") + "-" + (dark ? "dark" : "light");
    }
};

// A node found in the tree, with its frame in root points.
struct Found {
    detail::Element* element = nullptr;
    Rect frame;
    std::string text, label, identifier;
    explicit operator bool() const { return element != nullptr; }
    Point center() const { return {frame.midX(), frame.midY()}; }
};

class Harness {
public:
    explicit Harness(View root, HarnessOptions o = {});
    ~Harness();

    // Settles the tree: builds what is dirty, runs callbacks, lays out.
    void update();
    Graph& graph() { return *graph_; }
    const HarnessOptions& options() const { return options_; }
    void setEnvironment(Environment env);
    Environment environment() const;

    Found findText(const std::string& text);              // exact text of a Text view
    Found findTextContaining(const std::string& part);
    std::vector<Found> allTexts();
    Found findLabel(const std::string& accessibilityLabel);
    Found findIdentifier(const std::string& accessibilityIdentifier);
    Found findSymbol(const std::string& name);
    Found findId(const std::string& id);                  // `.id(...)` / ForEach identity
    // What the desktop's accessibility bus shows of the tree now (the window's one flattening).
    AccessibleNode accessibilityTree();

    // Pointer verbs wait first for a presentation on its way in to stand in place, as a user
    // does before touching it (taps land where it is drawn).
    void tap(Point p);
    void tap(const Found& f) { tap(f.center()); }
    void longPress(Point p, double seconds = 0.6);
    void drag(Point from, Point to, int steps = 8);
    void scroll(Point at, double dx, double dy);
    // Scrolls the scroll views around a found view, innermost first, as a user wheels each one,
    // until the view shows whole in each (in its middle; from its top when taller); returns it found
    // again at its new place (empty when it went away). Views scrolled out of sight take no touches.
    Found scrollIntoView(const Found& f);
    void key(int key, const std::string& text = {});
    // Moves the clock forward (frames at 60 per second), firing timers and animations.
    void advance(double seconds);
    double now() const { return now_; }

    // ---- text input verbs ----
    // Taps into the text field found (or the field around or inside it); true when that field
    // (or, with no field there, any text field) has focus afterwards.
    bool focus(const Found& f);
    // Types into the focused field one key press per character, as a physical keyboard would.
    void type(const std::string& text);
    // Return in the focused field.
    void submit();
    // Puts text on the clipboard and pastes it into the focused field.
    void paste(const std::string& text);
    // A key with modifiers (KeyModifier flags), e.g. keyChord(Key::z, KeyModifier::control).
    void keyChord(int key, int modifiers = KeyModifier::none);
    // Input-method composition: preedit shown at the cursor, then a commit.
    void compose(const std::string& preedit);
    void commitComposition(const std::string& text);
    // The text field at, inside or around a found view, and the focused one.
    std::optional<TextFieldInfo> fieldInfo(const Found& f);
    std::optional<TextFieldInfo> focusedField();
    // The first text field whose placeholder or text is exactly this.
    Found findField(const std::string& placeholderOrText);

    // ---- end of text input verbs ----

    // ---- presentation verbs ----

    // What the modal stack shows, bottom to top (presentations on their way out are left out).
    struct PresentationInfo {
        std::string kind;    // "sheet", "fullScreenCover", "alert", "confirmationDialog", "menu", "contextMenu", "popover"
        std::string detent;  // sheets: "medium" or "large"
        std::string title;   // alerts and dialogs
        Rect frame;          // where its surface is laid out (root points)
    };
    std::vector<PresentationInfo> presentations();
    // Dismisses the top presentation as the user would (drags a sheet down, taps outside a menu,
    // dialog or popover); false when it cannot be dismissed that way (interactive dismissal
    // disabled, a cover, an alert) or nothing is presented. Lets the animation finish.
    bool dismissTop();
    // Taps the row or button with this title in the top presentation (menus, alerts, dialogs);
    // false when there is none.
    bool tapMenuItem(const std::string& title);
    bool tapPresented(const std::string& text) { return tapMenuItem(text); }
    // Finds a text inside the top presentation only.
    Found findPresentedText(const std::string& text);


    // ---- end of presentation verbs ----

    // ---- navigation and list verbs ----
    // The titles of the first navigation stack's screens, bottom to top ("" for untitled ones).
    std::vector<std::string> navigationTitles();
    // Taps the top screen's back control; false when there is none.
    bool tapBack();
    // Drags a list row horizontally by dx points (negative: to the left) from its centre and
    // lets it settle.
    void swipeRow(const Found& row, double dx);
    // Pulls a scroll view down from near its top edge, past the refresh threshold.
    void pullToRefresh(const Found& scroll);

    // ---- end of navigation and list verbs ----

    // ---- shell ----
    // A drag that takes `seconds` from touch-down to release, in `steps` even moves; the
    // release speed (predictedEndLocation) follows from it.
    void dragOver(Point from, Point to, double seconds, int steps = 8);
    // ---- end of shell ----

    // ---- text selection verbs ----
    // Clicks twice or three times in a row on a point: the word or the line of selectable text there.
    void doubleClick(Point p);
    void tripleClick(Point p);
    // Presses, holds a moment and drags from one point to another: selects by character.
    void selectDrag(Point from, Point to, int steps = 8);
    // The selection now (inactive when nothing is selected), with its handles and Copy menu.
    detail::SelectionInfo selection();
    std::string selectedText() { return selection().text; }
    // Taps the selection's Copy menu; false when it does not show.
    bool tapCopy();
    // The system clipboard's text (empty when it holds none).
    std::string clipboardText();
    // A pinch at a point to `scale` times the size, in `steps` steps, then its end.
    void pinch(Point at, double scale, int steps = 6);
    // ---- mouse verbs (the window's desktop input) ----
    // A click of the primary button with keyboard modifiers held (KeyModifier flags).
    void click(Point p, int modifiers = KeyModifier::none);
    // Presses the primary button, moves it in `steps` moves and lets go, with no hold.
    void mouseDrag(Point from, Point to, int steps = 8, int modifiers = KeyModifier::none);
    // The secondary button at a point; true when it opened something. Lets the menu settle.
    bool secondaryClick(Point p);
    // A wheel turn with modifiers (Shift turns it sideways).
    void wheel(Point at, double dx, double dy, int modifiers = KeyModifier::none);
    // Files dropped at a point, as the window hands a drop over; true when a view took them.
    bool dropFiles(Point at, std::vector<std::string> paths);
    // ---- end of mouse verbs ----
    // ---- end of text selection verbs ----

    // Writes a PNG at the options' scale; returns false when the image could not be saved.
    bool snapshot(const std::string& path);

private:
    void settlePresentations();

    HarnessOptions options_;
    std::unique_ptr<Graph> graph_;
    double now_ = 1000;
};

}  // namespace talvo::ui
