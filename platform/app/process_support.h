#pragma once
// Process-level glue of the app's executable.
#include <functional>

class QWindow;

namespace talvo::platform {

// SIGINT, SIGTERM and SIGHUP end the event loop the ordinary way (so the scene goes to
// the background and the conversations are saved) instead of killing the process.
void quitOnTerminationSignals();

// Milliseconds since this process started. The start is the value of
// TALVO_FIRST_FRAME_REPORT when it is a CLOCK_MONOTONIC time in nanoseconds (set by
// the parent that starts us), else the kernel's start time of the process.
double millisecondsSinceProcessStart();

// Only when TALVO_FIRST_FRAME_REPORT is set: notes that start-up has got past `phase`
// (a literal), for the report below. Costs nothing otherwise.
void markStartupPhase(const char* phase);

// Only when TALVO_FIRST_FRAME_REPORT is set: once the window has painted its first
// frame, prints "first-frame-ms <ms>" on stdout, then one "startup-phase <name> <ms>"
// line for each phase marked (its end, in milliseconds since the process started),
// "startup-cpu-ms <ms>" and "startup-page-faults <count>" (the process's own so far),
// and ends the process at once. `layout`, when given, lays the first frame out before
// it is painted, so that the two show apart. The start-up benchmark uses it; without
// the variable this does nothing.
void reportFirstFrameIfAsked(QWindow* window, std::function<void()> layout = {});

}  // namespace talvo::platform
