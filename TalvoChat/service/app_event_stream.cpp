// Event streams: the answer's "data:" lines, each JSON object one event, read as the
// bytes arrive. A failed answer is read for its first 16,001 bytes only.
#include "TalvoChat/service/talvo_app_api.h"

#include "platform/net/line_splitter.h"

#include <deque>

namespace talvo {

namespace {

constexpr std::size_t errorBodyLimit = 16'001;

// What may wait for the reader: past either bound the transfer pauses (and the socket is
// no longer read) until the reader has taken half of it.
constexpr std::size_t maxQueuedEvents = 10'000;
// 8u << 20 is 8,388,608 bytes. After a pause, reading goes on when fewer than 5,000 events and
// fewer than 4,194,304 bytes wait; the gap between the bounds keeps the transfer from switching at
// each event.
constexpr std::size_t maxQueuedBytes = 8u << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string lowercasedASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// Writes to event only when the result is EventLine::event. Spaces around the payload do not
// count, so "data:{}" and "data: {}" read the same. Other lines, such as blank ones or "id: 7",
// are skipped, and so is JSON that is broken or not an object: one bad line does not end the
// stream.
EventLine readEventLine(std::string_view line, JSONValue& event) {
    if (line.size() < 5 || line.compare(0, 5, "data:") != 0) return EventLine::skipped;
    std::string_view payload = line.substr(5);
    while (!payload.empty() && isSpace(payload.front())) payload.remove_prefix(1);
    while (!payload.empty() && isSpace(payload.back())) payload.remove_suffix(1);
    if (payload.empty()) return EventLine::skipped;
    if (payload == "[DONE]") return EventLine::done;
    try {
        JSONValue value = decode<JSONValue>(payload);
        if (!value.object()) return EventLine::skipped;
        event = std::move(value);
        return EventLine::event;
    } catch (const DecodeError&) {
        return EventLine::skipped;
    }
}

// The state shared by the stream object, the transfer's callbacks and a reader waiting in next().
// The callbacks put events in and the reader takes them out; finish() ends both sides. onHead
// chooses the mode once the status and content type are known, and that mode decides what onData
// and onFinished do with the bytes.
struct AppEventStream::State {
    enum class Mode { waitingForHead, failed, events, whole };

    explicit State(std::size_t maxLine, std::size_t maxBody) : splitter(maxLine), maxBody(maxBody) {}

    // Not owned: the client must outlive the transfer, because a 401 calls back into it.
    const TalvoAppAPI* api = nullptr;
    // Kept after sending so that a 401 can be matched with the session token this request carried.
    platform::HttpRequest sent;
    std::function<void(const platform::HttpResponseHead&)> observer;
    std::unique_ptr<platform::HttpTransfer> transfer;
    Mode mode = Mode::waitingForHead;
    platform::LineSplitter splitter;
    std::size_t maxBody;
    platform::HttpResponseHead head;
    std::string body;  // the failed answer's first bytes, or a whole non-stream answer

    std::deque<std::pair<JSONValue, std::size_t>> events;  // each with the size of its line
    std::size_t queuedBytes = 0;
    bool paused = false;
    std::exception_ptr error;
    bool finished = false;
    // Room for one waiting reader: a second next() must not start while an earlier one still
    // waits.
    std::optional<platform::Completion<bool>> waiter;

    void wake() {
        if (!waiter) return;
        // The slot is emptied before resolving, so a reader that runs at once and waits again can
        // store its new completion without having it wiped.
        auto w = std::move(*waiter);
        waiter.reset();
        w.resolve(true);
    }

    // The first ending counts; later calls change nothing, so an error cannot replace a normal
    // end. Events already queued stay, and next() hands them out before the error.
    void finish(std::exception_ptr e = nullptr) {
        if (finished) return;
        // Set before the transfer is cancelled, so a callback caused by the cancellation finds the
        // stream ended.
        finished = true;
        error = std::move(e);
        if (transfer) transfer->cancel();
        wake();
    }

