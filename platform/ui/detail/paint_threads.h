#pragma once
// The threads the view layer paints on: kept for the life of the application, never retired.
#include <functional>

namespace talvo::ui::detail {

// Runs `task` on up to `count` painting threads at once and returns once every run has
// returned. Where no painting thread can be had (the application is closing, or Qt's pool
// has no thread to give), `task` runs once, on this thread: a task shares its work among
// however many of its runs there are (each takes parts until none is left).
void runOnPaintThreads(int count, const std::function<void()>& task);

// How many painting threads have been started and not stopped.
int paintThreadCount();

}  // namespace talvo::ui::detail
