#pragma once
// Navigation stacks: a path of typed values, destinations chosen by the value's type, links,
// the navigation bar with its titles, back control and toolbar items.
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo::ui {

// The values pushed on a stack, bottom to top; each keeps its type.
class NavigationPath {
public:
    NavigationPath() = default;
    template <class T>
    void append(T v) { values_.push_back(AnyValue(std::move(v))); }
    void appendAny(AnyValue v) { if (v.has()) values_.push_back(std::move(v)); }
    // Removes up to n values from the top; more than there are empties the path.
    void removeLast(int n = 1) {
        while (n-- > 0 && !values_.empty()) values_.pop_back();
    }
    int count() const { return int(values_.size()); }
    bool empty() const { return values_.empty(); }
    const std::vector<AnyValue>& values() const { return values_; }
    bool operator==(const NavigationPath&) const = default;

private:
    std::vector<AnyValue> values_;
};

enum class TitleDisplayMode : std::uint8_t { automatic, inline_, large };
enum class ToolbarPlacement : std::uint8_t {
    automatic,
    navigationBarLeading,
    navigationBarTrailing,
    principal,
    cancellationAction,
    confirmationAction,
    topBarLeading,
    topBarTrailing,
    bottomBar
};
struct ToolbarItem {
    ToolbarPlacement placement = ToolbarPlacement::automatic;
    View content;
};

// A stack that keeps its own path.
View NavigationStack(View root);
// A stack whose path is the bound value; pushes and pops write it back.
View NavigationStack(Binding<NavigationPath> path, View root);
template <class T>
View NavigationStack(Binding<std::vector<T>> path, View root) {
    Binding<NavigationPath> mapped(
        [path] {
            NavigationPath p;
            for (const T& v : path.get()) p.append(v);
            return p;
        },
        [path](const NavigationPath& p) {
            std::vector<T> out;
            for (const AnyValue& v : p.values())
                if (v.type() && *v.type() == typeid(T)) out.push_back(v.template as<T>());
            path.set(out);
        });
    return NavigationStack(std::move(mapped), std::move(root));
}

// Pushes `value` on the stack the link is in; the stack's destination for its type builds the screen.
View NavigationLink(View label, AnyValue value);
View NavigationLink(std::string title, AnyValue value);
// Pushes the screen `destination` builds.
View NavigationLink(View label, std::function<View()> destination);

}  // namespace talvo::ui
