#include "platform/media/serial_queue.h"

#include <QObject>
#include <QString>
#include <QThread>

namespace talvo::platform {

struct SerialQueue::Impl {
    QThread thread;
    QObject* receiver = nullptr;  // lives on `thread`; queued calls to it run there, in order
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), impl_(std::make_unique<Impl>()) {
    impl_->thread.setObjectName(QString::fromStdString(label_));
    impl_->receiver = new QObject;
    impl_->receiver->moveToThread(&impl_->thread);
    impl_->thread.start();
}

SerialQueue::~SerialQueue() {
    // Queued behind the pending work, so that it all runs before the loop ends.
    QThread* thread = &impl_->thread;
    QMetaObject::invokeMethod(impl_->receiver, [thread] { thread->quit(); }, Qt::QueuedConnection);
    impl_->thread.wait();
    delete impl_->receiver;
}

void SerialQueue::async(std::function<void()> work) {
    QMetaObject::invokeMethod(impl_->receiver, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

void SerialQueue::waitUntilIdle() {
    if (isCurrent()) return;
    QMetaObject::invokeMethod(impl_->receiver, [] {}, Qt::BlockingQueuedConnection);
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == &impl_->thread; }

}  // namespace talvo::platform
