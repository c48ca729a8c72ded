/*
 * Checks how fields tell others about changes. A tracking scope records the fields read inside it
 * and calls back once, at the first change of one of them, while an observer added with observe is
 * called at every notification. Both last only as long as their token. The tests also cover which
 * assignments notify, the order of the didSet hook and observers, fields and tokens destroyed in
 * either order or during a notification, and fields that only their owner may write.
 */
#include "platform/async/observation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace talvo::platform;

namespace {

struct Holder : Observable {
    Field<int> a{1};
    Field<std::string> b{"x"};
    Field<int> c{3};
};

// Has no ==, so a field of it cannot see that an assignment changes nothing. With one, the
// assignment of NoEq{} below would be equal to the start value and n4 would stay 0.
struct NoEq {
    int v = 0;
};

} // namespace

// Reading through the call operator or get is recorded, peek is not. The first change ends the
// whole scope, so the later change of b, though it was read, calls nothing.
TEST(Observation, TracksOnlyTheFieldsReadAndFiresOnce) {
    Holder h;
    int fired = 0;
    int seenInCallback = 0;
    auto token = withObservationTracking(
        [&] {
            (void)h.a();
            (void)h.b.get();
            (void)h.c.peek(); // not tracked
        },
        [&] {
            ++fired;
            seenInCallback = h.a.peek();
        });

    h.c = 30;
    EXPECT_EQ(fired, 0);
    h.a = 2;
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(seenInCallback, 2); // the value has changed before the callback
    EXPECT_FALSE(token.isActive());
    h.b = "y";
    h.a = 3;
    EXPECT_EQ(fired, 1);
}

TEST(Observation, NestedScopesRecordIntoTheInnermost) {
    Holder h;
    int outer = 0, inner = 0;
    ObservationToken innerToken;
    auto outerToken = withObservationTracking(
        [&] {
            (void)h.a();
            // Kept in a variable outside, because a token dropped here would end the inner
            // tracking before b changes.
            innerToken = withObservationTracking([&] { (void)h.b(); }, [&] { ++inner; });
        },
        [&] { ++outer; });

    h.b = "changed";
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0);
    h.a = 5;
    EXPECT_EQ(outer, 1);
}

TEST(Observation, DestroyedTokenEndsTracking) {
    Holder h;
    int fired = 0;
    { auto token = withObservationTracking([&] { (void)h.a(); }, [&] { ++fired; }); }
    h.a = 9;
    EXPECT_EQ(fired, 0);
}

// By default an assignment notifies only if the value differs, with lists compared by their
// contents; NotifyPolicy::always skips that check.
TEST(Observation, NotifyPolicyDecidesWhetherEqualAssignmentsNotify) {
    Field<int> onChange{1};
    Field<int> always{1, NotifyPolicy::always};
    Field<std::vector<std::string>> list{{"a", "b"}};
    Field<NoEq> noEq{};
    Field<std::vector<NoEq>> noEqList{};
    int n1 = 0, n2 = 0, n3 = 0, n4 = 0, n5 = 0;
    auto t1 = onChange.observe([&] { ++n1; });
    auto t2 = always.observe([&] { ++n2; });
    auto t3 = list.observe([&] { ++n3; });
    auto t4 = noEq.observe([&] { ++n4; });
    auto t5 = noEqList.observe([&] { ++n5; });

    onChange = 1;
    always = 1;
    list = {"a", "b"};
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 1);
    EXPECT_EQ(n3, 0);

    onChange = 2;
    list = {"a", "c"};
    noEq = NoEq{};       // no == : every assignment counts as a change
    noEqList = {NoEq{}}; // nor for lists of such
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n3, 1);
    EXPECT_EQ(n4, 1);
    EXPECT_EQ(n5, 1);

    list.mutate([](auto& v) { v.push_back("d"); });
    onChange.mutate([](int&) {}); // in place: always notifies
    EXPECT_EQ(n3, 2);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(list.peek().size(), 3u);
}