    void queue(JSONValue event, std::size_t bytes) {
        queuedBytes += bytes;
        events.emplace_back(std::move(event), bytes);
        // Checked after adding, so the event that reaches a bound is still kept: the 10,000th is
        // queued and then the transfer pauses.
        if (!paused && transfer && (events.size() >= maxQueuedEvents || queuedBytes >= maxQueuedBytes)) {
            paused = true;
            transfer->pause();
        }
        wake();
    }

    std::optional<JSONValue> take() {
        if (events.empty()) return std::nullopt;
        auto [event, bytes] = std::move(events.front());
        events.pop_front();
        queuedBytes -= bytes;
        // Both counts must have dropped below half: 4,000 events that still hold 6 MiB keep the
        // transfer paused.
        if (paused && transfer && events.size() < maxQueuedEvents / 2 && queuedBytes < maxQueuedBytes / 2) {
            paused = false;
            transfer->resume();
        }
        // A structured binding is not moved implicitly on return; without std::move the JSON value
        // would be copied.
        return std::move(event);
    }

    // Leaves paused as it is, so a caller must finish the stream right after, as both callers do.
    void drop() {
        events.clear();
        queuedBytes = 0;
    }

    void failWithStatus() {
        AppAPIError failure = TalvoAppAPI::parseErrorBody(head.status, body, &head);
        // Told to the client before finish() wakes the reader, so the session notice goes out
        // ahead of the error.
        if (head.status == 401 && api) api->noteUnauthorized(sent);
        finish(std::make_exception_ptr(std::move(failure)));
    }

    void onHead(const platform::HttpResponseHead& h) {
        head = h;
        if (observer) observer(head);
        // The observer runs foreign code that may have cancelled the stream.
        if (finished) return;
        if (head.status < 200 || head.status > 299) {
            mode = Mode::failed;
        } else if (lowercasedASCII(head.header("Content-Type").value_or("")).find("text/event-stream") != std::string::npos) {
            // Searched within the lowercased value, so "Text/Event-Stream; charset=utf-8" matches
            // too.
            mode = Mode::events;
        } else {
            mode = Mode::whole;
        }
    }

    void onLine(std::string_view line) {
        JSONValue event;
        switch (readEventLine(line, event)) {
        case EventLine::skipped: break;
        case EventLine::event:
            queue(std::move(event), line.size());
            break;
        case EventLine::done:
            // The turn is over even when the server keeps the connection open.
            finish();
            break;
        }
    }

    void onData(std::string_view chunk) {
        switch (mode) {
        case Mode::waitingForHead: break;
        case Mode::failed:
            // Takes just what still fits: with 16,000 bytes held, a chunk of 500 adds 1. The min
            // keeps the unsigned subtraction from wrapping.
            body.append(chunk.substr(0, errorBodyLimit - std::min(errorBodyLimit, body.size())));
            // Enough has been read to explain the failure, so the rest of the answer is not
            // awaited.
            if (body.size() >= errorBodyLimit) failWithStatus();
            break;
        case Mode::events:
            splitter.feed(chunk, [&](std::string_view line) {
                onLine(line);
                // False once "[DONE]" has ended the stream, since what follows it in the same
                // chunk must not be queued.
                return !finished;
            });
            if (splitter.overflowed() && !finished) finish(std::make_exception_ptr(AppAPIError::tooLarge()));
            break;
        case Mode::whole:
            // Tested before appending, so the body never grows past maxBody.
            if (body.size() + chunk.size() > maxBody) {
                finish(std::make_exception_ptr(AppAPIError::tooLarge()));
                return;
            }
            body.append(chunk);
            break;
        }
    }

