/*
 * Talks to a chat service over HTTP: one request lists the models, the other streams an answer.
 * Both start in prepareRequest, which checks the configuration and the address, and go through the
 * signer just before they are sent. For a chat, a producer coroutine reads the response and puts
 * text pieces into a ChatStream::State, and the consumer pulls them out with ChatStream::next.
 * That state also carries the end, the failure and the waiters of both sides; it has no lock, so
 * the two sides must not touch it at the same time. Cancelling or destroying the stream ends the
 * producer.
 */
#include "TalvoChat/chat/talvo_api.h"

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/chat/chat_stream.h"
#include "TalvoChat/chat/talvo_api_error.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/model/text_decoder.h"
#include "platform/async/clock.h"
#include "platform/net/http_task.h"
#include "platform/net/url_parts.h"
#include "talvo_build_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

namespace talvo {

using nlohmann::json;
namespace tp = talvo::platform;

namespace {

// endpointURL both strips and appends these two paths, so a base address that already names one
// endpoint still works for the other.
constexpr std::string_view chatPath = "/chat/completions";
constexpr std::string_view modelsPath = "/models";

// The models answer: its "data" list of entries, which may be missing or null.
struct ModelsEnvelope {
    // An answer without the list becomes an empty one in decodeModels, which fetchModels then
    // reports as malformed.
    std::optional<std::vector<RemoteTalvoModel>> data;

    static constexpr std::string_view recordName = "ModelsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("data", &ModelsEnvelope::data));
    }
};

std::string lowered(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which UTF-8
    // bytes would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length is compared first because the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void dropTrailingSlashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

// A service address: no white space or controls anywhere, and a host.
std::optional<platform::URLParts> parseURL(std::string_view url) {
    // Read as unsigned, so that the bytes of non-ASCII characters do not turn negative and count
    // as controls.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    auto parts = platform::parseURL(url);
    if (!parts || parts->host.empty()) return std::nullopt;
    return parts;
}

// Gives an empty string for an address that does not parse. parseURL never returns an empty host,
// so that string cannot match a parsed one in endpointURL.
std::string hostOf(std::string_view url) {
    const auto parts = parseURL(url);
    return parts ? parts->host : std::string();
}

std::string replyLanguageLine(ReplyLanguage language) {
    switch (language) {
    case ReplyLanguage::arabic:
        return "أجب دائمًا باللغة العربية الفصحى الواضحة والمهذبة، مهما كانت لغة رسالة المستخدم أو الملفات المرفقة.";
    case ReplyLanguage::english:
        return "Always reply in clear, natural English, regardless of the language of the user's message or attached files.";
    case ReplyLanguage::auto_:
        break;
    }
    // Reached by the automatic setting, which breaks out of the switch, so some language line is
    // always returned.
    return "Reply in the same language the user writes in. If the message mixes languages, mirror the dominant one.";
}

}  // namespace

bool containsArabicScript(std::string_view text) {
    // The loop has no step of its own: nextScalar moves i past each character it decodes.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextScalar(text, i);
        // The Arabic block, its Supplement and Extended-A, then Presentation Forms A and B. The
        // letter U+0645, for example, falls in the first range.
        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
            (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            return true;
    }
    return false;
}

// ---- Stream ----

namespace {

// Pieces the consumer has not taken yet, at most: the producer waits past this.
constexpr std::size_t queuedPieceBytes = 1u << 20;

}  // namespace

// The producer coroutine holds a shared pointer to this state while the state owns the producer.
// ChatStream::cancel breaks that cycle by taking the producer out.
struct ChatStream::State {
    std::deque<std::string> pieces;
    // Bytes waiting in pieces: yield adds to it and take subtracts, so it must change together
    // with the queue.
    std::size_t queuedBytes = 0;
    // Only grows, unlike queuedBytes: it limits the whole answer, however quickly the consumer
    // reads.
    std::size_t answerBytes = 0;
    // Says that no more pieces will come, not that the queue is empty; next still hands out what
    // is left.
    bool finished = false;
    std::exception_ptr error;
    std::optional<tp::Completion<bool>> waiter;
    std::optional<tp::Completion<bool>> roomWaiter;  // the producer, waiting for the consumer
    std::optional<tp::Task<void>> producer;

