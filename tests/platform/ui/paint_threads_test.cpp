// Text laid out once and kept is painted again frame after frame, on whichever threads paint:
// the threads that painted it must outlive it. Qt's pool retires idle threads (after 30 s;
// here at once), and a thread's font engines go with it.
#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/detail/paint_threads.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

const std::string latin = "Text kept in the cache is painted again long after it was laid out, on other threads.";
const std::string arabic =
    "\u064A\u064F\u0631\u0633\u0645 \u0627\u0644\u0646\u0635 \u0627\u0644\u0645\u062D\u0641\u0648\u0638 \u0645\u0631\u0629 "
    "\u0628\u0639\u062F \u0645\u0631\u0629\u060C \u0639\u0644\u0649 \u062E\u064A\u0648\u0637 \u0623\u062E\u0631\u0649.";

// Paragraphs that mix scripts and runs: Qt finds the font of each piece again as it draws it.
struct MixedText {
    bool operator==(const MixedText&) const = default;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 8; ++i) {
            rows.push_back(Text(latin + " " + arabic).font(Font::system(15)));
            rows.push_back(Text(arabic + " Latin words inside " + std::to_string(i) + " " + arabic).font(Font::system(15)));
            rows.push_back(Text(std::vector<TextRun>{{.text = arabic + " "},
                                                     {.text = "code", .background = Color::hex("#EEEEEE")},
                                                     {.text = " " + latin + " "},
                                                     {.text = "a link", .link = "https://talvo.example"},
                                                     {.text = " " + arabic}})
                               .font(Font::system(14)));
        }
        return VStack(HAlign::leading, 6, std::move(rows)).padding(16);
    }
};

// Lets the threads of Qt's pool that painted the last frame retire (they wait for more work
// as long as the expiry that held when they went idle).
void retireIdlePoolThreads() { QThread::msleep(100); }

}  // namespace

TEST(PaintThreads, TextIsPaintedAgainAfterThePoolsIdleThreadsRetired) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int expiry = pool->expiryTimeout();
    pool->setExpiryTimeout(1);
    Graph g(View(MixedText{}), Environment{}, {393, 852});
    // In bands (several threads at once) and whole (one thread), each after the threads that
    // painted the frame before could retire.
    const QImage first = renderToImage(g, 2, {.bands = 3});
    for (int bands : {1, 3, 1}) {
        retireIdlePoolThreads();
        SCOPED_TRACE("bands: " + std::to_string(bands));
        EXPECT_EQ(renderToImage(g, 2, {.bands = bands}), first);
    }
    pool->setExpiryTimeout(expiry);
}

// Qt's raster engine slices a large fill to its global pool and waits for the slices unless the
// thread painting is one of that pool's own; and a painting thread is never retired, so the
// font engines it made stay.
TEST(PaintThreads, PaintingThreadsAreThreadsOfQtsPoolThatStayWhenIdle) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int expiry = pool->expiryTimeout();
    pool->setExpiryTimeout(1);
    const auto threadsOfARun = [pool] {
        std::mutex m;
        std::condition_variable arrived;
        std::set<QThread*> threads;
        bool allOfThePool = true;
        detail::runOnPaintThreads(8, [&] {  // as many as there may be
            std::unique_lock lock(m);
            threads.insert(QThread::currentThread());
            allOfThePool = allOfThePool && pool->contains(QThread::currentThread());
            // Each run waits for the others, so that every painting thread takes one.
            const std::size_t all = std::size_t(detail::paintThreadCount());
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() == all; });
        });
        EXPECT_TRUE(allOfThePool);
        return threads;
    };
    const std::set<QThread*> first = threadsOfARun();
    EXPECT_GE(first.size(), 2u);
    EXPECT_EQ(first.size(), std::size_t(detail::paintThreadCount()));
    EXPECT_EQ(first.count(QThread::currentThread()), 0u);
    retireIdlePoolThreads();
    EXPECT_EQ(threadsOfARun(), first);
    pool->setExpiryTimeout(expiry);
}
