#pragma once
// Time as the app sees it. Everything that waits (sleep, polling, timeouts, animations)
// goes through currentClock(), so that tests swap in a ManualClock and run hours of
// waiting in microseconds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace talvo::platform {

using Duration = std::chrono::milliseconds;

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using TimerId = std::uint64_t;

    Clock();
    virtual ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // Monotonic time, for measuring intervals.
    virtual TimePoint now() const = 0;
    // Calendar time, for dates shown to people or compared with server dates.
    virtual std::chrono::system_clock::time_point wallTime() const = 0;
    // Runs fn on the main thread once `after` has passed. Call on the main thread.
    virtual TimerId schedule(Duration after, std::function<void()> fn) = 0;
    // Forgets a timer that has not fired yet; unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Expires when the clock is destroyed, so that holders of a TimerId can tell whether
    // cancelling it is still meaningful.
    std::weak_ptr<void> lifeline() const { return life_; }

private:
    std::shared_ptr<int> life_;
};

// The clock in use: the real one unless a test installed another.
Clock& currentClock();
// Installs a clock (nullptr restores the real one). The caller keeps ownership.
void setCurrentClock(Clock* clock);
// The QTimer-backed clock, whatever is installed.
Clock& realClock();

// A clock that moves only when told to. Timers fire inside advance(), in due order (ties
// in the order they were scheduled), including timers scheduled by those callbacks that
// fall due within the advanced span.
class ManualClock final : public Clock {
public:
    // The calendar starts at 2025-01-01 00:00:00 UTC unless told otherwise.
    explicit ManualClock(std::chrono::system_clock::time_point wallStart =
                             std::chrono::system_clock::time_point{std::chrono::seconds{1735689600}});
    ~ManualClock() override;

    TimePoint now() const override { return now_; }
    std::chrono::system_clock::time_point wallTime() const override;
    TimerId schedule(Duration after, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(Duration by);
    // Fires what is already due (timers scheduled with a zero delay).
    void runDue() { advance(Duration{0}); }
    std::size_t pendingCount() const { return timers_.size(); }
    // Time until the next timer, if any.
    std::optional<Duration> nextDue() const;

private:
    using Key = std::pair<TimePoint, std::uint64_t>; // due, order of scheduling
    TimePoint start_{};
    TimePoint now_{};
    std::chrono::system_clock::time_point wallStart_;
    std::uint64_t nextId_ = 1;
    std::map<Key, std::pair<TimerId, std::function<void()>>> timers_;
    std::map<TimerId, Key> byId_;
};

} // namespace talvo::platform