    void wake() {
        if (waiter) {
            // Moved out and cleared before resolving, so a new waiter stored by a consumer that
            // resumes at once is not wiped afterwards.
            auto w = std::move(*waiter);
            waiter.reset();
            w.resolve(true);
        }
    }
    // Throws TalvoAPIError::tooLarge once the answer passes its cap.
    void yield(std::string piece) {
        if (finished) return;
        answerBytes += piece.size();
        // The piece that crosses the cap is not queued. Earlier pieces stay, and the consumer gets
        // them before the error.
        if (answerBytes > TalvoAPI::maxAnswerBytes) throw TalvoAPIError::tooLarge();
        // The size is taken before the move below, which leaves the string's content unspecified.
        queuedBytes += piece.size();
        pieces.push_back(std::move(piece));
        wake();
    }
    // A finished stream never counts as full, so the producer does not wait for a consumer that
    // has left.
    bool full() const { return queuedBytes >= queuedPieceBytes && !finished; }
    // Needs a non-empty queue; next checks that before it calls.
    std::string take() {
        std::string piece = std::move(pieces.front());
        pieces.pop_front();
        queuedBytes -= piece.size();
        // The producer stops at 1,048,576 queued bytes but resumes only below 524,288, so it
        // refills in bursts instead of waking for each piece taken.
        if (roomWaiter && queuedBytes < queuedPieceBytes / 2) {
            auto w = std::move(*roomWaiter);
            roomWaiter.reset();
            w.resolve(true);
        }
        return piece;
    }
    // Finishing a stream that has already ended changes nothing.
    void finish(std::exception_ptr failure = nullptr) {
        // The first outcome wins: an error that arrives after a normal end or a cancel is dropped.
        if (finished) return;
        finished = true;
        error = std::move(failure);
        wake();
    }
    void cancelProducer() {
        // Only asks the task to stop and leaves it in place; ChatStream::cancel is what destroys
        // it.
        if (producer && !producer->done()) producer->cancel();
    }
};

namespace {

// The rest of a body, whole (error bodies and non-stream answers), at most `limit` bytes.
tp::Task<std::string> readAllBytes(tp::HttpByteStream& bytes, std::size_t limit) {
    std::string all;
    while (auto chunk = co_await bytes.next()) {
        // Checked before appending, so the text held never exceeds the limit; a body of exactly
        // that size passes.
        if (all.size() + chunk->size() > limit) throw TalvoAPIError::tooLarge();
        all += *chunk;
    }
    co_return all;
}

// The producer waits here while the consumer is a megabyte behind.
tp::Task<bool> waitForRoom(std::shared_ptr<ChatStream::State> state) {
    std::function<void(tp::Completion<bool>)> start = [state](tp::Completion<bool> done) {
        state->roomWaiter = done;
        // An abandoned wait clears its slot, so take does not resolve a completion nobody awaits.
        done.onAbort([state] { state->roomWaiter.reset(); });
    };
    return tp::awaitCallback<bool>(std::move(start));
}

tp::Task<bool> waitForPiece(std::shared_ptr<ChatStream::State> state) {
    std::function<void(tp::Completion<bool>)> start = [state](tp::Completion<bool> done) {
        state->waiter = done;
        done.onAbort([state] {
            // The consumer stopped listening: the producer stops with it.
            state->waiter.reset();
            // Finishing comes before cancelling, so whatever the stopping producer reports is
            // ignored. The waiter is already cleared, so this wakes nobody.
            state->finish();
            state->cancelProducer();
        });
    };
    return tp::awaitCallback<bool>(std::move(start));
}

}  // namespace

ChatStream::ChatStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
ChatStream::ChatStream(ChatStream&&) noexcept = default;
ChatStream& ChatStream::operator=(ChatStream&& other) noexcept {
    if (this != &other) {
        // The stream being replaced must be cancelled first, or its state and producer would keep
        // each other alive.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}
ChatStream::~ChatStream() { cancel(); }

void ChatStream::cancel() {
    // A moved-from stream has no state, so destroying it or cancelling it does nothing.
    if (!state_) return;
    state_->finish();
    // Destroying the unfinished producer aborts its transfer and frees it at once.
    auto producer = std::move(state_->producer);
    // The slot is emptied before the task is destroyed, so code running during that destruction
    // finds no producer to cancel.
    state_->producer.reset();
    producer.reset();
}

tp::Task<std::optional<std::string>> ChatStream::next() {
    // The local copy keeps the state alive across the wait, even if the ChatStream is moved from
    // or destroyed meanwhile.
    auto state = state_;
    if (!state) co_return std::nullopt;
    while (state->pieces.empty() && !state->finished) co_await waitForPiece(state);
    // Queued pieces go before the outcome: with two pieces queued and then a failure, two calls
    // return text and the third throws.
    if (!state->pieces.empty()) co_return state->take();
    // The error stays stored, so further calls throw it again.
    if (state->error) std::rethrow_exception(state->error);
    co_return std::nullopt;
}

// ---- Client ----

TalvoAPI::TalvoAPI() : TalvoAPI([](tp::HttpRequest& request) { DeviceAuth::shared().sign(request); }) {}

TalvoAPI::TalvoAPI(Signer signer, tp::HttpClientOptions options) : signer_(std::move(signer)) {
    options.defaultHeaders.emplace_back("User-Agent", "TalvoChat/1.0 (iOS)");
    client_ = std::make_shared<tp::HttpClient>(std::move(options));
}

TalvoAPI::~TalvoAPI() = default;

std::optional<std::string> TalvoAPI::endpointURL(std::string_view base, std::string_view path) {
    // Reduces the base to its root, then appends the path: a base ending in
    // "/v1/chat/completions/" with the path "/models" ends in "/v1/models".
    std::string text = trimmed(base);
    // Slashes go first because the suffix tests below need the path at the very end.
    dropTrailingSlashes(text);
    if (endsWith(text, chatPath)) text.resize(text.size() - chatPath.size());
    else if (endsWith(text, modelsPath)) text.resize(text.size() - modelsPath.size());
    dropTrailingSlashes(text);
    if (const auto parts = parseURL(text)) {
        // Only the service's own hosts get the version path, and only when the address has no
        // path; other addresses are used as entered.
        const bool serviceHost = parts->host == hostOf(TALVO_DEFAULT_WEB_BASE_URL) ||
                                 parts->host == hostOf(TALVO_DEFAULT_API_BASE_URL);
        if (serviceHost && (parts->path.empty() || parts->path == "/")) text += "/v1";
    }
    if (text.empty()) return std::nullopt;
    std::string url = text + std::string(path);
    const auto parts = parseURL(url);
    // Plain http passes here; prepareRequest then applies the stricter rule for credentials.
    if (!parts || (parts->scheme != "https" && parts->scheme != "http")) return std::nullopt;
    return url;
}

tp::HttpRequest TalvoAPI::prepareRequest(const ChatConfiguration& configuration, bool chat) {
    if (!configuration.isReady()) throw TalvoAPIError::missingAPIKey();
    const auto url = endpointURL(configuration.baseURL, chat ? chatPath : modelsPath);
    if (!url) throw TalvoAPIError::invalidBaseURL();
    // Credentials travel encrypted, except to this machine itself.
    if (!tp::isCredentialSafeURL(*url)) throw TalvoAPIError::invalidBaseURL();
    tp::HttpRequest request;
    request.method = chat ? "POST" : "GET";
    request.url = *url;
    request.idleTimeout = std::chrono::seconds(60);
    request.totalTimeout = std::chrono::seconds(300);
    request.headers.emplace_back("Authorization", "Bearer " + configuration.apiKey);
    if (chat) {
        request.headers.emplace_back("Content-Type", "application/json");
        // Asks for an event stream, though runChatRequest also accepts an answer sent as one body.
        request.headers.emplace_back("Accept", "text/event-stream");
        request.headers.emplace_back("X-Talvo-Client", "ios");
        request.headers.emplace_back("X-Talvo-Client-Version", "1.0");
    } else {
        request.headers.emplace_back("Accept", "application/json");
        request.headers.emplace_back("X-Talvo-Client", "ios");
    }
    // Returned without body or signature: callers set the body first and run the signer last, so
    // that it sees the finished request.
    return request;
}

std::string TalvoAPI::makeChatBody(const std::vector<ChatMessage>& messages, const ChatConfiguration& configuration) {
    std::vector<std::string> systemParts;
    // Custom instructions come first and the language line second. The language line is never
    // empty, so there is always a system text.
    for (std::string part : {trimmed(configuration.customInstructions), replyLanguageLine(configuration.replyLanguage)})
        if (!part.empty()) systemParts.push_back(std::move(part));
    std::string system;
    for (std::size_t i = 0; i < systemParts.size(); ++i) system += (i ? "\n\n" : "") + systemParts[i];

    // Only the last two messages with pictures send them again.
    std::set<UUID> imageSet;
    // Walks from the newest message back and stops at two. With pictures in messages 1, 4 and 7,
    // only 4 and 7 send theirs; message 1 sends its text.
    for (auto it = messages.rbegin(); it != messages.rend() && imageSet.size() < 2; ++it)
        if (!it->images.empty()) imageSet.insert(it->id);

    json list = json::array();
    list.push_back({{"role", "system"}, {"content", system}});
    for (const ChatMessage& message : messages) {
        const std::string text = trimmed(message.text);
        if (text.empty() && message.images.empty()) continue;
        json entry = {{"role", std::string(rawValue(message.role))}};
        // Messages with pictures to send use a list of typed parts as content; the others use a
        // plain string.
        if (!message.images.empty() && imageSet.count(message.id)) {
            json content = json::array();
            if (!text.empty()) content.push_back({{"type", "text"}, {"text", text}});
            for (const ImageAttachment& image : message.images)
                content.push_back({{"type", "image_url"},
                                   {"image_url", {{"url", "data:" + image.mimeType + ";base64," + base64::encode(image.data.span())}}}});
            entry["content"] = std::move(content);
        } else {
            entry["content"] = text;
        }
        list.push_back(std::move(entry));
    }

    json body = {{"model", configuration.modelID}, {"stream", true}, {"temperature", configuration.temperature},
                 {"messages", std::move(list)}};
    // The key is left out entirely when the option is off, leaving the choice to the service.
    if (configuration.thinkHarder) body["reasoning_effort"] = "high";
    return body.dump();  // invalid UTF-8 in a text throws here
}

std::optional<TalvoModel> TalvoAPI::catalogModel(const RemoteTalvoModel& remote) {
    const std::string id = trimmed(remote.id.value_or(""));
    // An entry without a usable id gives nothing, and fetchModels skips it.
    if (id.empty()) return std::nullopt;
    const auto builtIn = TalvoModel::builtIn(id);
    const std::string name = trimmed(remote.name.value_or(""));
    const std::string latin = trimmed(remote.latin.value_or(""));
    const std::string description = trimmed(remote.description.value_or(""));
    const bool nameIsArabic = !name.empty() && containsArabicScript(name);

    TalvoModel model;
    model.id = id;
    // A name in Arabic script from the service wins, then the built-in name, then whatever name or
    // id there is.
    if (nameIsArabic) model.arabicName = name;
    else if (builtIn) model.arabicName = builtIn->arabicName;
    else model.arabicName = name.empty() ? id : name;

    // The explicit Latin name wins, then a name not in Arabic script, then the built-in name, and
    // last one made from the id.
    if (!latin.empty()) {
        model.englishName = latin;
    } else if (!name.empty() && !nameIsArabic) {
        model.englishName = name;
    } else if (builtIn) {
        model.englishName = builtIn->englishName;
    } else {
        std::string made = id;
        // Removes each occurrence, so "talvo-nano" becomes "nano" and then "Nano". An id of only
        // the prefix leaves nothing, hence the check before the first letter is touched.
        for (std::size_t at; (at = made.find("talvo-")) != std::string::npos;) made.erase(at, 6);
        if (!made.empty()) made[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(made[0])));
        model.englishName = made;
    }

    if (builtIn) {
        model.speed = builtIn->speed;
        model.colorHex = builtIn->colorHex;
    } else {
        const std::string probe = lowered(id + " " + description);
        auto has = [&](std::string_view word) { return probe.find(word) != std::string::npos; };
        // Matches parts of words, and the quick group is tested first: an id with both "fast" and
        // "deep" counts as flash.
        if (has("flash") || has("fast") || has("سريع")) model.speed = TalvoModel::Speed::flash;
        else if (has("reason") || has("deep") || has("تفكير")) model.speed = TalvoModel::Speed::deep;
        else model.speed = TalvoModel::Speed::balanced;
        // Picks a colour from the id, so equal ids get equal colours within a run; the standard
        // does not promise the same hash in another run.
        const auto hash = static_cast<std::int64_t>(std::hash<std::string>{}(id));
        // The smallest value has no positive counterpart and negating it would overflow, so it
        // maps to 0.
        const std::int64_t magnitude = hash == std::numeric_limits<std::int64_t>::min() ? 0 : (hash < 0 ? -hash : hash);
        // The mask keeps the index within 0 to 7, so the palette needs at least eight entries. A
        // hash of -13 gives 13, and 13 & 7 is 5.
        model.colorHex = std::string(customModelPalette[static_cast<std::size_t>(magnitude & 7)]);
    }
    // The two taglines differ in order: a built-in model keeps its own Arabic text, while in
    // English the service's description comes first.
    model.taglineAr = builtIn ? builtIn->taglineAr : (!description.empty() ? description : "نموذج من عائلة تالفو.");
    model.taglineEn = !description.empty() ? description : builtIn ? builtIn->taglineEn : "A model from the Talvo family.";
    model.isCustom = !builtIn;
    return model;
}

std::vector<RemoteTalvoModel> TalvoAPI::decodeModels(std::string_view body) {
    return decode<ModelsEnvelope>(body).data.value_or(std::vector<RemoteTalvoModel>{});
}

tp::Task<std::vector<TalvoModel>> TalvoAPI::models(ChatConfiguration configuration) {
    // Client and signer are passed by value, so the coroutine has its own hold on them while it
    // waits.
    return fetchModels(client_, signer_, std::move(configuration));
}

tp::Task<std::vector<TalvoModel>> TalvoAPI::fetchModels(std::shared_ptr<tp::HttpClient> client, Signer signer,
                                                        ChatConfiguration configuration) {
    tp::HttpRequest request = prepareRequest(configuration, false);
    if (signer) signer(request);
    tp::HttpResponse response = co_await tp::send(*client, std::move(request));
    if (response.head.status < 200 || response.head.status > 299) throw errorFromBody(response.head.status, response.body);
    std::vector<TalvoModel> mapped;
    for (const RemoteTalvoModel& remote : decodeModels(response.body))
        if (auto model = catalogModel(remote)) mapped.push_back(std::move(*model));
    // Also reached when the list had entries but none with a usable id.
    if (mapped.empty()) throw TalvoAPIError::malformedResponse("The models list was empty.");
    co_return TalvoModel::catalog(mapped);
}

tp::Task<ConnectionTestResult> TalvoAPI::testConnection(ChatConfiguration configuration, bool english) {
    const auto start = tp::currentClock().now();
    ConnectionTestResult result;
    try {
        // A full models request is the test, so it also covers the key, the address and the
        // decoding.
        const auto list = co_await models(std::move(configuration));
        result.ok = true;
        result.modelCount = static_cast<std::int64_t>(list.size());
        result.elapsedMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(tp::currentClock().now() - start).count();
    } catch (const tp::Cancelled&) {
        // Caught before the general handlers, so a cancelled test is passed on and not shown as a
        // failed connection.
        throw;
    } catch (const TalvoAPIError& error) {
        // The app's own errors have a text in both languages; other exceptions below show their
        // message as it is.
        result.failure = english ? error.englishText() : error.arabicText();
    } catch (const std::exception& error) {
        result.failure = error.what();
    }
    co_return result;
}

ChatStream TalvoAPI::streamChat(std::vector<ChatMessage> messages, ChatConfiguration configuration) {
    auto state = std::make_shared<ChatStream::State>();
    ChatStream stream(state);
    auto producer =
        runChatRequest(state, client_, signer_, std::move(messages), std::move(configuration));
    // From here the state owns the producer, so dropping the returned stream ends the request too.
    state->producer.emplace(std::move(producer));
    return stream;
}

// Fills the stream from the answer: pieces as the event stream brings them, or the
// one text of a whole body. Runs with the HTTP layer's asynchronous callbacks, so the
// reading never blocks the main thread.
tp::Task<void> TalvoAPI::runChatRequest(std::shared_ptr<ChatStream::State> state,
                                        std::shared_ptr<tp::HttpClient> client, Signer signer,
                                        std::vector<ChatMessage> messages, ChatConfiguration configuration) {
    // The consumer learns the outcome only through the state, so each way out must call finish, or
    // next would wait forever. Errors from preparing the request arrive that way as well.
    try {
        tp::HttpRequest request = prepareRequest(configuration, true);
        request.body = makeChatBody(messages, configuration);
        if (signer) signer(request);
        tp::HttpByteStream bytes(*client, std::move(request));
        const tp::HttpResponseHead head = co_await bytes.head();
        if (head.status < 200 || head.status > 299) {
            const std::string body = co_await readAllBytes(bytes, client->limits().maxBodyBytes);
            throw errorFromBody(head.status, body);
        }
        if (!isEventStream(head.header("Content-Type").value_or(""))) {
            const std::string body = co_await readAllBytes(bytes, client->limits().maxBodyBytes);
            // The whole answer becomes a single piece, so the consumer reads it like a stream.
            state->yield(pieceFromCompletion(body));
            state->finish();
            co_return;
        }
        // A network chunk can end in the middle of a line; the splitter carries the rest over to
        // the next chunk.
        StreamLineSplitter splitter(client->limits().maxLineBytes);
        // True once "[DONE]" has been read.
        auto consume = [&state](const std::string& line) {
            // Checked for each line because one chunk can hold many lines with no suspension
            // between them.
            tp::checkCancellation();
            const StreamLine decoded = decodeStreamLine(line);
            if (decoded.kind == StreamLine::Kind::done) return true;
            if (decoded.kind == StreamLine::Kind::piece) state->yield(decoded.text);
            return false;
        };
        // Room is checked after a whole chunk, so the queue can pass its limit by the text of one
        // chunk before the producer waits.
        while (auto chunk = co_await bytes.next()) {
            for (const std::string& line : splitter.append(*chunk))
                if (consume(line)) {
                    // Whatever follows the end mark, even in the same chunk, is ignored.
                    state->finish();
                    co_return;
                }
            while (state->full()) co_await waitForRoom(state);
        }
        // The last line may lack a line break. Its result is not needed, since the stream finishes
        // next either way.
        if (auto last = splitter.finish()) consume(*last);
        state->finish();
    } catch (const tp::Cancelled&) {
        // Cancellation ends the stream without an error, so next returns nothing instead of
        // throwing.
        state->finish();
    } catch (const tp::HttpError& e) {
        // A size cap says what happened; the rest stays the transport's own error.
        if (e.kind() == tp::HttpErrorKind::tooLarge) state->finish(std::make_exception_ptr(TalvoAPIError::tooLarge()));
        else state->finish(std::current_exception());
    } catch (...) {
        // Keeps the original exception, so next rethrows it with its own type.
        state->finish(std::current_exception());
    }
}

}  // namespace talvo
