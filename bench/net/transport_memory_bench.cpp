// The most the process holds while a loopback server writes flat out, in every way the
// app reads an answer: a whole body, a byte stream, lines, the service's event stream,
// a chat answer, and a file from the companion. Each mode runs in a child process of its
// own, so that each peak is its own; what ended the transfer is printed beside it.
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/chat/talvo_api_error.h"
#include "TalvoChat/computer/companion_client.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/net/http.h"
#include "platform/net/http_task.h"
#include "tests/platform/net/flood_server.h"

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace tp = talvo::platform;
using talvo::test::FloodServer;
using namespace std::chrono_literals;

// How long an endless transfer is read before the reader cancels it.
constexpr auto readFor = 10s;
constexpr std::uint64_t oneGigabyte = 1ull << 30;

// One event carrying 100 characters of text. The event stream and the chat stream are both fed
// with it, so their peaks can be compared.
std::string chatPiece() { return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(100, 'x') + "\"}}]}\n\n"; }

// Rethrows the stored exception to recover its type, since the app's two error types give their
// text through their own methods rather than what(). Null covers any reader that returned without
// throwing.
std::string describe(std::exception_ptr error) {
    if (!error) return "ended by the reader";
    try {
        std::rethrow_exception(error);
    } catch (const talvo::CompanionError& e) {
        return e.message(talvo::ResolvedLanguage::english);
    } catch (const talvo::AppAPIError& e) {
        return e.localizedMessage(talvo::ResolvedLanguage::english);
    } catch (const std::exception& e) {
        return e.what();
    }
}

tp::HttpRequest get(const std::string& url) {
    tp::HttpRequest r;
    r.url = url;
    return r;
}

bool pastReadTime(std::chrono::steady_clock::time_point start) { return std::chrono::steady_clock::now() - start > readFor; }

std::string wholeBody() {
    FloodServer server({});
    tp::HttpClient client;
    std::optional<tp::HttpError> error;
    bool done = false;
    // The callback writes to locals of this function by reference, so the function has to stay in
    // its wait until the transfer has reported; error is read only after that.
    auto transfer = client.fetch(get(server.baseURL()), [&](tp::HttpResponse, std::optional<tp::HttpError> e) {
        done = true;
        error = std::move(e);
    });
    tp::spinUntil([&] { return done; }, 60s);
    return error ? error->what() : "the whole body";
}

// Takes the stream by reference across suspensions. The caller's stream outlives the coroutine
// because runUntilDone blocks in the caller's frame.
tp::Task<std::exception_ptr> readBytes(tp::HttpByteStream& stream) {
    try {
        co_await stream.head();
        // The clock starts once the head is there, so connecting does not use up the reading time.
        const auto start = std::chrono::steady_clock::now();
        for (int pieces = 1; !pastReadTime(start); ++pieces) {
            if (!co_await stream.next()) break;
            // A pause after every fourth piece keeps the reader slower than a server writing flat
            // out, so unread data must either be held back or pile up in memory, where the peak
            // shows it.
            if (pieces % 4 == 0) co_await tp::sleep(tp::Duration{1});
        }
    } catch (...) {
        // The exception is returned as a value, so the caller can print it as the reason the
        // transfer ended.
        co_return std::current_exception();
    }
    co_return nullptr;
}

std::string byteStream() {
    FloodServer server({});
    tp::HttpClient client;
    tp::HttpByteStream stream(client, get(server.baseURL()));
    // The outer limit is 70 seconds against 10 in the loop, so a transfer that keeps delivering is
    // ended by the loop.
    return describe(tp::runUntilDone(readBytes(stream), readFor + 60s));
}

std::string lines() {
    FloodServer server({.contentType = "text/event-stream", .unit = "data: {\"t\":\"a piece\"}\n\n"});
    tp::HttpClient client;
    std::optional<tp::HttpError> error;
    bool done = false;
    // The line callback drops its text, so nothing read is kept by this function and the peak is
    // the transport's own. Only the last callback records an outcome.
    auto transfer = client.startLines(get(server.baseURL()), {nullptr, [](std::string_view) {},
                                                              [&](std::optional<tp::HttpError> e) {
                                                                  done = true;
                                                                  error = std::move(e);
                                                              }});
    // There is no reading loop here, so the wait itself is the time limit. On return, transfer is
    // destroyed before done and error, which its callback refers to, and before the client and the
    // server.
    tp::spinUntil([&] { return done; }, readFor);
    return done ? (error ? error->what() : "the end of the body") : "ended by the reader";
}

