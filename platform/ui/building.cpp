// Building the element tree from views: creating, updating, reconciling and disposing of
// elements (declared in detail/core.h).
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/detail/core.h"
#include "platform/ui/detail/graph_impl.h"

namespace talvo::ui::detail {

namespace {
void disposeSettled(Element& e) {
    if (e.disposed) return;
    e.disposed = true;
    if (e.graph) e.graph->impl().addDamage(e.frame);
    passOn(e);
    for (auto& k : e.kids)
        if (k) disposeSettled(*k);
    for (auto& k : e.leaving)
        if (k) disposeSettled(*k);
    if (e.node) e.node->disappear(e);
    e.observation.reset();
    if (e.graph) graphOf(e).forget(&e);
}
}  // namespace

void dispose(Element& e) {
    if (e.disposed) return;
    settle(e);
    disposeSettled(e);
}

namespace {

struct Flat {
    std::string key;
    NodePtr node;
};

void flatten(const std::vector<View>& views, const std::string& prefix, std::vector<Flat>& out) {
    std::size_t i = 0;
    for (const auto& v : views) {
        const NodePtr& n = v.node();
        if (!n) { ++i; continue; }
        if (const auto* inner = n->flattened()) {
            flatten(*inner, prefix + std::to_string(i) + "/", out);
        } else if (const Id* id = n->explicitId()) {
            out.push_back({prefix + "=" + id->str(), n});
        } else {
            out.push_back({prefix + std::to_string(i), n});
        }
        ++i;
    }
}

}  // namespace

bool retire(Element& e) {
    for (Element* k = &e; k; k = k->kids.size() == 1 ? k->kid(0) : nullptr)
        if (k->node && k->node->beginRemoval(*k)) return true;
    return false;
}

std::unique_ptr<KeptState> keepState(const Element& e) {
    auto kept = std::make_unique<KeptState>();
    kept->kind = e.node->kind();
    kept->state = e.state;
    kept->viewState = e.node->keptViewState(e);
    for (const auto& k : e.kids)
        if (k)
            if (auto inner = keepState(*k)) kept->kids.emplace_back(k->key, std::move(*inner));
    if (!kept->state && !kept->viewState && kept->kids.empty()) return nullptr;
    return kept;
}

namespace {
// The view state a view being made takes back, for the same kind of view only: `kept`, given by
// who makes it, or what it kept under its key in a parent being made again itself.
const KeptState* takeKept(Element& e, const KeptState* kept) {
    const Graph::Impl::Restoring& r = graphOf(e).restoring;
    if (!kept && r.kept && r.parent == e.parent)
        for (const auto& [key, k] : r.kept->kids)
            if (key == e.key) kept = &k;
    if (!kept || kept->kind != e.node->kind()) return nullptr;
    e.state = kept->state;
    if (kept->viewState) e.node->restoreViewState(e, kept->viewState);
    return kept;
}
}  // namespace

std::unique_ptr<Element> create(Element* parent, const NodePtr& n, const EnvPtr& env, std::string key, const KeptState* kept) {
    auto e = std::make_unique<Element>();
    e->graph = parent ? parent->graph : nullptr;
    e->parent = parent;
    e->node = n;
    e->env = env;
    e->key = std::move(key);
    e->depth = parent ? parent->depth + 1 : 0;
    if (e->graph && !e->key.empty() && e->key.front() == '=')
        graphOf(*e).identified.emplace(e->key, Graph::Impl::Identified{e.get(), e->life});
    // The views its build makes take their state back from what it took back.
    Graph::Impl::Restoring outer;
    if (e->graph) {
        outer = graphOf(*e).restoring;
        graphOf(*e).restoring = {e.get(), takeKept(*e, kept)};
    }
    n->build(*e);
    if (e->graph) graphOf(*e).restoring = outer;
    n->appear(*e);
    return e;
}

void update(Element& e, const NodePtr& n, const EnvPtr& envIn) {
    EnvPtr env = envIn;
    const bool envSame = e.env == env || (e.env && env && *e.env == *env);
    if (envSame) env = e.env;
    if (n == e.node && envSame && !e.dirty) return;
    if (envSame && !e.dirty && n->sameValue(*e.node)) {
        e.node = n;
        return;
    }
    const NodePtr old = e.node;
    e.node = n;
    e.env = env;
    n->build(e);
    e.invalidateLayout(!n->drawsAsBefore(*old, envSame) && !n->defersChangeMark(e, *old, envSame));
}

namespace {
void reconcileFlat(Element& e, std::vector<Flat> flat);
}  // namespace

void reconcile(Element& e, const std::vector<View>& views) {
    std::vector<Flat> flat;
    flat.reserve(views.size());
    flatten(views, "", flat);
    reconcileFlat(e, std::move(flat));
}

// The one child of a modifier, a custom view's body ...: a Group there stays one element, which
// lays its children out (as the stack around it would, see GroupNode), since the node above
// measures and places a single child.
void reconcileOne(Element& e, const View& v) {
    const NodePtr& n = v.node();
    if (!n || !n->flattened()) return reconcile(e, std::vector<View>{v});
    reconcileFlat(e, {Flat{"0", n}});
}

namespace {
void reconcileFlat(Element& e, std::vector<Flat> flat) {
    const EnvPtr env = e.node->childEnv(e);
    // A child that comes now was not there when what is owed was owed.
    passOn(e);

    // Fast path: the same keys in the same order.
    bool same = flat.size() == e.kids.size();
    for (std::size_t i = 0; same && i < flat.size(); ++i)
        same = e.kids[i] && e.kids[i]->key == flat[i].key && e.kids[i]->node->kind() == flat[i].node->kind();
    if (same) {
        for (std::size_t i = 0; i < flat.size(); ++i) update(*e.kids[i], flat[i].node, env);
        return;
    }
    // (the child, its place before)
    std::unordered_map<std::string, std::pair<std::unique_ptr<Element>, std::size_t>> old;
    old.reserve(e.kids.size());
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
        auto& k = e.kids[i];
        if (k && !old.try_emplace(k->key, std::move(k), i).second) dispose(*k);
    }
    std::vector<std::unique_ptr<Element>> next;
    next.reserve(flat.size());
    // Children that stay but are drawn in another order change pixels where they overlap.
    bool reordered = false;
    std::size_t lastPlace = 0;
    for (auto& f : flat) {
        auto it = old.find(f.key);
        if (it != old.end() && it->second.first && it->second.first->node->kind() == f.node->kind()) {
            std::unique_ptr<Element> k = std::move(it->second.first);
            if (it->second.second < lastPlace) reordered = true;
            lastPlace = it->second.second;
            old.erase(it);
            update(*k, f.node, env);
            next.push_back(std::move(k));
        } else {
            next.push_back(create(&e, f.node, env, f.key));
        }
    }
    for (auto& [key, k] : old) {
        if (!k.first) continue;
        if (retire(*k.first)) e.leaving.push_back(std::move(k.first));
        else dispose(*k.first);
    }
    e.kids = std::move(next);
    // Otherwise a child that came is marked where it is placed and one that went where it was.
    e.invalidateLayout(reordered || !e.node->drawsOnlyChildren());
}
}  // namespace

}  // namespace talvo::ui::detail
