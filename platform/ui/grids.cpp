// Grids: rows of columns, realized by row near the visible area.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/stack_parts.h"
#include "platform/ui/lazy_grid.h"

namespace talvo::ui {
namespace detail {
namespace {

struct GridExtra : Extra {
    std::vector<std::string> keys;
    std::vector<std::string> ids;  // as LazyExtra::ids
    std::vector<double> rows;  // measured height per row, -1 when unknown
    double width = -1;
    std::size_t columns = 0;
    double average = 44;
    // The view state of each cell let go (none: it held none), as a lazy stack keeps its rows'.
    std::vector<std::unique_ptr<KeptState>> kept;
    // The height each cell last measured at the grid's width (-1: none), kept by key across
    // rebuilds: a row let go counts at its cells' heights, as a lazy stack's rows at their lengths.
    std::vector<double> cellHeights;
};

// Its cells are given or made on demand as a lazy stack's rows are (OnDemandChildren).
struct GridNode final : Node, OnDemandChildren {
    std::vector<GridItem> columns;
    double spacing = 8;
    HAlign alignment = HAlign::center;
    TALVO_NODE_KIND(GridNode)
    bool drawsOnlyChildren() const override { return true; }
    bool keepsChildPictures() const override { return true; }

    // Children are kept by key like a lazy stack's; only rows near the visible area get elements,
    // and cells made on demand are made only for those.
    void build(Element& e) const override {
        auto& x = e.ext<GridExtra>();
        const std::size_t n = count();
        std::vector<std::string> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = keyAt(i);
        std::unordered_map<std::string, std::unique_ptr<Element>> old;
        std::unordered_map<std::string, std::unique_ptr<KeptState>> oldKept;
        std::unordered_map<std::string, double> oldHeights;
        passOn(e);
        for (std::size_t i = 0; i < x.keys.size() && i < x.cellHeights.size(); ++i)
            if (x.cellHeights[i] >= 0) oldHeights.try_emplace(x.keys[i], x.cellHeights[i]);
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
            if (i >= x.keys.size()) continue;
            if (i < x.kept.size() && x.kept[i]) oldKept.try_emplace(x.keys[i], std::move(x.kept[i]));
            if (!e.kids[i]) continue;
            if (!old.try_emplace(x.keys[i], std::move(e.kids[i])).second) dispose(*e.kids[i]);
        }
        std::vector<std::unique_ptr<Element>> next(n);
        std::vector<std::unique_ptr<KeptState>> kept(n);
        for (std::size_t i = 0; i < n && !oldKept.empty(); ++i)
            if (auto it = oldKept.find(keys[i]); it != oldKept.end()) {
                kept[i] = std::move(it->second);
                oldKept.erase(it);
            }
        const EnvPtr env = childEnv(e);
        for (std::size_t i = 0; i < n && !old.empty(); ++i) {
            auto it = old.find(keys[i]);
            if (it == old.end()) continue;
            if (it->second->node->kind() == child(i).node()->kind()) {
                update(*it->second, child(i).node(), env);
                next[i] = std::move(it->second);
                old.erase(it);
            }
        }
        for (auto& [k, v] : old) {
            if (!v) continue;
            if (onScreen(*v) && retire(*v)) e.leaving.push_back(std::move(v));
            else dispose(*v);
        }
        x.cellHeights.assign(n, -1);
        for (std::size_t i = 0; i < n && !oldHeights.empty(); ++i)
            if (auto it = oldHeights.find(keys[i]); it != oldHeights.end()) x.cellHeights[i] = it->second;
        e.kids = std::move(next);
        x.keys = std::move(keys);
        x.kept = std::move(kept);
        x.ids.resize(n);
        for (std::size_t i = 0; i < n; ++i) x.ids[i] = idAt(i);
        x.rows.clear();  // rows may hold other children now
        e.invalidateLayout(false);  // as a lazy stack's rows, its cells mark what they change
    }

