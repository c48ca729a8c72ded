// Pull-down menus (a button that opens a menu anchored to it) and context menus (opened by a
// long press), both shown on the modal stack; and the menu card they share.
#include "platform/ui/menu.h"

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/present.h"

namespace talvo::ui {
namespace detail {
namespace {

// Shows menus from two kinds of trigger and builds the card that lists their items. A MenuNode
// keeps an open flag in its element's extra; the trigger sets it, the element builds again, and
// that build hands a request with the items to the modal stack, along with a callback that clears
// the flag. menuCard lays out the entry's items through CardBuilder, which collects rows and
// decides where separators go. Entering a submenu or going back changes the entry's list of titles
// and marks the card dirty, so the next card is found by walking those titles down from the
// top-level items.
struct MenuExtra : Extra {
    bool open = false;
    std::optional<Point> at;  // opened by the secondary button there
};

// Opens its menu from the label's button (pull-down) or a long press on its content (context).
struct MenuNode final : Node {
    View label;
    std::vector<MenuItem> items;
    bool context = false;
    TALVO_NODE_KIND(MenuNode)
    AccessibleKind accessibleKind() const override { return context ? AccessibleKind::passThrough : AccessibleKind::menu; }
    bool takesKeyboardFocus() const override { return context; }
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        auto& x = e.ext<MenuExtra>();
        Element* self = &e;
        std::weak_ptr<int> alive = e.life;
        auto setOpen = [self, alive](bool open) {
            // The callbacks may run after the element is gone, so the life token is tested before
            // self is touched.
            if (alive.expired() || self->disposed) return;
            auto& m = self->ext<MenuExtra>();
            if (open) m.at = graphOf(*self).menuAt;
            if (m.open == open) return;
            m.open = open;
            self->markDirty();
        };
        auto open = [setOpen] { setOpen(true); };
        reconcileOne(e, context ? label.onLongPressGesture(open) : Button(label, open));
        PresentRequest req;
        req.kind = context ? PresentKind::contextMenu : PresentKind::menu;
        req.items = items;
        req.at = x.at;
        // Open or closed is carried by whether the optional holds something; the value inside is
        // empty because the items travel in the request.
        presentFrom(e, std::move(req), x.open ? std::optional<AnyValue>(AnyValue()) : std::nullopt,
                    [setOpen] { setOpen(false); }, {});
        e.dirty = false;
    }
    void disappear(Element& e) const override { presenterGone(e); }
};

View menuView(View label, std::vector<MenuItem> items, bool context) {
    auto n = std::make_shared<MenuNode>();
    n->label = std::move(label);
    n->items = std::move(items);
    n->context = context;
    return View(std::shared_ptr<const Node>(std::move(n)));
}

// ---- the card ----

const Color separatorThick = Color::dynamic(Color::black.opacity(0.07), Color::black.opacity(0.35));

struct RowStyle {
    View makeBody(const ButtonConfiguration& c) const {
        return c.labelView().background(c.isPressed ? Color::gray(0.5, 0.22) : Color::clear);
    }
};

// Decides whether the card keeps a column for check marks. Sections are searched because their
// rows share the card; submenus are not, because their rows appear in a card of their own. A
// toggle that is off does not count.
bool anyCheck(const std::vector<MenuItem>& items) {
    for (const auto& m : items) {
        if (m.kind == MenuItem::Kind::section && anyCheck(m.children)) return true;
        if ((m.kind == MenuItem::Kind::button || m.kind == MenuItem::Kind::toggle) && m.checked) return true;
    }
    return false;
}

// Searches one menu level, sections included, and returns the first submenu with that title in
// reading order. The pointer leads into the given list, which has to outlive it.
const MenuItem* findSubmenu(const std::vector<MenuItem>& items, const std::string& title) {
    for (const auto& m : items) {
        if (m.kind == MenuItem::Kind::submenu && m.title == title) return &m;
        if (m.kind == MenuItem::Kind::section)
            if (const MenuItem* s = findSubmenu(m.children, title)) return s;
    }
    return nullptr;
}

// Separators depend on what came before, which the two flags remember. For A, B, a divider and an
// untitled section holding C, the rows become A, thin line, B, thick line, C: the section's
// opening thick line is dropped because the divider has just put one there, and finish() takes off
// the closing one.
struct CardBuilder {
    std::shared_ptr<PresentEntry> x;
    bool checks = false;
    std::vector<View> rows;
    bool needThin = false;  // a thin line goes before the next row
    bool lastThick = false;

