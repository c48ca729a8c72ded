#pragma once
// What the stacks share: measuring along and across a stack's axis (stacks.cpp,
// lazy_stacks.cpp, grids.cpp), which rows far out of sight may be let go, the identity a
// lazy stack's or a grid's child carries, and their children given or made on demand.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/detail/core.h"

namespace talvo::ui::detail {

inline double along(Axis a, Size s) { return a == Axis::vertical ? s.height : s.width; }
inline double across(Axis a, Size s) { return a == Axis::vertical ? s.width : s.height; }
inline std::optional<double> along(Axis a, Proposal p) { return a == Axis::vertical ? p.height : p.width; }
inline std::optional<double> across(Axis a, Proposal p) { return a == Axis::vertical ? p.width : p.height; }
inline Proposal make(Axis a, std::optional<double> al, std::optional<double> cr) {
    return a == Axis::vertical ? Proposal{cr, al} : Proposal{al, cr};
}

// Rows far from the viewport are parked at a far-away frame.
inline bool onScreen(const Element& k) { return !isParked(k.frame) && k.frame.width > 0; }

// A lazy stack or a grid lets far rows go this many lengths of the visible area beyond the
// rows it makes: scrolling to and fro near them does not make them again.
inline constexpr double releaseBeyondScreens = 2;

// Whether a row holds nothing the user is using: the selection, keyboard focus, the touch.
bool mayRelease(const Element& row);

// A child's key among the children of a lazy stack or a grid: its identity, else its place.
std::string keyOf(const View& v, std::size_t i);

// The identity a child carries, looking through the modifiers put on it after `.id` (a row
// may read `.id(x).onGeometryChange(...)`): what a scroll request names.
std::string carriedId(const View& v);

// A lazy stack's rows or a lazy grid's cells: given as views, or made on demand from `rows`
// (`rows.make` set) under the keys of their identities, each kept once made.
struct OnDemandChildren {
    std::vector<View> children;
    LazyRows rows;
    std::vector<std::string> rowKeys;
    mutable std::vector<std::optional<View>> made;

    // Rows to be made on demand instead of given.
    void makeOnDemand(LazyRows given) {
        rowKeys.reserve(given.ids.size());
        for (const std::string& id : given.ids) rowKeys.push_back("=" + id);
        made.resize(given.ids.size());
        rows = std::move(given);
    }
    bool onDemand() const { return bool(rows.make); }
    std::size_t count() const { return onDemand() ? rowKeys.size() : children.size(); }
    const View& child(std::size_t i) const {
        if (!onDemand()) return children[i];
        if (!made[i]) made[i] = rows.make(i).id(Id(rows.ids[i]));
        return *made[i];
    }
    std::string keyAt(std::size_t i) const { return onDemand() ? rowKeys[i] : keyOf(children[i], i); }
    std::string idAt(std::size_t i) const { return onDemand() ? rowKeys[i] : carriedId(children[i]); }
};

// Whether child i answers to `key`, by its key or by the identity it carries.
inline bool answersTo(const std::vector<std::string>& keys, const std::vector<std::string>& ids, std::size_t i,
                      const std::string& key) {
    return keys[i] == key || (i < ids.size() && ids[i] == key);
}

// Where the child answering to `key` is expected in a grid, from the grid's origin, and its
// expected height; none when `e` is no grid or holds no such child.
std::optional<double> gridEstimate(Element& e, const std::string& key, double* length);

// The axis, alignments and spacing of a lazy stack; none for any other node.
struct StackShape {
    Axis axis;
    HAlign h;
    VAlign v;
    double spacing;
};
std::optional<StackShape> lazyStackShape(const Node* n);

// The children of groups without modifiers, in their place among the others.
void flattenInto(std::vector<View>& out, std::vector<View> in);

}  // namespace talvo::ui::detail
