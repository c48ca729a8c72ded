/*
 * Loads a picture from a web address and hands its bytes to the view's content builder once they
 * have proved decodable. The view's task resets the state and starts loadAsyncImage, which awaits
 * fetchPublicImage and records success or failure. fetchPublicImage checks the address, the status
 * and the size as data arrives, then passes the body to isDecodableImage. A generation counter in
 * the view's state decides which load may write its outcome.
 */
#include "TalvoChat/foundation/async_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "TalvoChat/foundation/text_utils.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"
#include "platform/net/http.h"
#include "platform/net/http_task.h"

namespace talvo {

using namespace ui;

bool isWebImageAddress(std::string_view url) {
    const std::string lower = asciiLowercased(url.substr(0, 8));
    std::string_view rest;
    if (startsWith(lower, "https://")) rest = url.substr(8);
    else if (startsWith(lower, "http://")) rest = url.substr(7);
    else return false;
    // A host must follow: not empty, and not straight into the path, query or fragment.
    return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

bool isDecodableImage(const std::string& bytes, const ImageLimits& limits) {
    if (bytes.empty() || bytes.size() > limits.maxBytes) return false;
    // Wraps the bytes without copying them, so the string must outlive the buffer and the reader,
    // as it does within this function.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    auto tooMany = [&](QSize s) {
        // Widened to 64 bits before multiplying, so large dimensions cannot overflow int; the
        // negative sides of an invalid size count as 0.
        return std::uint64_t(std::max(0, s.width())) * std::uint64_t(std::max(0, s.height())) > limits.maxPixels;
    };
    // Refuses an oversized picture from its header, before any pixels are decoded.
    if (declared.isValid() && tooMany(declared)) return false;
    // Formats that do not declare a size are still bounded while decoding.
    reader.setAllocationLimit(int(std::min<std::uint64_t>(limits.maxPixels * 4 / (1024 * 1024) + 1, 1 << 20)));
    // The decoded size is checked again because the header may have declared none or a different
    // one.
    const QImage image = reader.read();
    return !image.isNull() && !tooMany(image.size());
}

namespace {

platform::HttpClient& imageClient() {
    // Created on first use, shared by later fetches and never deleted, so no destructor runs for
    // it at exit.
    static platform::HttpClient* client = [] {
        platform::HttpClientOptions options;
        options.limits.maxRedirects = 5;
        return new platform::HttpClient(std::move(options));
    }();
    return *client;
}

}  // namespace

// Takes the address and limits by value because the coroutine still uses them after it suspends.
// Failures surface as ImageLoadError, except cancellation, which stays distinct so that callers do
// not show it as a broken picture.
platform::Task<std::shared_ptr<const std::string>> fetchPublicImage(std::string url, ImageLimits limits) {
    if (!isWebImageAddress(url)) throw ImageLoadError("The picture's address is not a web address.");
    platform::HttpClient& client = imageClient();
    // No credentials of any kind: not even cookies an earlier picture's host has set.
    client.cookies().deleteAll();
    platform::HttpRequest request;
    request.url = url;
    platform::setHeader(request.headers, "Accept", "image/*");
    request.idleTimeout = std::chrono::seconds(60);
    request.totalTimeout = std::chrono::seconds(120);
    platform::HttpByteStream stream(client, std::move(request));
    std::string body;
    try {
        const platform::HttpResponseHead head = co_await stream.head();
        if (head.status < 200 || head.status > 299) throw ImageLoadError("The picture could not be loaded.");
        // The HTTP layer refuses redirects to other schemes; the final address is checked again.
        if (!head.url.empty() && !isWebImageAddress(head.url))
            throw ImageLoadError("The picture was redirected away from the web.");
        // An early refusal that saves the download when the server announces too large a body.
        // Text that is no number, or one too big for the type, raises a logic_error and is
        // ignored.
        if (const auto length = head.header("Content-Length")) {
            try {
                if (std::stoull(*length) > limits.maxBytes) throw ImageLoadError("The picture is too large.");
            } catch (const std::logic_error&) {
                // An unreadable length: the count below still applies.
            }
        }
        while (true) {
            std::optional<std::string> piece = co_await stream.next();
            if (!piece) break;
            body += *piece;
            // Counted after each piece, so the body exceeds the limit by at most one piece before
            // the load stops.
            if (body.size() > limits.maxBytes) throw ImageLoadError("The picture is too large.");
        }
    } catch (const platform::HttpError& e) {
        if (e.kind() == platform::HttpErrorKind::cancelled) throw platform::Cancelled();
        throw ImageLoadError(e.what());
    }
    if (!isDecodableImage(body, limits)) throw ImageLoadError("The bytes are not a picture.");
    co_return std::make_shared<const std::string>(std::move(body));
}

namespace {

platform::Task<void> loadAsyncImage(TalvoAsyncImage::State* s, std::string url, std::uint64_t generation) {
    auto bytes = co_await platform::settle(fetchPublicImage(url));
    // Checked before the first use of `s`, so a cancelled load leaves the state untouched.
    if (bytes.cancelled()) co_return;  // the view went away
    AsyncImagePhase outcome;
    if (bytes) {
        outcome.bytes = std::move(*bytes);
        outcome.kind = AsyncImagePhase::Kind::success;
    } else {
        outcome.kind = AsyncImagePhase::Kind::failure;
    }
    // A load that a newer one replaced never shows its outcome.
    if (s->generation != generation) co_return;
    s->loadedFor = url;
    s->phase = std::move(outcome);
}

}  // namespace

View TalvoAsyncImage::body(Context&, State& s) const {
    // Until the load of this very address has ended, the loading look.
    const bool current = s.loadedFor() == std::optional<std::string>(url);
    const AsyncImagePhase phase = current ? s.phase() : AsyncImagePhase{};
    View shown = content ? content(phase) : EmptyView();
    State* state = &s;
    const std::string address = url;
    return shown.task(AnyValue(address), [state, address]() {
        // Raised before the load starts, which makes earlier loads stale. If A began as generation
        // 1 and B as 2, a late answer for A finds 2 and is dropped.
        ++state->generation;
        state->loadedFor = std::nullopt;
        state->phase = AsyncImagePhase{};
        return loadAsyncImage(state, address, state->generation);
    });
}

}  // namespace talvo