    void thick() {
        if (rows.empty() || lastThick) return;
        rows.push_back(Rectangle().fill(separatorThick).frame({.height = 8}));
        needThin = false;
        lastThick = true;
    }
    void row(const MenuItem& m) {
        if (needThin) rows.push_back(Divider());
        needThin = true;
        lastThick = false;
        const bool destructive = m.role == ButtonRole::destructive;
        std::vector<View> parts;
        if (checks) {
            // Rows without a mark get a clear box of the same 22 by 22 points, so the titles line
            // up.
            parts.push_back(m.checked ? Image(Symbol{"checkmark"}).font(Font::system(15, Weight::semibold)).frame(22, 22, Alignment::leading)
                                      : Rectangle().fill(Color::clear).frame(22, 22));
        }
        parts.push_back(Text(m.title).font(Font::system(17)).lineLimit(2));
        parts.push_back(Spacer(8));
        if (m.kind == MenuItem::Kind::submenu)
            parts.push_back(Image(Symbol{"chevron.forward"}).font(Font::system(14, Weight::semibold)).foregroundStyle(Color::secondary));
        else if (!m.systemImage.empty())
            parts.push_back(Image(Symbol{m.systemImage}).font(Font::system(17)).frame({.minWidth = 22}));
        View label = HStack(VAlign::center, 0, std::move(parts))
                         .padding(Edges::horizontal, 16)
                         .frame({.maxWidth = Infinity, .minHeight = 44})
                         .contentShape(Rectangle())
                         .foregroundStyle(m.disabled ? Color::tertiary : destructive ? Color::red : Color::primary);
        // The handlers hold the entry weakly, so a row does not keep a closed menu's entry alive;
        // they have to lock it and test dismissed before acting.
        std::weak_ptr<PresentEntry> weak = x;
        std::function<void()> act;
        if (m.kind == MenuItem::Kind::submenu) {
            act = [weak, title = m.title] {
                auto e = weak.lock();
                if (!e || e->dismissed) return;
                e->submenuTitles.push_back(title);
                if (e->card) e->card->markDirty();
            };
        } else {
            // A toggle is handed the opposite of the state it was built with: a checked one calls
            // onToggle(false).
            auto run = m.kind == MenuItem::Kind::toggle
                           ? std::function<void()>([f = m.onToggle, on = m.checked] { if (f) f(!on); })
                           : m.action;
            // Choosing closes the menu first, then runs the item.
            act = [weak, run] {
                auto e = weak.lock();
                if (!e || e->dismissed) return;
                dismissEntry(e, true);
                if (run) run();
            };
        }
        rows.push_back(Button(label, act, m.role).buttonStyle(ButtonStyle(RowStyle{})).disabled(m.disabled).accessibilityLabel(m.title));
    }
    void list(const std::vector<MenuItem>& items) {
        for (const auto& m : items) {
            switch (m.kind) {
            case MenuItem::Kind::divider: thick(); break;
            case MenuItem::Kind::section:
                thick();
                if (!m.title.empty()) {
                    rows.push_back(Text(m.title).font(Font::system(13)).foregroundStyle(Color::secondary).lineLimit(1)
                                       .padding(EdgeInsets{8, 16, 6, 16}).frame({.maxWidth = Infinity, .alignment = Alignment::leading}));
                    // The header clears both flags: its first row follows without a thin line, and
                    // a thick line can still close a section that has no rows.
                    needThin = false;
                    lastThick = false;
                }
                list(m.children);
                thick();
                break;
            default: row(m);
            }
        }
    }
    // A separator at the very end has nothing below it.
    void finish() {
        if (lastThick && !rows.empty()) rows.pop_back();
    }
};

}  // namespace

View menuCard(const std::shared_ptr<PresentEntry>& x) {
    const std::vector<MenuItem>* items = &x->req.items;
    std::vector<View> header;
    // A submenu shows in place of its menu, with a row leading back.
    for (const auto& title : x->submenuTitles) {
        const MenuItem* s = findSubmenu(*items, title);
        // A title that is not found ends the walk, and the card shows the items of the last level
        // reached.
        if (!s) break;
        items = &s->children;
    }
    CardBuilder b;
    b.x = x;
    b.checks = anyCheck(*items);
    if (!x->submenuTitles.empty()) {
        std::weak_ptr<PresentEntry> weak = x;
        auto back = [weak] {
            auto e = weak.lock();
            // A second tap can arrive before the card is built again, when the list may already be
            // empty; pop_back on an empty vector is undefined.
            if (!e || e->dismissed || e->submenuTitles.empty()) return;
            e->submenuTitles.pop_back();
            if (e->card) e->card->markDirty();
        };
        b.rows.push_back(Button(HStack(VAlign::center, 8, {
                                    Image(Symbol{"chevron.backward"}).font(Font::system(14, Weight::semibold)),
                                    Text(x->submenuTitles.back()).font(Font::system(17, Weight::semibold)).lineLimit(1),
                                    Spacer(8),
                                })
                                    .padding(Edges::horizontal, 16)
                                    .frame({.maxWidth = Infinity, .minHeight = 44})
                                    .contentShape(Rectangle()),
                                back)
                             .buttonStyle(ButtonStyle(RowStyle{})));
        // The back row is pushed without row(), so no thin line is pending. If the submenu has no
        // items, finish() removes this separator again.
        b.thick();
    }
    b.list(*items);
    b.finish();
    return VStack(HAlign::leading, 0, std::move(b.rows)).foregroundStyle(Color::primary);
}

}  // namespace detail

View Menu(View label, std::vector<MenuItem> items) { return detail::menuView(std::move(label), std::move(items), false); }

View View::contextMenu(std::vector<MenuItem> items) const { return detail::menuView(*this, std::move(items), true); }

}  // namespace talvo::ui