    std::vector<std::pair<double, double>> columnsFor(double width) const {
        // (x, width) of each column.
        std::vector<double> widths;
        std::vector<double> gaps;
        double fixed = 0;
        int flexible = 0;
        for (const auto& c : columns) {
            if (c.kind == GridItem::Kind::fixed) { widths.push_back(c.minimum); fixed += c.minimum; }
            else if (c.kind == GridItem::Kind::flexible) { widths.push_back(-1); ++flexible; }
            else {
                // Adaptive: as many columns of at least `minimum` as fit.
                const double gap = c.spacing.value_or(spacing);
                int n = std::max(1, int((width - fixed + gap) / (c.minimum + gap)));
                for (int i = 0; i < n; ++i) { widths.push_back(-2); gaps.push_back(gap); }
                continue;
            }
            gaps.push_back(c.spacing.value_or(spacing));
        }
        if (widths.empty()) widths.push_back(-1), gaps.push_back(spacing), ++flexible;
        double gapTotal = 0;
        for (std::size_t i = 0; i + 1 < gaps.size(); ++i) gapTotal += gaps[i];
        int open = 0;
        for (double w : widths) open += w < 0;
        const double each = open ? std::max(0.0, (width - fixed - gapTotal) / open) : 0;
        std::vector<std::pair<double, double>> out;
        double x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            double w = widths[i] < 0 ? each : widths[i];
            if (widths[i] == -1 && i < columns.size()) w = std::clamp(w, columns[i].minimum, columns[i].maximum);
            out.push_back({x, w});
            x += w + (i < gaps.size() ? gaps[i] : spacing);
        }
        return out;
    }

    Element& realize(Element& e, std::size_t i) const {
        if (!e.kids[i]) {
            auto& x = e.ext<GridExtra>();
            const bool keptOne = i < x.kept.size() && x.kept[i];
            e.kids[i] = create(&e, child(i).node(), childEnv(e), x.keys[i], keptOne ? x.kept[i].get() : nullptr);
            if (keptOne) x.kept[i].reset();
        }
        return *e.kids[i];
    }

    // Lets the cells of a row far out of sight go, unless one holds what the user is using:
    // their view state stays, and the row counts at the height it measured.
    void releaseRow(Element& e, std::size_t first, std::size_t end) const {
        for (std::size_t i = first; i < end; ++i)
            if (e.kids[i] && !mayRelease(*e.kids[i])) return;
        auto& x = e.ext<GridExtra>();
        x.kept.resize(e.kids.size());
        for (std::size_t i = first; i < end; ++i) {
            if (!e.kids[i]) continue;
            std::unique_ptr<Element> k = std::move(e.kids[i]);
            x.kept[i] = keepState(*k);
            dispose(*k);
        }
    }

    // The height of a row of cells let go, from what each measured; none when one never did.
    static std::optional<double> keptHeight(Element& e, std::size_t row, std::size_t columns) {
        const auto& x = e.ext<GridExtra>();
        double hgt = 0;
        for (std::size_t i = row * columns; i < std::min((row + 1) * columns, x.cellHeights.size()); ++i) {
            if (x.cellHeights[i] < 0) return std::nullopt;
            hgt = std::max(hgt, x.cellHeights[i]);
        }
        return hgt;
    }

    // The height of a row: measured when its children exist (or `force` builds them), else the estimate.
    double rowHeight(Element& e, std::size_t row, const std::vector<std::pair<double, double>>& cols, LayoutCtx& l,
                     bool force) const {
        auto& x = e.ext<GridExtra>();
        const std::size_t n = cols.size();
        bool known = x.rows[row] >= 0;
        for (std::size_t j = 0; known && j < n && row * n + j < e.kids.size(); ++j)
            known = e.kids[row * n + j] && e.kids[row * n + j]->layoutValid;
        if (known) return x.rows[row];
        if (!force) {
            bool any = false;
            for (std::size_t j = 0; j < n && row * n + j < e.kids.size(); ++j) any = any || e.kids[row * n + j];
            // A row let go counts at the heights its cells measured, one never made at the estimate.
            if (!any) return x.rows[row] >= 0 ? x.rows[row] : keptHeight(e, row, n).value_or(x.average);
        }
        return measuredRowHeight(e, row, cols, l);
    }

    // rowHeight's measuring, out of line: rowHeight is asked of every row of a long grid at each
    // layout, and answers inline for the rows far away, at the cost of a look at their heights.
    [[gnu::noinline]] double measuredRowHeight(Element& e, std::size_t row, const std::vector<std::pair<double, double>>& cols,
                                               LayoutCtx& l) const {
        auto& x = e.ext<GridExtra>();
        const std::size_t n = cols.size();
        double hgt = 0;
        for (std::size_t j = 0; j < n && row * n + j < e.kids.size(); ++j) {
            const double cell = fin(detail::measure(realize(e, row * n + j), {cols[j].second, std::nullopt}, l).height);
            x.cellHeights[row * n + j] = cell;
            hgt = std::max(hgt, cell);
        }
        x.rows[row] = hgt;
        return hgt;
    }

    std::vector<std::pair<double, double>> prepare(Element& e, double width) const {
        auto& x = e.ext<GridExtra>();
        auto cols = columnsFor(width);
        const std::size_t rows = (count() + cols.size() - 1) / cols.size();
        if (x.width != width || x.columns != cols.size() || x.rows.size() != rows) {
            // Cells measured at another width hold for it alone.
            if (x.width != width || x.columns != cols.size()) x.cellHeights.assign(count(), -1);
            x.width = width;
            x.columns = cols.size();
            x.rows.assign(rows, -1);
        }
        x.cellHeights.resize(count(), -1);
        return cols;
    }

