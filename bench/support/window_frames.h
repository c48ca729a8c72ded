#pragma once
// A window's frames without a window: a graph painted into a kept image as the host paints it,
// frame after frame on the graph's own clock, with what each frame showed copied to a second
// image that stands for the screen. For benchmarks of scrolling (whether a step moved what is
// shown) and of a screen at rest (the processor time and the frames it costs).
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/ui/graph.h"
#include "platform/ui/render.h"

namespace talvo::bench {

// The processor time of the process (its painting threads too), in milliseconds.
inline double processCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A hash of an image's pixels: two frames that show the same have the same.
inline std::uint64_t pixelHash(const QImage& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint64_t*>(image.constScanLine(y));
        const int words = int(image.bytesPerLine() / 8);
        for (int x = 0; x < words; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// Counts the scroll steps of a benchmark that changed what the image shows: a scroll benchmark
// whose steps move nothing measures nothing (a step that reached the end moves nothing either).
class ScrollSteps {
public:
    explicit ScrollSteps(const QImage& image) : last_(pixelHash(image)) {}
    void after(const QImage& image) {
        const std::uint64_t now = pixelHash(image);
        lastMoved_ = now != last_;
        moved_ += lastMoved_ ? 1 : 0;
        ++steps_;
        last_ = now;
    }
    // Whether the last step moved: one that did not has reached an end, and the next steps
    // may go back.
    bool lastMoved() const { return lastMoved_; }
    // Prints how many steps moved; false (the benchmark failed) when fewer than half did.
    bool report(const char* name) const {
        std::printf("bench %s_steps_moved: %d of %d\n", name, moved_, steps_);
        if (moved_ * 2 >= steps_) return true;
        std::fprintf(stderr, "%s: the scroll steps moved nothing they should have\n", name);
        return false;
    }

private:
    std::uint64_t last_;
    bool lastMoved_ = true;
    int moved_ = 0, steps_ = 0;
};

class WindowFrames {
public:
    WindowFrames(ui::Graph& graph, double scale)
        : graph_(graph), scale_(scale),
          image_(int(graph.size().width * scale), int(graph.size().height * scale), QImage::Format_ARGB32_Premultiplied),
          screen_(image_.size(), QImage::Format_ARGB32_Premultiplied) {
        graph_.setManualTime(now_);
        graph_.setFrameRequest([this] { asked_ = true; });
        frame();
    }
    ~WindowFrames() { graph_.setFrameRequest({}); }

    // One frame as the host paints it; what changed goes to the screen. Whether anything did.
    bool frame() {
        const std::vector<ui::Rect> changed = ui::renderChanges(graph_, image_, scale_);
        if (changed.empty()) return false;
        for (const ui::Rect& r : changed) painted_ += r.width * r.height / (graph_.size().width * graph_.size().height);
        QPainter p(&screen_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const ui::Rect& r : changed) {
            const QRect px(int(r.x * scale_), int(r.y * scale_), int(r.width * scale_ + 1), int(r.height * scale_ + 1));
            p.drawImage(px.topLeft(), image_, px);
        }
        return true;
    }

    // What `seconds` of the window's life cost on the window's clock, with frames at 60 a second
    // while the graph animates or has changes, or later when the graph says an animation's next
    // step shows later (Graph::animationFrameWaitMs), as the host asks for them.
    struct Rest {
        double coreShare = 0;   // processor time over the time passed, in percent of one core
        double framesPerSecond = 0;  // frames that changed what the screen shows
        double paintedPerSecond = 0;  // the area painted again, in windows a second
    };
    Rest rest(double seconds) {
        const double cpu0 = processCpuMs();
        const double painted0 = painted_;
        int shown = 0;
        const int ticks = int(seconds * 60);
        int wait = 0;  // ticks until the frame an animation asked for
        for (int i = 0; i < ticks; ++i) {
            now_ += 1.0 / 60;
            graph_.setManualTime(now_);
            if (--wait > 0 && !asked_) continue;
            if (!graph_.animating() && !graph_.needsUpdate()) continue;
            asked_ = false;
            shown += frame() ? 1 : 0;
            wait = graph_.animating() ? int(std::lround(graph_.animationFrameWaitMs() * 60 / 1000.0)) : 0;
        }
        const double cpu = processCpuMs() - cpu0;
        return {cpu / (seconds * 1000) * 100, shown / seconds, (painted_ - painted0) / seconds};
    }

    const QImage& screen() const { return screen_; }

private:
    ui::Graph& graph_;
    double scale_;
    QImage image_, screen_;
    double now_ = 1000;
    double painted_ = 0;
    bool asked_ = false;  // a change asked for a frame
};

}  // namespace talvo::bench
