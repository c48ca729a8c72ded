/*
 * Runs delayed callbacks on one of two clocks: one backed by single-shot QTimers, the other by a
 * sorted map that moves only in advance(). Both forget a timer before running its callback, so the
 * callback may schedule or cancel others, and cancelling its own id does nothing.
 */
#include "platform/async/clock.h"

#include "platform/async/main_thread.h"

#include <QObject>
#include <QTimer>

#include <unordered_map>

namespace talvo::platform {

Clock::Clock() : life_(std::make_shared<int>(0)) {}
Clock::~Clock() = default;

namespace {

class RealClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallTime() const override { return std::chrono::system_clock::now(); }

    TimerId schedule(Duration after, std::function<void()> fn) override {
        const TimerId id = nextId_++;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timers_.emplace(id, timer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)]() mutable {
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            // Deleted later, because this code runs inside the timer's own signal.
            it->second->deleteLater();
            timers_.erase(it);
            // The lambda dies with the timer; keep the callback out of it while it runs.
            auto run = std::move(fn);
            run();
        });
        timer->start(std::max(after, Duration{0}));
        return id;
    }

    void cancel(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }

private:
    TimerId nextId_ = 1;
    std::unordered_map<TimerId, QTimer*> timers_;
};

Clock* installed = nullptr;

} // namespace

Clock& realClock() {
    // Never destroyed: timers may still be pending when the application object is gone.
    static auto* clock = new RealClock;
    return *clock;
}

Clock& currentClock() { return installed ? *installed : realClock(); }

void setCurrentClock(Clock* clock) { installed = clock; }

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

ManualClock::~ManualClock() {
    // Uninstalls itself, so that currentClock() falls back to the real clock instead of a dangling
    // pointer.
    if (installed == this) installed = nullptr;
}

std::chrono::system_clock::time_point ManualClock::wallTime() const {
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
}

Clock::TimerId ManualClock::schedule(Duration after, std::function<void()> fn) {
    const TimerId id = nextId_++;
    // The id breaks ties: two timers due at 50 ms with ids 1 and 2 sort as (50, 1) and (50, 2), so
    // the earlier one fires first. A negative delay counts as zero.
    const Key key{now_ + std::max(after, Duration{0}), id};
    timers_.emplace(key, std::make_pair(id, std::move(fn)));
    byId_.emplace(id, key);
    return id;
}

void ManualClock::cancel(TimerId id) {
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    timers_.erase(it->second);
    byId_.erase(it);
}

void ManualClock::advance(Duration by) {
    const TimePoint target = now_ + std::max(by, Duration{0});
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        // Taking the node out of the map keeps the callback alive while it changes the map.
        auto node = timers_.extract(timers_.begin());
        byId_.erase(node.mapped().first);
        // Time stands at the timer's due moment while its callback runs. With advance(100), a
        // timer due at 30 that schedules another 50 later gives one due at 80, which still fires
        // in this call; the clock then ends at 100.
        now_ = node.key().first;
        node.mapped().second();
    }
    // A callback may itself have advanced the clock beyond the target; time must not go back.
    if (now_ < target) now_ = target;
}

std::optional<Duration> ManualClock::nextDue() const {
    if (timers_.empty()) return std::nullopt;
    return std::chrono::duration_cast<Duration>(timers_.begin()->first.first - now_);
}

} // namespace talvo::platform
