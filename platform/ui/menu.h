#pragma once
// Pull-down menus and the items they (and context menus) show.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::ui {

struct MenuItem {
    enum class Kind : std::uint8_t { button, toggle, divider, section, submenu };
    Kind kind = Kind::button;
    std::string title;
    std::string systemImage;           // a symbol name, or empty
    ButtonRole role = ButtonRole::none;
    bool disabled = false;
    bool checked = false;              // a check mark (buttons) or the state of a toggle
    std::function<void()> action;      // buttons; toggles are handed the new state through onToggle
    std::function<void(bool)> onToggle;
    std::vector<MenuItem> children;    // sections (title may be empty) and submenus

    static MenuItem button(std::string title, std::function<void()> action, std::string systemImage = {},
                           ButtonRole role = ButtonRole::none) {
        MenuItem m;
        m.title = std::move(title);
        m.action = std::move(action);
        m.systemImage = std::move(systemImage);
        m.role = role;
        return m;
    }
    static MenuItem toggle(std::string title, bool isOn, std::function<void(bool)> onToggle,
                           std::string systemImage = {}) {
        MenuItem m;
        m.kind = Kind::toggle;
        m.title = std::move(title);
        m.checked = isOn;
        m.onToggle = std::move(onToggle);
        m.systemImage = std::move(systemImage);
        return m;
    }
    static MenuItem divider() {
        MenuItem m;
        m.kind = Kind::divider;
        return m;
    }
    static MenuItem section(std::string title, std::vector<MenuItem> items) {
        MenuItem m;
        m.kind = Kind::section;
        m.title = std::move(title);
        m.children = std::move(items);
        return m;
    }
    static MenuItem submenu(std::string title, std::vector<MenuItem> items, std::string systemImage = {}) {
        MenuItem m;
        m.kind = Kind::submenu;
        m.title = std::move(title);
        m.children = std::move(items);
        m.systemImage = std::move(systemImage);
        return m;
    }
    MenuItem checkmark(bool on = true) const { MenuItem m = *this; m.checked = on; return m; }
    MenuItem disabledIf(bool d = true) const { MenuItem m = *this; m.disabled = d; return m; }
};

// A button showing `label` that opens a pull-down menu of `items` anchored to it.
View Menu(View label, std::vector<MenuItem> items);

}  // namespace talvo::ui
