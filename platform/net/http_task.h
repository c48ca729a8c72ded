#pragma once
// Awaitable transfers: the HTTP layer as Tasks. Cancelling the awaiting task aborts the
// transfer; failures are thrown as HttpError, a cancellation as Cancelled.
#include "platform/async/task.h"
#include "platform/net/http.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace talvo::platform {

// The whole answer (any status); throws HttpError for transport failures and caps.
Task<HttpResponse> send(HttpClient& client, HttpRequest request);

// A streamed answer read as it arrives. The transfer starts when the stream is made and
// keeps up to a megabyte the reader has not taken yet, pausing past that; destroying the
// stream aborts it.
class HttpByteStream {
public:
    HttpByteStream(HttpClient& client, HttpRequest request);
    ~HttpByteStream();
    HttpByteStream(const HttpByteStream&) = delete;
    HttpByteStream& operator=(const HttpByteStream&) = delete;

    // The status and headers (after redirects); throws HttpError when none arrived.
    Task<HttpResponseHead> head();
    // The next piece of the body, or no value at its end; throws HttpError.
    Task<std::optional<std::string>> next();
    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace talvo::platform