    void refreshAverage(Element& e) const {
        auto& x = e.ext<GridExtra>();
        double sum = 0;
        int n = 0;
        for (double v : x.rows)
            if (v >= 0) { sum += v; ++n; }
        if (n > 0) x.average = sum / n;
    }

    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        // Its height is what its rows add up to, whatever is offered: a height offered takes the
        // answer without one, instead of going over every row again.
        if (p.height) return detail::measure(e, {p.width, std::nullopt}, l);
        const double width = p.width && std::isfinite(*p.width) ? *p.width : 320;
        auto cols = prepare(e, width);
        auto& x = e.ext<GridExtra>();
        // Measure a first screenful so the estimate of the rest is sensible.
        double len = 0;
        for (std::size_t r = 0; r < x.rows.size() && len < 1000; ++r) len += rowHeight(e, r, cols, l, true) + spacing;
        refreshAverage(e);
        double hgt = 0;
        for (std::size_t r = 0; r < x.rows.size(); ++r) hgt += rowHeight(e, r, cols, l, false);
        hgt += spacing * double(std::max<std::size_t>(1, x.rows.size()) - 1);
        return {width, hgt};
    }

    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto cols = prepare(e, r.width);
        auto& x = e.ext<GridExtra>();
        const std::size_t n = cols.size();
        const Rect vp = l.viewport.value_or(r);
        const double margin = vp.height * 0.5 + 50;
        const double lo = vp.y - margin, hi = vp.maxY() + margin;
        const double releaseBeyond = vp.height * releaseBeyondScreens;
        double y = r.y;
        for (std::size_t row = 0; row < x.rows.size(); ++row) {
            double hgt = rowHeight(e, row, cols, l, false);
            const bool near = y + hgt >= lo && y <= hi;
            if (near) hgt = rowHeight(e, row, cols, l, true);
            else if (y + hgt < lo - releaseBeyond || y > hi + releaseBeyond)
                releaseRow(e, std::min(row * n, e.kids.size()), std::min(row * n + n, e.kids.size()));
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t i = row * n + j;
                if (i >= e.kids.size()) break;
                if (!near) {
                    // Far away: keep the element (and its state) but out of sight.
                    if (e.kids[i]) {
                        e.kids[i]->frame = parkedFrame;
                        e.kids[i]->placeValid = false;
                    }
                    continue;
                }
                Size s = detail::measure(*e.kids[i], {cols[j].second, std::nullopt}, l);
                const double w = std::isfinite(s.width) ? std::min(s.width, cols[j].second) : cols[j].second;
                const double cx = leadingX(r, cols[j].first + alignX(alignment, cols[j].second, w, LayoutDirection::leftToRight), w,
                                           e.env->layoutDirection);
                detail::place(*e.kids[i], {cx, y + (hgt - fin(s.height)) / 2, w, fin(s.height)}, l);
            }
            y += hgt + spacing;
        }
        refreshAverage(e);
    }
};

}  // namespace

std::optional<double> gridEstimate(Element& e, const std::string& key, double* length) {
    const auto* g = dynamic_cast<const GridNode*>(e.node.get());
    if (!g) return std::nullopt;
    auto* x = e.extIf<GridExtra>();
    if (!x || x->columns == 0) return std::nullopt;
    for (std::size_t i = 0; i < x->keys.size(); ++i) {
        if (!answersTo(x->keys, x->ids, i, key)) continue;
        double pos = 0;
        for (std::size_t r = 0; r < i / x->columns && r < x->rows.size(); ++r)
            pos += (x->rows[r] >= 0 ? x->rows[r] : x->average) + g->spacing;
        if (length) {
            const std::size_t r = i / x->columns;
            *length = r < x->rows.size() && x->rows[r] >= 0 ? x->rows[r] : x->average;
        }
        return pos;
    }
    return std::nullopt;
}

}  // namespace detail

View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, std::vector<View> children, HAlign alignment) {
    auto n = std::make_shared<detail::GridNode>();
    n->columns = std::move(columns);
    n->spacing = spacing.value_or(8);
    n->alignment = alignment;
    detail::flattenInto(n->children, std::move(children));
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, LazyRows cells, HAlign alignment) {
    auto n = std::make_shared<detail::GridNode>();
    n->columns = std::move(columns);
    n->spacing = spacing.value_or(8);
    n->alignment = alignment;
    n->makeOnDemand(std::move(cells));
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

}  // namespace talvo::ui
