#include "platform/async/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <thread>

namespace talvo::platform {

namespace {
// Static initialisation runs on the thread that starts the program.
const std::thread::id loadThread = std::this_thread::get_id();
} // namespace

bool isMainThread() {
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == loadThread;
}

void postToMain(std::function<void()> fn) {
    if (!fn) return;
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace talvo::platform
