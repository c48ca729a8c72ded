/*
 * Offers HTTP in two shapes for coroutines: a whole response through one task, or a body read
 * chunk by chunk. For the stream, transfer callbacks write into a shared State and wake the
 * reader, which checks that State again and sleeps if nothing it needs has come. Queue size drives
 * backpressure, pausing and resuming the transfer. Cancelling, by the caller or by an aborted
 * wait, marks the State finished, so later reads end after what is already queued.
 */
#include "platform/net/http_task.h"

namespace talvo::platform {

namespace {

// What the stream keeps for a reader that is behind: past this the transfer pauses until
// the reader has taken some.
constexpr std::size_t streamWindow = 1u << 20;

}  // namespace

Task<HttpResponse> send(HttpClient& client, HttpRequest request) {
    // The request is moved out when this runs, so it can start only one transfer; the client is
    // held by reference and must still exist then.
    std::function<void(Completion<HttpResponse>)> start = [&client, request = std::move(request)](
                                                              Completion<HttpResponse> done) mutable {
        std::shared_ptr<HttpTransfer> transfer =
            client.fetch(std::move(request), [done](HttpResponse response, std::optional<HttpError> error) {
                if (error) done.reject(std::move(*error));
                else done.resolve(std::move(response));
            });
        done.onAbort([transfer] { transfer->cancel(); });
    };
    return awaitCallback<HttpResponse>(std::move(start));
}

struct HttpByteStream::State {
    std::unique_ptr<HttpTransfer> transfer;
    std::optional<HttpResponseHead> head;
    std::deque<std::string> chunks;
    std::size_t queuedBytes = 0;
    bool paused = false;
    std::optional<HttpError> error;
    bool finished = false;
    // There is one slot, so a second wait begun before the first is woken would replace it: head()
    // and next() must not wait at the same time.
    std::optional<Completion<bool>> waiter;  // woken on any change

    void wake() {
        if (waiter) {
            // Emptied before resolving, so that a reader resumed inside resolve() can store a new
            // waiter without it being wiped here.
            auto w = std::move(*waiter);
            waiter.reset();
            w.resolve(true);
        }
    }

    void queue(std::string_view data) {
        chunks.emplace_back(data);
        queuedBytes += data.size();
        // The transfer is still null if data arrives while client.start() is running; such data is
        // queued without a pause, and the next chunk tests again.
        if (queuedBytes >= streamWindow && !paused && transfer) {
            paused = true;
            transfer->pause();
        }
        wake();
    }

    std::string take() {
        std::string chunk = std::move(chunks.front());
        chunks.pop_front();
        queuedBytes -= chunk.size();
        // Resumes only below half the window: paused at 1048576 bytes, it stays paused at 524288
        // and restarts at 524287. The gap avoids toggling on every chunk.
        if (paused && queuedBytes < streamWindow / 2 && transfer) {
            paused = false;
            transfer->resume();
        }
        return chunk;
    }
};

HttpByteStream::HttpByteStream(HttpClient& client, HttpRequest request) : state_(std::make_shared<State>()) {
    // State owns the transfer, so callbacks holding it strongly could form a cycle; with a weak
    // pointer, late events are dropped once State is gone.
    std::weak_ptr<State> weak = state_;
    state_->transfer = client.start(std::move(request),
                                    {[weak](const HttpResponseHead& h) {
                                         if (auto s = weak.lock()) {
                                             s->head = h;
                                             s->wake();
                                         }
                                     },
                                     [weak](std::string_view data) {
                                         if (auto s = weak.lock()) s->queue(data);
                                     },
                                     [weak](std::optional<HttpError> error) {
                                         if (auto s = weak.lock()) {
                                             s->finished = true;
                                             s->error = std::move(error);
                                             s->wake();
                                         }
                                     }});
}

HttpByteStream::~HttpByteStream() { cancel(); }

void HttpByteStream::cancel() {
    if (state_->transfer) state_->transfer->cancel();
    state_->finished = true;
    state_->wake();  // a reader still waiting sees the end
}

namespace {

Task<bool> waitForChange(std::shared_ptr<HttpByteStream::State> state) {
    std::function<void(Completion<bool>)> start = [state](Completion<bool> done) {
        state->waiter = done;
        done.onAbort([state] {
            // The reader went away: the stream ends with it.
            state->waiter.reset();
            if (state->transfer) state->transfer->cancel();
            state->finished = true;
        });
    };
    return awaitCallback<bool>(std::move(start));
}

}  // namespace

Task<HttpResponseHead> HttpByteStream::head() {
    // This copy keeps State alive while the coroutine is suspended, even if the stream is
    // destroyed meanwhile.
    auto state = state_;
    while (!state->head && !state->finished) co_await waitForChange(state);
    if (state->head) co_return *state->head;
    if (state->error) throw *state->error;
    throw HttpError(HttpErrorKind::cancelled, "The transfer was cancelled.");
}

Task<std::optional<std::string>> HttpByteStream::next() {
    auto state = state_;
    while (state->chunks.empty() && !state->finished) co_await waitForChange(state);
    // Queued chunks go out before any error or end is reported. An empty string is still a chunk;
    // only nullopt means the end.
    if (!state->chunks.empty()) co_return state->take();
    if (state->error) throw *state->error;
    co_return std::nullopt;
}

}  // namespace talvo::platform
