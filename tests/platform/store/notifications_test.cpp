/*
 * Checks how a posted notification reaches its observers: addObserver ties a callback to a name
 * and returns a token, and post runs the callbacks for that name. On the main thread they run
 * inside post; from another thread they wait in the Qt event loop until processEvents() runs, so
 * these tests need a live QCoreApplication. The token owns the registration, and resetting it
 * stops even deliveries already queued.
 */
#include "platform/store/notifications.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using talvo::platform::Notification;
using talvo::platform::NotificationCenter;
using talvo::platform::ObserverToken;

namespace {

TEST(NotificationCenter, DeliversSynchronouslyOnTheMainThreadToMatchingNames) {
    NotificationCenter center;
    std::vector<Notification> seen;
    std::vector<std::string> other;
    auto a = center.addObserver("talvo.session.expired", [&](const Notification& n) { seen.push_back(n); });
    auto b = center.addObserver("talvo.other", [&](const Notification& n) { other.push_back(n.name); });

    center.post("talvo.session.expired", {{"reason", "401"}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "talvo.session.expired");
    EXPECT_EQ(seen[0].userInfo.at("reason"), "401");
    EXPECT_TRUE(other.empty());
}

TEST(NotificationCenter, PostFromAnotherThreadIsDeliveredOnTheMainLoop) {
    NotificationCenter center;
    int calls = 0;
    bool onMain = false;
    auto token = center.addObserver("talvo.device.link.changed", [&](const Notification&) {
        ++calls;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    std::thread poster([&] { center.post("talvo.device.link.changed"); });
    // Joining first means the post has finished, so the zero below shows a queued delivery and not
    // a slow thread.
    poster.join();
    EXPECT_EQ(calls, 0);  // queued, not run on the poster's thread
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
}

TEST(NotificationCenter, RegistrationLivesExactlyAsLongAsItsToken) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
    ObserverToken moved = std::move(token);
    EXPECT_FALSE(token);
    center.post("n");
    EXPECT_EQ(calls, 1);

    // A delivery queued before the token goes away is dropped.
    std::thread([&] { center.post("n"); }).join();
    // The reset falls between queueing and processEvents(), so calls stays at 1 through both the
    // queued post and the direct one after it.
    moved.reset();
    QCoreApplication::processEvents();
    center.post("n");
    EXPECT_EQ(calls, 1);

    // An observer removed by an earlier one during the same delivery is not called.
    ObserverToken second;
    int secondCalls = 0;
    // The callback holds second by reference while it is still empty; the next line fills it, and
    // registering this observer first lets it run first.
    auto first = center.addObserver("m", [&](const Notification&) { second.reset(); });
    second = center.addObserver("m", [&](const Notification&) { ++secondCalls; });
    center.post("m");
    EXPECT_EQ(secondCalls, 0);

    // A token may outlive its centre.
    ObserverToken orphan;
    {
        NotificationCenter shortLived;
        orphan = shortLived.addObserver("x", [](const Notification&) {});
    }
    orphan.reset();
}

TEST(NotificationCenter, DefaultCenterIsShared) {
    int calls = 0;
    // The shared centre outlives this test, so the token's destruction is what removes a callback
    // that refers to the local calls.
    auto token = NotificationCenter::defaultCenter().addObserver("talvo.test", [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("talvo.test");
    EXPECT_EQ(calls, 1);
}

}  // namespace