// The hook runs even when the value stays equal, and mutate runs it too. Observers follow only if
// they are to be notified.
TEST(Observation, DidSetRunsOnEveryAssignmentBeforeObservers) {
    Field<int> f{0};
    std::vector<std::string> log;
    f.setDidSet([&](const int& v) {
        log.push_back("didSet " + std::to_string(v));
        if (v > 10) f = 10; // clamping from the hook does not run it again
    });
    auto token = f.observe([&] { log.push_back("observer " + std::to_string(f.peek())); });

    f = 0; // equal: didSet only
    f = 5;
    f.mutate([](int& v) { ++v; });
    // The hook logs 20 and assigns 10, which notifies the observer at once without running the
    // hook again. Then the outer assignment notifies as well, and the observer reads 10 a second
    // time.
    f = 20;
    EXPECT_EQ(log, (std::vector<std::string>{"didSet 0", "didSet 5", "observer 5", "didSet 6", "observer 6",
                                             "didSet 20", "observer 10", "observer 10"}));
    EXPECT_EQ(f.peek(), 10);
}

// Resetting a token must not reach into a field that is gone, and a field must not call an
// observer whose token is gone.
TEST(Observation, TokensAndFieldsMayDieInEitherOrder) {
    int fired = 0;
    ObservationToken persistent, tracking;
    {
        auto field = std::make_unique<Field<int>>(0);
        persistent = field->observe([&] { ++fired; });
        tracking = withObservationTracking([&] { (void)field->get(); }, [&] { ++fired; });
        *field = 1;
        // One call from the lasting observer and one from the tracking scope.
        EXPECT_EQ(fired, 2);
    } // field dies first
    persistent.reset();
    tracking = {};

    Field<int> field{0};
    {
        auto token = field.observe([&] { ++fired; });
    } // token dies first
    field = 5;
    EXPECT_EQ(fired, 2);

    // A token destroyed from inside its own callback, and a field destroyed by an observer.
    auto owned = std::make_unique<ObservationToken>();
    *owned = field.observe([&] {
        // The callback destroys the token it was registered with, so the change to 6 counts and
        // the change to 7 does not.
        ++fired;
        owned.reset();
    });
    field = 6;
    field = 7;
    EXPECT_EQ(fired, 3);

    auto doomed = std::make_unique<Field<int>>(0);
    // Destroys the field in the middle of its own notification, so the assignment must not touch
    // the field once observers have run.
    auto killer = doomed->observe([&] { doomed.reset(); });
    auto after = doomed->observe([&] { ++fired; });
    *doomed = 1;
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(fired, 4); // observers collected before the first ran still hear of it
}

// Each token dies at the end of its pass. Were any of the 1000 scopes still registered, the one
// change would count more than once.
TEST(Observation, ManyTrackingScopesDoNotAccumulate) {
    Field<int> f{0};
    int fired = 0;
    for (int i = 0; i < 1000; ++i) {
        auto token = withObservationTracking([&] { (void)f(); }, [&] { ++fired; });
    }
    auto live = withObservationTracking([&] { (void)f(); }, [&] { ++fired; });
    f = 1;
    EXPECT_EQ(fired, 1);
}

namespace {

struct Counter : Observable {
    // The second argument names the class that may write the field, which is why bump can assign
    // it.
    ReadOnlyField<int, Counter> count{0};
    // Uses peek, so calling bump inside a tracking scope does not make that scope depend on count.
    void bump() { count = count.peek() + 1; }
};

// These are tested from outside Counter, so they see the access that ordinary code has.
template<class F> concept Assignable = requires(F& f) { f = 1; };
template<class F> concept Mutable = requires(F& f) { f.mutate([](int&) {}); };

}  // namespace

TEST(Observation, ReadOnlyFieldsAreWrittenByTheirCounterAlone) {
    static_assert(!Assignable<decltype(Counter::count)> && !Mutable<decltype(Counter::count)>);
    // Shows that the concept can hold at all; otherwise the negative checks above would prove
    // nothing.
    static_assert(Assignable<Field<int>>);
    Counter holder;
    int fired = 0;
    auto token = withObservationTracking([&] { (void)holder.count(); }, [&] { ++fired; });
    holder.bump();
    EXPECT_EQ(holder.count.peek(), 1);
    EXPECT_EQ(fired, 1);
}
