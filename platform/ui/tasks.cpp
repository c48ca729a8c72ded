// `.task`: a coroutine started when the view appears, cancelled when it disappears and
// restarted when its key changes.
#include "platform/async/task.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace detail {
namespace {

// A coroutine lambda reads its captures from the lambda object, so the function that made a
// task is kept until the task has finished.
struct Running {
    std::unique_ptr<std::function<platform::Task<void>()>> make;
    std::unique_ptr<platform::Task<void>> task;
};

struct TaskExtra : Extra {
    Running current;
    std::vector<Running> stopping;
    AnyValue key;
    bool started = false;
    ~TaskExtra() override {
        stop();
        // Whatever has not finished after its cancellation is abandoned before its function goes.
        for (auto& r : stopping) r.task.reset();
    }
    void stop() {
        if (current.task) {
            current.task->cancel();
            stopping.push_back(std::move(current));
        }
        current = {};
        std::erase_if(stopping, [](const Running& r) { return !r.task || r.task->done(); });
    }
};

void start(TaskExtra& x, const std::function<platform::Task<void>()>& make) {
    x.stop();
    try {
        x.current.make = std::make_unique<std::function<platform::Task<void>()>>(make);
        x.current.task = std::make_unique<platform::Task<void>>((*x.current.make)());
    } catch (...) {
        // A task that fails before its first suspension simply ends; the view stays as it is.
        x.current = {};
    }
}

struct TaskNode final : Wrapper {
    std::function<platform::Task<void>()> make;
    AnyValue key;
    TALVO_NODE_KIND(TaskNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        auto& x = e.ext<TaskExtra>();
        if (x.started && !(x.key == key)) {
            x.key = key;
            auto fn = make;
            Element* self = &e;
            std::weak_ptr<int> alive = e.life;
            graphOf(e).pending.push_back([self, alive, fn] {
                if (!alive.expired() && !self->disposed) start(self->ext<TaskExtra>(), fn);
            });
        }
        x.key = key;
        Wrapper::build(e);
    }
    void appear(Element& e) const override {
        auto& x = e.ext<TaskExtra>();
        x.started = true;
        auto fn = make;
        Element* self = &e;
        std::weak_ptr<int> alive = e.life;
        // Started after the build, like the other appearance callbacks.
        graphOf(e).pending.push_back([self, alive, fn] {
            if (!alive.expired() && !self->disposed) start(self->ext<TaskExtra>(), fn);
        });
    }
    void disappear(Element& e) const override {
        if (auto* x = e.extIf<TaskExtra>()) x->stop();
    }
};

}  // namespace
}  // namespace detail

View View::task(std::function<platform::Task<void>()> make) const { return task(AnyValue(), std::move(make)); }

View View::task(AnyValue key, std::function<platform::Task<void>()> make) const {
    detail::TaskNode n;
    n.make = std::move(make);
    n.key = std::move(key);
    return detail::wrap(*this, std::move(n));
}

}  // namespace talvo::ui
