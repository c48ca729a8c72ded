#include "platform/ui/detail/paint_threads.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace talvo::ui::detail {

namespace {

// Qt keeps font engines, and the FreeType faces behind them, per thread, and frees a thread's
// faces when the thread ends; a layout kept in the text cache holds on to the engines the
// threads that drew it used, so a thread that painted text must live as long as such a
// layout may be drawn. Qt's global pool retires a thread after 30 s idle.
//
// Qt 6.4's raster engine hands the spans of each large fill, and the rows of large image
// conversions and scalings, to QThreadPool::globalInstance() in slices and waits for them,
// unless the thread painting is one of that pool's own (QThreadPool::contains): a frame
// holds hundreds of such hand-offs, which cost more than they save. No other setting turns
// that off. So a painting thread is a task that takes one of the pool's threads and keeps
// it until the application closes: Qt sees a pool thread and paints each drawing whole on
// it, and the pool never retires it (it retires only idle threads). The pool is given one
// thread more for each one taken, so that what else runs on it keeps the threads it had.
//
// The hand-off between the caller and the threads uses the standard library's mutex and
// condition variable, which ThreadSanitizer sees (Qt's own are not instrumented).
class PaintThreads {
public:
    static PaintThreads& instance() {
        static PaintThreads* threads = [] {
            auto* t = new PaintThreads;
            // Before QCoreApplication waits for every task of the global pool to end.
            qAddPostRoutine([] { instance().stop(); });
            return t;
        }();
        return *threads;
    }

    void run(int count, const std::function<void()>& task) {
        const std::lock_guard serial(runMutex_);
        std::unique_lock lock(mutex_);
        while (!stopping_ && started_ < std::min(count, maxThreads) && start()) {}
        if (started_ == 0) {
            lock.unlock();
            task();
            return;
        }
        task_ = &task;
        unclaimed_ = running_ = std::min(count, started_);
        wake_.notify_all();
        done_.wait(lock, [&] { return running_ == 0; });
        task_ = nullptr;
    }

    int count() {
        const std::lock_guard lock(mutex_);
        return started_;
    }

private:
    static constexpr int maxThreads = 8;

    // A task that serves until the application closes. It reads nothing of its own and is kept
    // here, not deleted by the pool: it is handed to its thread by Qt's own lock, which
    // ThreadSanitizer does not see.
    struct Worker final : QRunnable {
        Worker() { setAutoDelete(false); }
        void run() override { instance().serve(); }
    };

    // Takes one more thread of the pool (mutex_ held); false when the pool has none to give now.
    bool start() {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(pool->maxThreadCount() + 1);
        workers_.push_back(std::make_unique<Worker>());
        if (!pool->tryStart(workers_.back().get())) {
            workers_.pop_back();
            pool->setMaxThreadCount(pool->maxThreadCount() - 1);
            return false;
        }
        ++started_;
        return true;
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || unclaimed_ > 0; });
            if (stopping_) break;
            --unclaimed_;
            const std::function<void()>& task = *task_;
            lock.unlock();
            task();
            lock.lock();
            if (--running_ == 0) done_.notify_one();
        }
        --started_;
        done_.notify_all();
    }

    void stop() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        const int taken = started_;
        done_.wait(lock, [&] { return started_ == 0; });
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(std::max(1, pool->maxThreadCount() - taken));
    }

    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex runMutex_;  // one task at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* task_ = nullptr;
    int unclaimed_ = 0;  // runs of the task no thread has taken yet
    int running_ = 0;    // runs of the task not finished
    int started_ = 0;    // threads serving
    bool stopping_ = false;
};

}  // namespace

void runOnPaintThreads(int count, const std::function<void()>& task) { PaintThreads::instance().run(count, task); }

int paintThreadCount() { return PaintThreads::instance().count(); }

}  // namespace talvo::ui::detail
