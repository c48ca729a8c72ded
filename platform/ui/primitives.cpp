// Leaves: text, images, symbols, shapes, fills, spacers, dividers, and custom views.
#include <QImage>
#include <QTextLine>
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/long_paragraph.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui {
namespace detail {

// Implements the basic views as nodes that hold a description, while what changes from frame to
// frame stays in the Element's extra. Control passes from build, which sets colour targets or
// reconciles children, through measure and place to draw. Text carries the most state: measure
// keeps its layouts so that place can reuse one, and markPlaced compares the placed layout with
// the one before to repaint few lines. Symbols and pictures come from static caches shared between
// nodes. The builders at the end fill a node first and then hand it out as const inside a View.
std::optional<Axis> parentAxis(const Element& e) {
    for (const Element* p = e.parent; p; p = p->parent) {
        if (auto a = p->node->stackAxis()) return a;
        // A wrapper with a single child is looked through; a parent with several children that is
        // no stack ends the search, since its children do not line up along an axis.
        if (p->kids.size() != 1) return std::nullopt;
    }
    return std::nullopt;
}

// Applies f to a copy of the element's environment and keeps the result in EnvExtra. The same
// source pointer and the same node return the kept one without running f again.
EnvPtr deriveEnv(Element& e, const std::function<void(Environment&)>& f) {
    auto& x = e.ext<EnvExtra>();
    if (x.derived && x.source == e.env && x.node == e.node.get()) return x.derived;
    auto env = std::make_shared<Environment>(*e.env);
    f(*env);
    // An equal result keeps the old pointer, so code that compares environments by pointer sees no
    // change; only the source and node are brought up to date.
    if (x.derived && *x.derived == *env) {
        x.source = e.env;
        x.node = e.node.get();
        return x.derived;
    }
    x.source = e.env;
    x.node = e.node.get();
    x.derived = env;
    return env;
}

// A modified Group's layout inside an enclosing stack (stacks.cpp); false when none encloses it.
bool groupMeasureAsStack(Element& e, Proposal p, LayoutCtx& l, Size* out);
bool groupPlaceAsStack(Element& e, Rect r, LayoutCtx& l);

namespace {

// Replaces a missing or infinite proposal with the fallback: with fallback 0, nothing and infinity
// both give 0, while 40 stays 40.
double finiteOr(std::optional<double> v, double fallback) {
    return v && std::isfinite(*v) ? *v : fallback;
}

// A leaf's solid colour moves to a new one under an animation; gradients change at once.
void animateColor(Element& e, AnimatedExtra& x, const ShapeStyle& s) {
    // Only a solid colour is taken from this brush, so a unit square can stand in for the frame;
    // draw makes the gradient brush with the real one.
    const QBrush b = brushFor(s, *e.env, Rect{0, 0, 1, 1});
    if (!b.gradient()) {
        QColor c = b.color();
        animateTo(e, x, colorComponents(c));
    } else {
        // With the slot off, animatedColor returns nothing and ShapeNode::draw takes its brush
        // from the style, not from a colour left over from before.
        x.initialized = false;
        x.slot.active = false;
    }
}
// Gives the colour as it stands in its animation, or nothing when the element has no such extra or
// its slot is off. The cast also finds a TextExtra, which derives from AnimatedExtra.
std::optional<QColor> animatedColor(const Element& e) {
    auto* x = dynamic_cast<const AnimatedExtra*>(e.extra.get());
    if (!x || !x->slot.active) return std::nullopt;
    return colorFrom(shownValue(e, *x));
}
// The foreground of text and symbols, dimmed when disabled, as it is shown now.
QColor textColor(const Element& e) {
    if (auto c = animatedColor(e)) return *c;
    return resolveForeground(*e.env);
}
void animateTextColor(Element& e, AnimatedExtra& x) {
    animateTo(e, x, colorComponents(resolveForeground(*e.env)));
}

// ---- text ----

struct TextExtra : AnimatedExtra {
    std::shared_ptr<const TextBlock> block;
    // Layouts made by measure, oldest first, which place searches so that text is not laid out a
    // second time at the size its parent chose.
    std::vector<std::pair<Proposal, std::shared_ptr<const TextBlock>>> measured;
    // While placing: the block placed before. Since the runs changed, with the change not
    // marked yet (marked when placed, from the lines that differ).
    std::shared_ptr<const TextBlock> prior;
    bool changeUnmarked = false;
    // A long paragraph is laid out in pieces instead of as one block; whether its last placing
    // laid any out.
    std::shared_ptr<LongParagraph> longText;
    bool piecesLaid = false;
};

// Gathers what the environment says about text layout. LongParagraph is also checked against this
// style, so a change in it makes the pieces anew.
TextStyle styleFor(const Environment& env) {
    TextStyle s;
    s.font = env.font;
    s.lineSpacing = env.lineSpacing;
    s.tracking = env.tracking;
    s.alignment = env.multilineAlignment;
    s.direction = env.layoutDirection;
    s.truncation = env.truncation;
    s.lineLimit = env.lineLimitMax;
    // Lines are reserved only when the environment asks for it; otherwise the minimum is 0,
    // whatever lineLimitMin holds.
    s.minLines = env.lineLimitReserves ? env.lineLimitMin : 0;
    s.minimumScaleFactor = env.minimumScaleFactor;
    s.textCase = env.textCase;
    s.scheme = env.colorScheme;
    return s;
}

struct TextNode final : Node {
    std::vector<TextRun> runs;
    bool mayBeLong = false;  // long enough for LongParagraph in some style
    TALVO_NODE_KIND(TextNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::text; }
    // Equal runs are not enough: font, spacing and colour come from the environment, so a change
    // there counts as a change in what is drawn.
    bool drawsAsBefore(const Node& old, bool sameEnv) const override {
        return sameEnv && runs == static_cast<const TextNode&>(old).runs;
    }
    // A long paragraph lays out the pieces that come near the screen as it moves.
    bool placesRigidly() const override { return !mayBeLong; }
    void build(Element& e) const override { animateTextColor(e, e.ext<TextExtra>()); }
    std::shared_ptr<const TextBlock> layout(Element& e, Proposal p) const {
        std::optional<double> w = p.width, h = p.height;
        return layoutText(runs, styleFor(*e.env), w, h);
    }
    // The pieces of a long paragraph (none for an ordinary one), made anew from those of the
    // runs before when the runs changed.
    LongParagraph* longParagraph(Element& e) const {
        if (!mayBeLong) return nullptr;
        const TextStyle s = styleFor(*e.env);
        auto& x = e.ext<TextExtra>();
        // mayBeLong was judged with a default style, so the real style decides here. When it says
        // no, the pieces are dropped, and draw and markPlaced go back to the single block.
        if (!LongParagraph::applies(runs, s)) {
            x.longText.reset();
            return nullptr;
        }
        if (!x.longText || !x.longText->madeFrom(runs, s)) {
            // The pointer shares ownership of the node but points at its runs, so the pieces read
            // them without a copy and keep the node alive as long as they need it.
            auto made = std::make_shared<LongParagraph>(std::shared_ptr<const std::vector<TextRun>>(e.node, &runs), s);
            // Has to come before the assignment below, which lets go of the old pieces that this
            // takes over from.
            if (x.longText) made->keepFrom(*x.longText);
            x.longText = std::move(made);
        }
        return x.longText.get();
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        if (LongParagraph* lp = longParagraph(e)) {
            // What its last placing moved under the screen, for the scroll view to take up.
            if (l.anchorShift) *l.anchorShift += lp->takeShift();
            // An infinite width is passed on as no width at all.
            return lp->measure(p.width && std::isfinite(*p.width) ? p.width : std::nullopt);
        }
        auto b = layout(e, p);
        auto& x = e.ext<TextExtra>();
        // The oldest entry goes once there are more than six, so at most seven layouts are held
        // after the push.
        if (x.measured.size() > 6) x.measured.erase(x.measured.begin());
        x.measured.push_back({p, b});
        return b->size;
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<TextExtra>();
        if (LongParagraph* lp = longParagraph(e)) return placeLong(e, *lp, r, l);
        // Moving the block out also leaves x.block null, which the last line of this method relies
        // on to tell that no kept layout fitted. The old block waits in prior for markPlaced.
        x.prior = std::move(x.block);
        // Searched from the newest, so the latest measuring wins over an older layout of the same
        // size. A difference under 0.01 is taken as rounding: a block 120 wide serves a frame of
        // 120.004.
        for (auto it = x.measured.rbegin(); it != x.measured.rend(); ++it)
            if (std::abs(it->second->size.width - r.width) < 0.01 && std::abs(it->second->size.height - r.height) < 0.01) {
                x.block = it->second;
                break;
            }
        // Reached when the parent gives a size that no kept layout has, for example a frame wider
        // than the text asked for.
        if (!x.block) x.block = layout(e, {r.width, r.height});
    }
    // Lays out the pieces in and near the screen (the window where no scroll view is around).
    void placeLong(Element& e, LongParagraph& lp, Rect r, LayoutCtx& l) const {
        auto& x = e.ext<TextExtra>();
        // Lets go of layouts from a time when this text was laid out whole; from here on longText
        // holds what is drawn.
        x.block.reset();
        x.prior.reset();
        x.measured.clear();
        const Size window = e.graph->size();
        const Rect shown = l.viewport.value_or(Rect{0, 0, window.width, window.height});
        // As far beyond the screen as a lazy stack makes its rows.
        const LongParagraph::Placed placed = lp.place(r.width, shown.y - r.y, shown.maxY() - r.y, shown.height * 0.5 + 50);
        x.piecesLaid = placed.laid;
        // Its parents measure it again, in this frame, the scroll view taking up the shift.
        if (placed.resized) e.invalidateLayout(false);
    }
    std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx&) const override {
        if (LongParagraph* lp = longParagraph(e)) return first ? lp->firstBaseline() : lp->lastBaseline();
        // Lays the text out again at the given size and leaves the measured list as it is, so a
        // query for the baseline does not push out layouts that place may want.
        auto b = layout(e, {s.width, s.height});
        return first ? b->firstBaseline : b->lastBaseline;
    }
    // New runs in the same environment (a streamed paragraph that grew) mark only the lines
    // they change, once laid out; a colour on its way to another is marked whole.
    bool defersChangeMark(Element& e, const Node&, bool sameEnv) const override {
        auto* x = e.extIf<TextExtra>();
        // Returning false leaves the marking to the caller. That is needed when there is no placed
        // block to compare with, when the colour is moving, or when the environment may have
        // changed each line.
        if (!sameEnv || !x || !x->block || x->slot.active || isParked(e.frame)) return false;
        x->changeUnmarked = true;
        return true;
    }
    bool marksOwnPlacing() const override { return true; }
    void markPlaced(Element& e, const Rect& was, bool moved) const override {
        auto& x = e.ext<TextExtra>();
        // The flag and the prior block are both taken out here, even if the method then returns
        // early, so they count for one placing and the old layout is not held on to.
        const bool changed = std::exchange(x.changeUnmarked, false);
        const std::shared_ptr<const TextBlock> prior = std::move(x.prior);
        auto& g = graphOf(e);
        const Rect& r = e.frame;
        // Pieces laid out as a long paragraph comes near the screen are drawn where they stand.
        if (x.longText) {
            // The exchange stands first so that piecesLaid is cleared even when the move alone
            // would be reason enough to mark.
            if (std::exchange(x.piecesLaid, false) || moved) g.markReplaced(was, r);
            return;
        }
        if (!moved && !changed) return;
        // Where it stands as its kept pixels do: the lines that did not change show as they are.
        if (prior && x.block && !isParked(was) && !isParked(r) && g.withKeptPixels(was, r)) {
            // The rectangle is relative to the block, so the frame's origin is added. When no
            // lines differ, nothing is marked.
            if (const auto lines = changedLines(*prior, *x.block))
                g.markPlacedPart({r.x + lines->x, r.y + lines->y, lines->width, lines->height});
            return;
        }
        g.markReplaced(was, r);
    }
    void draw(const Element& e, DrawList& d) const override {
        auto* x = e.extIf<TextExtra>();
        if (!x || (!x->block && !x->longText)) return;
        // Drawn ahead of the text so that the highlight lies beneath the glyphs.
        drawSelectionHighlight(e, d);
        if (x->longText) return x->longText->draw(d, QPointF(e.frame.x, e.frame.y), textColor(e));
        d.text(x->block, QPointF(e.frame.x, e.frame.y), textColor(e));
    }
    // Runs with a link target are tappable: a tap on one opens it through the environment's
    // open-URL action (which decides what may be opened).
    bool hasLinks() const {
        for (const auto& r : runs)
            if (!r.link.empty()) return true;
        return false;
    }
    // Text without links asks for no gesture at all, so tap has work to do only for runs with a
    // link.
    Gesture gesture() const override { return hasLinks() ? Gesture::tap : Gesture::none; }
    void tap(Element& e) const override {
        auto* x = e.extIf<TextExtra>();
        if (!x || (!x->block && !x->longText)) return;
        // The touch start is used, not its end, so the link is the one under the finger when it
        // went down. Without a local position the tap is dropped.
        const auto at = toLocal(e, graphOf(e).touch.start);
        if (!at) return;
        const Point p = *at;
        // Link rectangles are measured from the text's own corner, so the frame's origin is taken
        // off first.
        const QPointF local(p.x - e.frame.x, p.y - e.frame.y);
        if (x->longText) {
            if (const std::string* url = x->longText->linkAt(local)) e.env->openURL(*url);
            return;
        }
        // The first rectangle that holds the point wins, and the return keeps one tap from opening
        // two links.
        for (const auto& link : x->block->links)
            if (link.rect.contains(local)) {
                e.env->openURL(link.url);
                return;
            }
    }
};

// ---- symbols ----

struct SymbolBlocks {
    std::map<std::pair<char32_t, int>, std::shared_ptr<const TextBlock>> map;
};

// Lays out one glyph as a text block, or returns the block made earlier for the same code point
// and size. Entries stay for the life of the process, so the callers share them.
std::shared_ptr<const TextBlock> symbolBlock(char32_t cp, double size) {
    static SymbolBlocks cache;
    // A size of 20.74 becomes 2074; whole numbers compare exactly where doubles from different
    // sums might not.
    const auto key = std::make_pair(cp, int(std::lround(size * 100)));
    if (auto it = cache.map.find(key); it != cache.map.end()) return it->second;
    auto b = std::make_shared<TextBlock>();
    const char32_t chars[] = {cp};
    // The conversion goes through UCS-4 because a code point above 0xFFFF takes two units in a
    // QString.
    b->layout = std::make_unique<QTextLayout>(QString::fromUcs4(chars, 1), symbolFont(size));
    QTextOption opt;
    opt.setUseDesignMetrics(true);
    b->layout->setTextOption(opt);
    b->layout->beginLayout();
    QTextLine line = b->layout->createLine();
    if (line.isValid()) {
        // Far wider than any glyph, so the line does not break; the size below comes from the
        // natural width instead.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
        b->lines = 1;
        b->size = {line.naturalTextWidth(), line.height()};
        b->firstBaseline = b->lastBaseline = line.ascent();
    }
    b->layout->endLayout();
    cache.map.emplace(key, b);
    return b;
}

struct SymbolNode final : Node {
    std::string name;
    TALVO_NODE_KIND(SymbolNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::symbol; }
    bool drawsAsBefore(const Node& old, bool sameEnv) const override { return sameEnv && name == static_cast<const SymbolNode&>(old).name; }
    bool placesRigidly() const override { return true; }
    void build(Element& e) const override { animateTextColor(e, e.ext<AnimatedExtra>()); }
    // The side of the square is 1.22 times the font size, rounded to hundredths as the cache key
    // is: a font size of 17 gives 20.74.
    double side(const Element& e) const { return std::round(e.env->font.size * 1.22 * 100) / 100; }
    Size measure(Element& e, Proposal, LayoutCtx&) const override {
        const double s = side(e);
        return {s, s};
    }
    std::optional<double> baseline(Element& e, Size s, bool, LayoutCtx&) const override {
        // Puts the middle of the symbol 0.36 of the font size above the baseline it shares with
        // text. At font size 17 and height 20.74 that is 10.37 + 6.12 = 16.49 from the top.
        return s.height * 0.5 + e.env->font.size * 0.36;
    }
    void draw(const Element& e, DrawList& d) const override {
        const Rect& f = e.frame;
        const QColor color = textColor(e);
        const char32_t cp = symbolCodepoint(name);
        if (cp == 0) {
            // No entry: a visible placeholder (a framed question mark) so that it is noticed,
            // and a note of the name, which the test harness turns into a failure.
            notePlaceholderSymbol(name);
            QPainterPath p;
            const double s = std::min(f.width, f.height) * 0.8;
            QRectF box(f.midX() - s / 2, f.midY() - s / 2, s, s);
            p.addRoundedRect(box, s * 0.18, s * 0.18);
            QPen pen(color, std::max(1.0, s * 0.08));
            d.stroke(p, pen);
            auto q = symbolBlock(0xe887, s * 0.85);  // help
            d.text(q, QPointF(f.midX() - q->size.width / 2, f.midY() - q->size.height / 2), color);
            return;
        }
        // The glyph is sized from the font, not from the frame; a larger frame leaves it the same
        // size, centred.
        auto b = symbolBlock(cp, side(e));
        const bool flip = e.env->layoutDirection == LayoutDirection::rightToLeft && symbolFlipsInRightToLeft(name);
        if (flip) {
            d.save();
            // Mirrors about the frame's vertical middle line: x becomes 2 * midX - x, so with midX
            // at 50 a point at 42 lands on 58 and the glyph stays in its frame.
            QTransform t;
            t.translate(f.midX(), 0);
            t.scale(-1, 1);
            t.translate(-f.midX(), 0);
            d.transform(t);
        }
        d.text(b, QPointF(f.midX() - b->size.width / 2, f.midY() - b->size.height / 2), color);
        // Drawn before the flip is undone, so in a mirrored symbol the slash leans the other way
        // along with the glyph.
        if (symbolDrawsSlash(name)) {
            // From the top leading corner of the glyph's square to its bottom trailing one.
            const double s = side(e), inset = s * 0.16;
            QPainterPath slash;
            slash.moveTo(f.midX() - s / 2 + inset, f.midY() - s / 2 + inset);
            slash.lineTo(f.midX() + s / 2 - inset, f.midY() + s / 2 - inset);
            QPen pen(color, std::max(1.0, s * 0.085));
            pen.setCapStyle(Qt::RoundCap);
            d.stroke(slash, pen);
        }
        if (flip) {
            // Undone in the reverse order of the setup above, so that what is drawn next is not
            // mirrored.
            d.untransform();
            d.restore();
        }
    }
};

// ---- images ----

std::map<std::string, std::string>& assets() {
    static std::map<std::string, std::string> a;
    return a;
}

QImage decodeCached(const std::string* key, const std::string& bytes) {
    static std::unordered_map<const std::string*, QImage> cache;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QImage img = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    // Premultiplied ARGB is a format Qt paints quickly, so the conversion is paid once here and
    // not at each draw.
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The cache is emptied whole once it holds more than 256 pictures. A QImage shares its pixels
    // by reference count, so copies already handed out are not affected.
    if (cache.size() > 256) cache.clear();
    // A picture that failed to decode is stored as well, so bad bytes are not decoded again at
    // each measure and draw.
    cache.emplace(key, img);
    return img;
}

// Image bytes handed in by views: keyed by address like the assets, but an entry is only
// trusted while the bytes it was made from are alive, since freed bytes may be followed by
// new ones at the same address (which would show the old picture).
QImage decodeShared(const std::shared_ptr<const std::string>& bytes) {
    struct Entry {
        std::weak_ptr<const std::string> source;
        QImage image;
    };
    static std::unordered_map<const std::string*, Entry> cache;
    if (auto it = cache.find(bytes.get()); it != cache.end()) {
        // An expired source locks to null, which differs from the live pointer passed in, so an
        // entry for freed bytes is thrown out and the new bytes are decoded.
        if (it->second.source.lock() == bytes) return it->second.image;
        cache.erase(it);
    }
    QImage img = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (cache.size() > 256) cache.clear();
    // The source is held weakly: the cache does not keep the encoded bytes alive, though the
    // decoded picture stays until its entry is replaced or the cache is emptied.
    cache.emplace(bytes.get(), Entry{bytes, img});
    return img;
}

struct ImageNode final : Node {
    // When set, these bytes are used and the asset name is not looked at.
    std::shared_ptr<const std::string> bytes;
    std::string asset;
    ImageOptions options;
    TALVO_NODE_KIND(ImageNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::image; }
    bool placesRigidly() const override { return true; }
    // Finds the decoded picture through one of the two caches. A name that is not registered gives
    // a null image, which measures as zero by zero when not resizable and draws nothing.
    QImage image() const {
        if (bytes) return decodeShared(bytes);
        auto it = assets().find(asset);
        if (it == assets().end()) return {};
        return decodeCached(&it->second, it->second);
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        const QImage img = image();
        const Size natural = img.isNull() ? Size{0, 0} : Size{double(img.width()), double(img.height())};
        if (!options.resizable) return natural;
        // A null image has no height to divide by, so it counts as square.
        const double aspect = natural.height > 0 ? natural.width / natural.height : 1;
        double w = finiteOr(p.width, natural.width), h = finiteOr(p.height, natural.height);
        // A missing side follows from the other; with both given, one is shortened to fit or
        // lengthened to fill. A 200 by 100 picture offered 100 by 100 becomes 100 by 50 for fit
        // and 200 by 100 for fill.
        if (options.contentMode) {
            const bool fit = *options.contentMode == ContentMode::fit;
            if (!p.width || !std::isfinite(*p.width)) w = h * aspect;
            else if (!p.height || !std::isfinite(*p.height)) h = w / aspect;
            else if ((w / h > aspect) == fit) w = h * aspect;
            else h = w / aspect;
        }
        return {w, h};
    }
    void draw(const Element& e, DrawList& d) const override {
        const QImage img = image();
        if (img.isNull()) return;
        const Rect& f = e.frame;
        QRectF target(f.x, f.y, f.width, f.height);
        // Fill covers the frame and cuts off the rest; the other modes stretch the picture to the
        // frame, which measure has already given the right proportions if its answer was taken.
        if (options.contentMode == ContentMode::fill) {
            d.save();
            QPainterPath clip;
            clip.addRect(target);
            d.clip(clip, f);
            const double aspect = double(img.width()) / std::max(1, img.height());
            // Starts from the full width and grows if that is too low: a 200 by 100 picture in a
            // 100 by 100 frame goes from 100 by 50 to 200 by 100, losing 50 on each side.
            double w = f.width, h = f.width / aspect;
            if (h < f.height) { h = f.height; w = h * aspect; }
            d.image(img, QRectF(f.midX() - w / 2, f.midY() - h / 2, w, h));
            d.restore();
            return;
        }
        d.image(img, target);
    }
};

// ---- shapes and fills ----

struct ShapeNode final : Node {
    ShapeDesc desc;
    // The order matters: shapeView casts 0, 1 and 2 straight to these values.
    enum class Mode : std::uint8_t { fill, stroke, strokeBorder } mode = Mode::fill;
    // When empty, the shape takes the environment's foreground, both in build and in draw.
    std::optional<ShapeStyle> style;
    StrokeStyle stroke;
    TALVO_NODE_KIND(ShapeNode)
    bool drawsAsBefore(const Node& old, bool sameEnv) const override {
        const auto& o = static_cast<const ShapeNode&>(old);
        return sameEnv && desc == o.desc && mode == o.mode && style == o.style && stroke == o.stroke;
    }
    bool placesRigidly() const override { return true; }
    void build(Element& e) const override { animateColor(e, e.ext<AnimatedExtra>(), style ? *style : e.env->foreground); }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        // A side that is not proposed becomes 10. An infinite one is passed through, unlike in
        // finiteOr.
        auto dim = [](std::optional<double> v) { return v ? *v : 10.0; };
        Size s{dim(p.width), dim(p.height)};
        if (desc.kind == ShapeDesc::Kind::circle && std::isfinite(s.width) && std::isfinite(s.height)) {
            // A circle keeps its bounds; it draws inscribed.
        }
        return s;
    }
    void draw(const Element& e, DrawList& d) const override {
        Rect r = e.frame;
        // A stroke is centred on its path, so the path moves in by half the width: a border 4 wide
        // moves in by 2 and its outer edge meets the frame.
        if (mode == Mode::strokeBorder) r = r.insetBy(stroke.lineWidth / 2, stroke.lineWidth / 2);
        const QPainterPath path = qpath(shapePath(desc, r, e.env->layoutDirection));
        // An animated colour goes before the style, or the shape would jump to its new colour at
        // once. Gradients have none and get a brush laid over the frame.
        const auto now = animatedColor(e);
        const QBrush brush = now ? QBrush(*now) : brushFor(style ? *style : e.env->foreground, *e.env, e.frame);
        if (mode == Mode::fill) {
            d.fill(path, brush);
            return;
        }
        QPen pen(brush, stroke.lineWidth);
        pen.setCapStyle(stroke.lineCap == LineCap::round ? Qt::RoundCap
                        : stroke.lineCap == LineCap::square ? Qt::SquareCap : Qt::FlatCap);
        pen.setJoinStyle(stroke.lineJoin == LineJoin::round ? Qt::RoundJoin
                         : stroke.lineJoin == LineJoin::bevel ? Qt::BevelJoin : Qt::MiterJoin);
        if (!stroke.dash.empty() && stroke.lineWidth > 0) {
            QList<qreal> pattern;
            for (double v : stroke.dash) pattern << std::max(0.01, v / stroke.lineWidth);
            // Qt wants dashes and gaps in pairs, so a lone dash is repeated as its own gap.
            if (pattern.size() % 2) pattern << pattern.back();
            pen.setDashPattern(pattern);
            pen.setDashOffset(stroke.dashPhase / stroke.lineWidth);
        }
        d.stroke(path, pen);
    }
};

struct SpacerNode final : Node {
    double minLength = 8;
    TALVO_NODE_KIND(SpacerNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    bool isSpacer() const override { return true; }
    Size measure(Element& e, Proposal p, LayoutCtx&) const override {
        const auto axis = parentAxis(e);
        // Takes all that is offered along the axis but no less than minLength: with a minimum of
        // 8, an offer of 50 gives 50, and an offer of 3 or none gives 8.
        auto along = [&](std::optional<double> v) { return std::max(minLength, v ? *v : 0.0); };
        if (axis == Axis::horizontal) return {along(p.width), 0};
        if (axis == Axis::vertical) return {0, along(p.height)};
        // Outside a stack there is no single direction, so the spacer stretches both ways.
        return {along(p.width), along(p.height)};
    }
};

struct DividerNode final : Node {
    TALVO_NODE_KIND(DividerNode)
    bool drawsAsBefore(const Node&, bool sameEnv) const override { return sameEnv; }
    bool placesRigidly() const override { return true; }
    Size measure(Element& e, Proposal p, LayoutCtx&) const override {
        // The line runs across its stack: upright between columns, level between rows and wherever
        // no axis is found. A length that is not proposed, or is infinite, becomes 0 so that the
        // divider does not stretch its parent.
        if (parentAxis(e) == Axis::horizontal) return {1.0 / 3, finiteOr(p.height, 0)};
        return {finiteOr(p.width, 0), 1.0 / 3};
    }
    void draw(const Element& e, DrawList& d) const override {
        QPainterPath p;
        const Rect& f = e.frame;
        // Neither side is drawn thinner than a third of a unit, so the line still shows in a frame
        // squeezed to nothing.
        p.addRect(QRectF(f.x, f.y, std::max(f.width, 1.0 / 3), std::max(f.height, 1.0 / 3)));
        d.fill(p, QBrush(qcolor(Color(RGBA{0.235f, 0.235f, 0.263f, 0.29f}, RGBA{0.329f, 0.329f, 0.345f, 0.6f}),
                                e.env->colorScheme)));
    }
};

struct EmptyNode final : Node {
    TALVO_NODE_KIND(EmptyNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    Size measure(Element&, Proposal, LayoutCtx&) const override { return {0, 0}; }
};

struct GroupNode final : Node {
    std::vector<View> children;
    TALVO_NODE_KIND(GroupNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    const std::vector<View>* flattened() const override { return &children; }
    // A group with modifiers stands as one view: inside a stack its children line up as the
    // stack's own would (stacks.cpp); elsewhere they overlap like a ZStack.
    void build(Element& e) const override { reconcile(e, children); }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        Size s;
        if (e.kids.size() == 1) return Node::measure(e, p, l);  // as if it were not there
        // The stack layout is tried first and fills s when it applies. Only on false does the
        // group take the largest width and the largest height among its children.
        if (groupMeasureAsStack(e, p, l, &s)) return s;
        for (auto& k : e.kids) {
            if (!k) continue;
            // The qualified name is needed because the member function measure hides the free one;
            // place does the same below.
            Size c = detail::measure(*k, p, l);
            s.width = std::max(s.width, c.width);
            s.height = std::max(s.height, c.height);
        }
        return s;
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        if (e.kids.size() == 1) return Node::place(e, r, l);
        if (groupPlaceAsStack(e, r, l)) return;
        for (auto& k : e.kids) {
            if (!k) continue;
            // Each child is measured against the whole rectangle and centred in it: a child 40
            // wide in a rectangle 100 wide starts 30 from the left.
            Size c = detail::measure(*k, {r.width, r.height}, l);
            detail::place(*k, {r.x + (r.width - c.width) / 2, r.y + (r.height - c.height) / 2, c.width, c.height}, l);
        }
    }
};

// ---- custom views ----

std::string typeName(const std::type_info& t) {
    int status = 0;
    // The demangler returns memory from malloc, so it is released with free, not delete. If it
    // fails, the raw name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

// Holds a view written by a user of the library. Its build runs the view's body and reconciles the
// one child that results, so measuring, placing and drawing pass to that child.
struct CustomNode final : Node {
    std::shared_ptr<const CustomBase> value;
    // The kind comes from the type of the value, not of this node, so two different custom views
    // do not pass for the same kind. The cast in sameValue is made on a node of this class.
    const void* kind() const override { return &value->type(); }
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    bool sameValue(const Node& o) const override {
        return value->equals(*static_cast<const CustomNode&>(o).value);
    }
    void build(Element& e) const override {
        // State is made on the first build and then kept, so it outlives the node, which is
        // replaced when the parent builds again.
        if (!e.state) e.state = value->makeState();
        auto& g = graphOf(e);
        // A change that asked for an animation animates what this body changes.
        std::optional<Animation> saved = g.transaction;
        if (e.pendingAnimation) g.transaction = e.pendingAnimation;
        // Cleared once taken, so that one request animates one build.
        e.pendingAnimation.reset();
        Context c(&e);
        View body;
        Element* self = &e;
        // The body runs inside trackReads, which notes what it reads; a later change to that calls
        // markDirty on this element. Storing the result replaces the observation from the build
        // before.
        e.observation = trackReads([&] { body = value->body(c, e.state.get()); }, [self] { self->markDirty(); });
        ++g.stats.bodyEvaluations;
        if (g.recording) g.evaluated.push_back(typeName(value->type()));
        // Cleared before the child is reconciled, so a mark made during that step is kept for
        // another build.
        e.dirty = false;
        reconcileOne(e, body);
        g.transaction = saved;
    }
};

}  // namespace

// The pointer leads into the element's node, so it holds only as long as that node does. Elements
// of other kinds give null.
const std::vector<TextRun>* textOf(const Element& e) {
    if (const auto* t = dynamic_cast<const TextNode*>(e.node.get())) return &t->runs;
    return nullptr;
}

bool textLaidOut(const Element& e) {
    if (!dynamic_cast<const TextNode*>(e.node.get())) return false;
    auto* x = e.extIf<TextExtra>();
    // A block without a QTextLayout does not count, since shownTextOf has no text to read from it.
    return x && (x->longText || (x->block && x->block->layout));
}

std::shared_ptr<const ShownText> shownTextOf(const Element& e) {
    if (!dynamic_cast<const TextNode*>(e.node.get())) return nullptr;
    auto* x = e.extIf<TextExtra>();
    if (!x) return nullptr;
    if (x->longText) return x->longText->shown();
    if (!x->block || !x->block->layout) return nullptr;
    auto out = std::make_shared<ShownText>();
    // Read from the layout, not from the runs, so that positions match what was laid out. An
    // ordinary block becomes one part that covers the whole text from the origin, the same form a
    // long paragraph returns in pieces.
    out->text = x->block->layout->text();
    out->parts.push_back({x->block, 0, int(out->text.size()), QPointF(0, 0), x->block->size.height});
    out->size = x->block->size;
    return out;
}

const std::string* symbolOf(const Element& e) {
    if (const auto* t = dynamic_cast<const SymbolNode*>(e.node.get())) return &t->name;
    return nullptr;
}

View makeCustom(std::shared_ptr<const CustomBase> b) {
    auto n = std::make_shared<CustomNode>();
    n->value = std::move(b);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View textView(std::vector<TextRun> runs) {
    auto n = std::make_shared<TextNode>();
    n->runs = std::move(runs);
    // Reads the runs from the node because the parameter has been moved from. Deciding once here
    // spares short texts the check at each layout.
    n->mayBeLong = LongParagraph::applies(n->runs, TextStyle{});
    return View(std::shared_ptr<const Node>(std::move(n)));
}

// The mode must be 0 for fill, 1 for stroke or 2 for strokeBorder; it is cast without a check.
View shapeView(const ShapeDesc& d, int mode, std::optional<ShapeStyle> style, StrokeStyle st) {
    auto n = std::make_shared<ShapeNode>();
    n->desc = d;
    n->mode = ShapeNode::Mode(mode);
    n->style = std::move(style);
    n->stroke = std::move(st);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

}  // namespace detail

// ---- public builders ----

View::View() : node_(detail::makeNode<detail::EmptyNode>().node()) {}

View EmptyView() { return View(); }

View Spacer(double minLength) {
    auto n = std::make_shared<detail::SpacerNode>();
    // A negative length means the default of 8, while 0 is kept and lets the spacer shrink away.
    n->minLength = minLength < 0 ? 8 : minLength;
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View Divider() { return detail::makeNode<detail::DividerNode>(); }

View Text(std::string text) { return detail::textView({TextRun{std::move(text)}}); }
View Text(std::vector<TextRun> runs) { return detail::textView(std::move(runs)); }

View Image(Symbol s) {
    auto n = std::make_shared<detail::SymbolNode>();
    n->name = std::move(s.name);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View Image(ImageBytes b, ImageOptions o) {
    auto n = std::make_shared<detail::ImageNode>();
    n->bytes = std::move(b.bytes);
    n->options = o;
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View Image(Asset a, ImageOptions o) {
    auto n = std::make_shared<detail::ImageNode>();
    n->asset = std::move(a.name);
    n->options = o;
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

void registerAsset(const std::string& name, std::string bytes) { detail::assets()[name] = std::move(bytes); }

View Group(std::vector<View> children) {
    auto n = std::make_shared<detail::GroupNode>();
    n->children = std::move(children);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View Fill(ShapeStyle s) { return Rectangle().fill(std::move(s)); }

// The base is built before the member, so shapeView reads d before it is moved into desc_. With no
// style given, a bare shape is filled with the foreground.
Shape::Shape(ShapeDesc d) : View(detail::shapeView(d, 0, std::nullopt, {})), desc_(std::move(d)) {}
View Shape::fill(ShapeStyle s) const { return detail::shapeView(desc_, 0, std::move(s), {}); }
View Shape::stroke(ShapeStyle s, double w) const { return stroke(std::move(s), StrokeStyle{.lineWidth = w}); }
View Shape::stroke(ShapeStyle s, StrokeStyle st) const { return detail::shapeView(desc_, 1, std::move(s), std::move(st)); }
View Shape::strokeBorder(ShapeStyle s, double w) const { return strokeBorder(std::move(s), StrokeStyle{.lineWidth = w}); }
View Shape::strokeBorder(ShapeStyle s, StrokeStyle st) const {
    return detail::shapeView(desc_, 2, std::move(s), std::move(st));
}
// Works on a copy and adds to the inset already there: 4 and then 6 make 10. The result is a bare
// Shape that can still be filled or stroked.
Shape Shape::inset(double amount) const {
    ShapeDesc d = desc_;
    d.inset += amount;
    return Shape(d);
}

Shape Rectangle() { return Shape(ShapeDesc{}); }
Shape RoundedRectangle(double r, RoundedCornerStyle style) {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::rounded;
    d.radius = r;
    d.style = style;
    return Shape(d);
}
Shape UnevenRoundedRectangle(CornerRadii radii, RoundedCornerStyle style) {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::uneven;
    d.radii = radii;
    d.style = style;
    return Shape(d);
}
Shape Capsule(RoundedCornerStyle style) {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::capsule;
    d.style = style;
    return Shape(d);
}
Shape Circle() {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::circle;
    return Shape(d);
}
Shape Ellipse() {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::ellipse;
    return Shape(d);
}
Shape CustomShape(std::function<PathData(Rect)> path) {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::custom;
    // The function is kept behind a shared pointer, so copies of the description share it instead
    // of copying what it captured.
    d.custom = std::make_shared<const std::function<PathData(Rect)>>(std::move(path));
    return Shape(d);
}

const Environment& Context::environment() const { return *e_->env; }
void Context::invalidate() const { e_->markDirty(); }
// Throws instead of returning, so a lookup that ends here does not go on without its object. The
// message carries the raw type name, not the readable one from typeName.
void Context::missing(const std::type_info& t) {
    throw std::logic_error(std::string("environment has no object of type ") + t.name());
}

}  // namespace talvo::ui
