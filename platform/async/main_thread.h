#pragma once
// The main thread is the thread of the Qt application object; state holders, tasks and
// the view layer all live there.
#include <functional>

namespace talvo::platform {

// True on the application's main thread (or, before an application object exists, on the
// thread that loaded the program).
bool isMainThread();

// Queues fn on the main event loop. Safe from any thread; fn always runs later, never
// inside this call, even on the main thread. Without an application object fn is dropped,
// since nothing would ever run it.
void postToMain(std::function<void()> fn);

} // namespace talvo::platform