    void onFinished(std::optional<platform::HttpError> e) {
        if (finished) return;
        // Comes before the transport error is looked at: if the connection breaks inside a failed
        // answer, the status and the part of the body that arrived tell more than the break.
        if (mode == Mode::failed) return failWithStatus();
        if (e) {
            if (e->kind() == platform::HttpErrorKind::tooLarge) return finish(std::make_exception_ptr(AppAPIError::tooLarge()));
            // Passed to the reader as an HttpError, not wrapped as in TalvoAppAPI::send;
            // requestFailureText has a branch for it.
            return finish(std::make_exception_ptr(std::move(*e)));
        }
        if (mode == Mode::events) {
            // The last line may have come without a line break and is still waiting in the
            // splitter.
            splitter.finish([&](std::string_view line) {
                if (!finished) onLine(line);
            });
        } else if (mode == Mode::whole) {
            try {
                JSONValue value = decode<JSONValue>(body);
                // An answer that is not a stream but a JSON object counts as a single event, so
                // the reader needs no second way of reading.
                if (value.object()) queue(std::move(value), body.size());
            } catch (const DecodeError&) {
                // Not an object: the stream ends without an event.
            }
        }
        finish();
    }
};

// Hands back a stream even when the request cannot be prepared: that error is stored and thrown by
// the first next(), so a caller handles failures in one place.
std::unique_ptr<AppEventStream> TalvoAppAPI::streamPost(std::string path, std::string method,
                                                        std::optional<JSONObject> body, Timeout timeout,
                                                        std::function<void(const platform::HttpResponseHead&)> observer) {
    platform::HttpClient& client = session();
    auto state = std::make_shared<AppEventStream::State>(client.limits().maxLineBytes, client.limits().maxBodyBytes);
    std::unique_ptr<AppEventStream> stream(new AppEventStream(state));
    state->api = this;
    state->observer = std::move(observer);
    try {
        state->sent = prepare(path, method, {}, body, {}, timeout);
    } catch (...) {
        state->finish(std::current_exception());
        return stream;
    }
    // The state owns the transfer, whose callbacks would otherwise own the state: a cycle that
    // would keep both alive after the stream is gone.
    std::weak_ptr<AppEventStream::State> weak = state;
    state->transfer = client.start(state->sent, {[weak](const platform::HttpResponseHead& h) {
                                                     if (auto s = weak.lock()) s->onHead(h);
                                                 },
                                                 [weak](std::string_view chunk) {
                                                     if (auto s = weak.lock()) s->onData(chunk);
                                                 },
                                                 [weak](std::optional<platform::HttpError> e) {
                                                     if (auto s = weak.lock()) s->onFinished(std::move(e));
                                                 }});
    return stream;
}

AppEventStream::~AppEventStream() { cancel(); }

void AppEventStream::cancel() {
    // Emptied before finish() wakes the reader, which then finds no event and no error and returns
    // nullopt.
    state_->drop();
    state_->finish();
}

namespace {

// Does not look at the queue itself; next() tests it first, since a wake that came before the
// waiter was stored is not remembered.
platform::Task<bool> waitForEvent(std::shared_ptr<AppEventStream::State> state) {
    std::function<void(platform::Completion<bool>)> start = [state](platform::Completion<bool> done) {
        state->waiter = done;
        // The waiter is removed first, or finish() would resolve a completion that was already
        // aborted.
        done.onAbort([state] {
            // The reader's task was cancelled: the stream ends, without an error.
            state->waiter.reset();
            state->drop();
            state->finish();
        });
    };
    return platform::awaitCallback<bool>(std::move(start));
}

}  // namespace

platform::Task<std::optional<JSONValue>> AppEventStream::next() {
    // A copy of the shared pointer keeps the state alive if the stream object is destroyed while
    // this coroutine is suspended.
    auto state = state_;
    while (state->events.empty() && !state->finished) co_await waitForEvent(state);
    if (auto event = state->take()) co_return event;
    if (state->error) {
        // Taken out as it is thrown, so the error is reported once and a further call returns
        // nullopt.
        auto error = std::exchange(state->error, nullptr);
        std::rethrow_exception(error);
    }
    co_return std::nullopt;
}

}  // namespace talvo
