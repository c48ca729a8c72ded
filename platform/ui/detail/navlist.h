#pragma once
// What navigation stacks, screens, lists and rows share: values that views inside them hand
// up (titles, toolbar items, row backgrounds, swipe actions ...) and where they are kept.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/binding.h"
#include "platform/ui/detail/core.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"

namespace talvo::ui::detail {

enum class HostKind : std::uint8_t { stack, screen, list, row };

// Values handed up by modifiers below, kept per modifier element; the outermost wins a field.
struct PrefTable {
    struct Entry {
        int depth = 0;
        std::function<void(void*)> apply;
    };
    std::map<const Element*, Entry> entries;
    template <class P>
    P collect() const {
        std::vector<const Entry*> list;
        for (const auto& [k, v] : entries) list.push_back(&v);
        std::stable_sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) { return a->depth > b->depth; });
        P p;
        for (const Entry* en : list)
            if (en->apply) en->apply(&p);
        return p;
    }
};

struct HostNode : Node {
    virtual HostKind hostKind() const = 0;
    virtual PrefTable* prefs(Element&) const { return nullptr; }
    // A modifier below added, changed or removed its value.
    virtual void prefsChanged(Element&) const {}
};

// The nearest element above `e` hosting `k`.
inline Element* findHost(const Element& e, HostKind k) {
    for (Element* p = e.parent; p; p = p->parent)
        if (const auto* h = dynamic_cast<const HostNode*>(p->node.get()); h && h->hostKind() == k) return p;
    return nullptr;
}

struct ScreenPrefs {
    std::optional<std::string> title;
    std::optional<TitleDisplayMode> mode;
    bool backHidden = false;
    std::optional<Visibility> bar;
    std::optional<Visibility> barBackground;
    std::vector<ToolbarItem> items;
    std::optional<Color> background;
    struct Search {
        Binding<std::string> text;
        std::string prompt;
    };
    std::optional<Search> search;
};

struct RowPrefs {
    std::optional<View> background;
    std::optional<EdgeInsets> insets;
    std::optional<Visibility> separator;
    std::vector<SwipeAction> leading, trailing;
    bool fullLeading = true, fullTrailing = true;
};

// The search field a screen shows under its title.
View searchField(const ScreenPrefs::Search& s, const Environment& env);

// A modifier that hands a value up to the nearest host of its kind.
View handUp(const View& v, HostKind k, std::function<void(void*)> apply);

// Scroll views (controls.cpp).
bool scrollStateOf(const Element& e, Point* offset, bool* dragging);
// The first scroll view at or below `e`.
Element* firstScroll(Element& e);

// For the harness.
std::vector<std::string> navigationTitlesOf(Element& root);
// Stacks inside `e` whose top screen is a pushed one that may go back (its back control not
// hidden), deepest first; with the top screen of each.
struct PoppableStack {
    Element* stack = nullptr;
    Element* top = nullptr;
};
std::vector<PoppableStack> poppableStacks(Element& e);
// Goes back one screen, animated as the back control does.
void popTopScreen(Element& stack);

inline std::string trNav(const Environment& env, const char* en, const char* ar) {
    return env.language == "ar" ? ar : en;
}

}  // namespace talvo::ui::detail
