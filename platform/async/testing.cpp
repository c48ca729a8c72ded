/*
 * Pumps the Qt event loop on the calling thread, repeatedly until a condition holds or time runs
 * out, or once for what is queued.
 */
#include "platform/async/testing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace talvo::platform {

bool spinUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        // One last check, so a condition met right at the deadline still counts.
        if (std::chrono::steady_clock::now() >= deadline) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!cond()) QThread::usleep(200); // worker threads get a chance without a busy loop
    }
    return true;
}

void processPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace talvo::platform