tp::Task<std::exception_ptr> readEvents(talvo::AppEventStream& stream) {
    try {
        const auto start = std::chrono::steady_clock::now();
        for (int events = 1; !pastReadTime(start); ++events) {
            if (!co_await stream.next()) break;
            // Events are small, so the pause comes after every 64th rather than every fourth as in
            // readBytes.
            if (events % 64 == 0) co_await tp::sleep(tp::Duration{1});
        }
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

std::string eventStream() {
    FloodServer server({.contentType = "text/event-stream", .unit = chatPiece()});
    talvo::TalvoAppAPI api;
    api.setBaseURL(server.baseURL());
    auto stream = api.streamPost("/studio/chat", "POST", talvo::JSONObject{}, std::chrono::seconds(1800));
    return describe(tp::runUntilDone(readEvents(*stream), readFor + 60s));
}

// As the chat store does: every piece appended to the reply.
tp::Task<std::exception_ptr> readChat(talvo::ChatStream& stream) {
    // The reply is held until the end, so its growth counts in this mode's peak: 100 bytes for
    // each event of chatPiece, plus the old buffer while the string moves to a larger one.
    std::string reply;
    try {
        const auto start = std::chrono::steady_clock::now();
        while (!pastReadTime(start)) {
            auto piece = co_await stream.next();
            if (!piece) break;
            reply += *piece;
        }
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

std::string chatStream() {
    FloodServer server({.contentType = "text/event-stream", .unit = chatPiece()});
    // The empty callback leaves the request as it was given.
    talvo::TalvoAPI api([](tp::HttpRequest&) {});
    talvo::ChatConfiguration configuration;
    configuration.apiKey = "sk-bench";
    configuration.baseURL = server.baseURL() + "/v1";
    configuration.modelID = "talvo-sorvik";
    talvo::ChatMessage message;
    message.role = talvo::ChatMessage::Role::user;
    message.text = "Hi";
    auto stream = api.streamChat({message}, configuration);
    return describe(tp::runUntilDone(readChat(stream), readFor + 60s));
}

// The prefix opens a JSON object and its "content" string, and the repeated 16-byte unit then
// fills that string, so the client faces one huge value. The length goes to the server as given,
// or is left out.
std::string companionFile(std::optional<std::uint64_t> length) {
    FloodServer server({.contentType = "application/json",
                        .unit = "0123456789abcdef",
                        .prefix = R"({"ok":true,"path":"big.txt","content":")",
                        .length = length});
    talvo::ComputerAPI api;
    try {
        // The decoded file is dropped at once; what matters is whether the call returns or throws,
        // and how much memory it took on the way.
        tp::runUntilDone(api.readFile(server.baseURL(), "t", "w1", "big.txt"), 120s);
    } catch (...) {
        return describe(std::current_exception());
    }
    return "the whole file";
}

// Forks, runs one mode in the child and prints its figures there. The flush comes first because
// the child inherits a copy of the output buffer and would print its contents a second time.
void measure(const char* name, const std::function<std::string()>& mode) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        int argc = 1;
        // Qt keeps using argc and argv while the application object lives, so both are locals that
        // outlast it.
        char arg0[] = "transport_memory_bench";
        char* argv[] = {arg0, nullptr};
        QCoreApplication app(argc, argv);
        // Read before the reset, so this is the peak reached by starting up. After the reset, the
        // later reading belongs to the mode alone.
        const double before = talvo::test::peakResidentMB();
        talvo::test::resetPeakResident();
        const auto start = std::chrono::steady_clock::now();
        const std::string ended = mode();
        // Taken before any printing, so that output is not part of the time.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("bench transport %s peak resident: %.1f MB\n", name, talvo::test::peakResidentMB());
        std::printf("bench transport %s resident at start: %.1f MB\n", name, before);
        std::printf("bench transport %s time: %.1f s (%s)\n", name, seconds, ended.c_str());
        // _exit does not flush stdio, so without this the figures would be lost when output goes
        // to a pipe or a file. It also skips the exit handlers copied from the parent.
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    // Waiting here runs the modes one after another, so they neither compete for the machine nor
    // mix their output.
    waitpid(child, &status, 0);
}

}  // namespace

int main() {
    measure("whole body", wholeBody);
    measure("byte stream", byteStream);
    measure("lines", lines);
    measure("event stream", eventStream);
    measure("chat stream", chatStream);
    // companionFile takes an argument, so it is wrapped to fit the signature measure expects. The
    // two calls differ only in whether the server is given a length.
    measure("companion file (1 GB, no length)", [] { return companionFile(std::nullopt); });
    measure("companion file (1 GB, with length)", [] { return companionFile(oneGigabyte); });
    return 0;
}
