#pragma once
// A long paragraph of read-only text (a reply can hold megabytes on one line), laid out in
// pieces (paragraph_pieces.h) so that no frame lays out more than the pieces near the screen:
// the others stand at an estimated height until they come near. What laying out a piece above
// the screen moved is owed to the scroll view around (LayoutCtx::anchorShift), so that what is
// shown stays where it is. Far pieces let their layouts go and keep their heights.
#include <QPointF>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/detail/paragraph_pieces.h"
#include "platform/ui/detail/text.h"

class QColor;

namespace talvo::ui::detail {

class DrawList;

// The length (UTF-8 bytes) from which a paragraph is laid out in pieces (main thread only:
// tests raise it to compare with the paragraph laid out whole).
std::size_t& longParagraphBytes();

class LongParagraph {
public:
    // Whether these runs in this style are laid out so: long, and with no limit of lines, scale
    // to shrink to or case to set, which work on the whole paragraph.
    // Such a paragraph takes the height its lines need whatever height it is offered.
    static bool applies(const std::vector<TextRun>& runs, const TextStyle& s);

    // `runs` lives as long as this (it shares the node that holds them).
    LongParagraph(std::shared_ptr<const std::vector<TextRun>> runs, const TextStyle& s);
    bool madeFrom(const std::vector<TextRun>& runs, const TextStyle& s) const { return runs_.get() == &runs && style_ == s; }
    // Takes over what `old` (this paragraph before its runs changed, as a streamed reply that
    // grew) laid out of the text that did not change.
    void keepFrom(LongParagraph& old);

    // Its size at a width: the pieces' heights where they were laid out at that width, their
    // estimates elsewhere. Offered no width it stands on one line, by estimate.
    Size measure(std::optional<double> width);
    // Lays out at `width` the pieces that reach into [shownFrom - margin, shownTo + margin) of its
    // height, [shownFrom, shownTo) being what the screen shows of it: whether it laid any out,
    // and whether its height changed.
    struct Placed {
        bool laid = false, resized = false;
    };
    Placed place(double width, double shownFrom, double shownTo, double margin);
    // How far the last place moved the piece the screen starts in (the heights above it
    // changed); taken once.
    double takeShift() { return std::exchange(shift_, 0.0); }
    double firstBaseline() const;
    double lastBaseline() const;

    // Draws the pieces laid out where they can be seen.
    void draw(DrawList& d, QPointF origin, const QColor& color) const;
    std::shared_ptr<const ShownText> shown() const;
    // The link at a point of the paragraph (its coordinates), if one is there.
    const std::string* linkAt(QPointF p) const;

private:
    struct Piece {
        int start = 0, length = 0;
        std::shared_ptr<const TextBlock> block{};
        double top = 0, height = 0;
        bool measured = false;  // `height` is its layout's at the width (laid out now or before)
        // Its start is where a line of the paragraph starts, as the lines before it tell.
        bool startSettled = false;
    };

    void cutFrom(std::size_t kept);
    std::vector<TextRun> runsOf(int from, int to) const;
    std::shared_ptr<const TextBlock> layOutStretch(int from, int to) const;
    void layOut(std::size_t k);
    void settleStart(std::size_t k);
    bool linesJoinFrom(const TextBlock& laid, int from, int cut) const;
    void moveStart(std::size_t k, int at);
    void setWidth(double width);
    void settleTops();
    double estimatedHeight(int length, double width) const;
    std::size_t pieceAtY(double y) const;
    double pieceX(const Piece& p) const;
    void letGoBeyond(double from, double to);

    std::shared_ptr<const std::vector<TextRun>> runs_;
    TextStyle style_;        // as the node's; its pieces' reads in the whole's direction
    TextStyle pieceStyle_;
    QString text_;
    std::vector<int> runStarts_;  // where each run starts in text_, and its end
    LineMetrics metrics_;
    double width_ = -1;
    std::vector<Piece> pieces_;
    double height_ = 0;
    double heightPerCharacter_ = 0;  // of the pieces measured at the width
    // The piece the screen started in at the last place, and its top then.
    std::optional<std::size_t> anchor_;
    double anchorTop_ = 0;
    double shift_ = 0;
};

}  // namespace talvo::ui::detail
