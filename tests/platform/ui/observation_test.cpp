// Observation: a field change re-evaluates only the views that read it; tasks follow the view.
#include <gtest/gtest.h>

#include "platform/async/clock.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

// One separately observed field for each row. Each is allocated on its own, so its address stays
// put while the vector grows.
struct Rows : tp::Observable {
    std::vector<std::unique_ptr<tp::Field<int>>> values;
    explicit Rows(int n) {
        for (int i = 0; i < n; ++i) values.push_back(std::make_unique<tp::Field<int>>(0));
    }
};

// Equality covers the pointer and the index, not the field's value. A changed value leaves the row
// equal to its old self, so only the field read in body can trigger a new evaluation.
struct Row {
    Rows* rows;
    int index;
    bool operator==(const Row&) const = default;
    View body(Context&) const {
        return Text("row " + std::to_string(index) + " = " + std::to_string((*rows->values[index])()));
    }
};

struct List {
    Rows* rows;
    bool operator==(const List&) const = default;
    View body(Context&) const {
        std::vector<View> out;
        // Reads the number of fields but none of their values, so writing to a field does not
        // involve this body.
        for (int i = 0; i < int(rows->values.size()); ++i) out.push_back(View(Row{rows, i}).id(i));
        return VStack(std::move(out));
    }
};

// Install this before creating the harness, so the clock outlives the tasks using it. The
// destructor clears the current clock and does not restore an earlier one, so scopes must not be
// nested.
class ManualClockScope {
public:
    ManualClockScope() { tp::setCurrentClock(&clock); }
    ~ManualClockScope() { tp::setCurrentClock(nullptr); }
    tp::ManualClock clock;
};

}  // namespace

TEST(Observation, AFieldChangeReevaluatesOnlyTheViewsThatReadIt) {
    Rows rows(5);
    Harness h(View(List{&rows}));
    // Taken after the first build, so the differences below count only evaluations caused by the
    // writes.
    const auto before = h.graph().stats().bodyEvaluations;
    *rows.values[3] = 7;
    *rows.values[3] = 8;  // coalesced into one pass
    h.update();
    EXPECT_EQ(h.graph().stats().bodyEvaluations - before, 1u);
    EXPECT_TRUE(h.findText("row 3 = 8"));
    EXPECT_TRUE(h.findText("row 2 = 0"));
    h.update();
    EXPECT_EQ(h.graph().stats().bodyEvaluations - before, 1u);
}

TEST(Observation, TaskRunsOnAppearIsCancelledOnDisappearAndRestartsWithItsKey) {
    ManualClockScope clock;
    struct Root {
        struct State { bool shown = true; int key = 0; };
        std::vector<std::string>* log;
        View body(Context&, State& s) const {
            auto* l = log;
            // Copied so that the log names the key the task started with: when the key goes from 0
            // to 1, the old task reports "cancelled 0".
            const int k = s.key;
            return VStack({
                s.shown ? Text("worker").task(AnyValue(k), [l, k]() -> tp::Task<void> {
                    l->push_back("start " + std::to_string(k));
                    try {
                        co_await tp::sleep(tp::Duration(1000));
                        l->push_back("done " + std::to_string(k));
                    } catch (const tp::Cancelled&) {
                        l->push_back("cancelled " + std::to_string(k));
                    }
                }) : View(),
                Button(Text("hide"), [&s] { s.shown = false; }),
                Button(Text("next"), [&s] { s.key++; }),
                Text("broken").task([]() -> tp::Task<void> {
                    co_await tp::sleep(tp::Duration(10));
                    throw std::runtime_error("fails");
                }),
            });
        }
    };
    std::vector<std::string> log;
    Harness h(View(Root{&log}));
    EXPECT_EQ(log, (std::vector<std::string>{"start 0"}));
    h.tap(h.findText("next"));
    // The old task finishes its cancellation before its replacement starts.
    EXPECT_EQ(log, (std::vector<std::string>{"start 0", "cancelled 0", "start 1"}));
    h.advance(1.1);
    EXPECT_EQ(log.back(), "done 1");
    h.tap(h.findText("next"));
    h.tap(h.findText("hide"));
    // The second "next" made the key 2, and hiding the view cancels that task during its sleep.
    EXPECT_EQ(log.back(), "cancelled 2");
    EXPECT_TRUE(h.findText("broken"));  // the failed task left the view as it was
}
