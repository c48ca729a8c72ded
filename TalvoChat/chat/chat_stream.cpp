/*
 * Turns the bytes of a service answer into text pieces or errors. For a stream, StreamLineSplitter
 * cuts the bytes into lines and decodeStreamLine strips the prefix and passes each payload to
 * textFromChunk. A whole body goes through pieceFromCompletion, a failed answer through
 * errorFromBody. Parsing yields nothing for unreadable JSON, and the caller decides whether that
 * matters. Only the splitter keeps state between calls, so each response needs its own, with
 * finish called after the last append.
 */
#include "TalvoChat/chat/chat_stream.h"

#include "TalvoChat/chat/chat_text.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/stream_delta.h"

#include <algorithm>

namespace talvo {
namespace {

// The text as a JSON object; nothing for text that is not JSON, or not an object.
std::optional<JSONValue::Object> parseObject(std::string_view text) {
    try {
        JSONValue value = decode<JSONValue>(text);
        // Copied out, because value is destroyed when the try block ends.
        if (const JSONValue::Object* object = value.object()) return *object;
    } catch (const DecodeError&) {
    }
    return std::nullopt;
}

const JSONValue::Object* objectMember(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    // Null covers both a missing key and a value of another type, so callers need a single check.
    return it == object.end() ? nullptr : it->second.object();
}

// The whole text of a choice: its message's content, else its text.
const std::string* choiceText(const JSONValue::Object& choice) {
    if (const JSONValue::Object* message = objectMember(choice, "message"))
        if (const std::string* content = textMember(*message, "content")) return content;
    return textMember(choice, "text");
}

}  // namespace

std::optional<std::string> textFromChunk(std::string_view payload) {
    const auto chunk = parseObject(payload);
    // A payload that does not parse is skipped rather than thrown, so one bad chunk does not end
    // the stream.
    if (!chunk) return std::nullopt;
    // An error object wins over anything else the chunk carries.
    if (const JSONValue::Object* error = objectMember(*chunk, "error")) {
        const std::string* message = textMember(*error, "message");
        throw TalvoAPIError::http(200, message ? std::optional<std::string>(*message) : std::nullopt);
    }
    if (const std::string* content = deltaText(*chunk)) return *content;
    const JSONValue::Object* choice = firstChoice(*chunk);
    if (!choice) return std::nullopt;
    if (const std::string* text = choiceText(*choice)) return *text;
    return std::nullopt;
}

StreamLine decodeStreamLine(std::string_view line) {
    if (!line.starts_with("data:")) return {};
    // 5 is the length of "data:"; trimming makes "data:[DONE]" and "data: [DONE]" equal.
    const std::string_view payload = chat_text::trimmed(line.substr(5));
    if (payload.empty()) return {};
    if (payload == "[DONE]") return {StreamLine::Kind::done, {}};
    auto text = textFromChunk(payload);
    if (!text || text->empty()) return {};
    return {StreamLine::Kind::piece, std::move(*text)};
}

std::optional<std::string> textFromCompletion(std::string_view body) {
    const auto completion = parseObject(body);
    if (!completion) return std::nullopt;
    const JSONValue::Object* choice = firstChoice(*completion);
    if (!choice) return std::nullopt;
    if (const std::string* text = choiceText(*choice)) return *text;
    return std::nullopt;
}

std::string pieceFromCompletion(std::string_view body) {
    auto text = textFromCompletion(body);
    // A chunk without text can be skipped, but here the body is the whole answer, so missing or
    // empty text is a failure.
    if (!text || text->empty()) throw TalvoAPIError::malformedResponse("Missing choices[0].message.content.");
    return std::move(*text);
}

TalvoAPIError errorFromBody(int status, std::string_view body) {
    if (const auto object = parseObject(body)) {
        const JSONValue::Object* inner = objectMember(*object, "error");
        // The top-level message is read only when "error" is absent or not an object.
        // {"error":{"code":1},"message":"x"} therefore falls through to the raw body text below.
        if (const std::string* message = textMember(inner ? *inner : *object, "message"))
            return TalvoAPIError::http(status, *message);
    }
    if (body.empty()) return TalvoAPIError::http(status);
    // A plain or HTML body: its start is the best detail there is.
    const std::string_view text = chat_text::isValidUTF8(body) ? chat_text::trimmed(body) : std::string_view();
    // Invalid UTF-8 leaves text empty, so the detail is empty too.
    return TalvoAPIError::http(status, std::string(chat_text::characterPrefix(text, 260)));
}

bool isEventStream(std::string_view contentType) {
    std::string lowered(contentType);
    // Only ASCII letters change ('E', 69, becomes 101, 'e'), whatever the locale.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lowered.find("text/event-stream") != std::string::npos;
}

std::vector<std::string> StreamLineSplitter::append(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') continue;
        // The line feed of a carriage return + line feed pair split across two reads.
        if (c == '\n' && i == 0 && afterCarriageReturn_ && partial_.empty()) {
            afterCarriageReturn_ = false;
            start = 1;
            continue;
        }
        partial_.append(bytes.substr(start, i - start));
        // A line of exactly maxLineBytes_ passes. Throwing drops the lines already gathered in
        // this call.
        if (partial_.size() > maxLineBytes_) throw TalvoAPIError::tooLarge();
        lines.push_back(std::move(partial_));
        partial_.clear();
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        afterCarriageReturn_ = c == '\r' && i + 1 == bytes.size();
        start = i + 1;
    }
    // The unfinished tail waits in partial_, so a line or a UTF-8 character split between reads is
    // joined again. Its size is checked here too, as a line break may never come.
    if (start < bytes.size()) {
        afterCarriageReturn_ = false;
        partial_.append(bytes.substr(start));
        if (partial_.size() > maxLineBytes_) throw TalvoAPIError::tooLarge();
    }
    return lines;
}

std::optional<std::string> StreamLineSplitter::finish() {
    afterCarriageReturn_ = false;
    if (partial_.empty()) return std::nullopt;
    std::string last = std::move(partial_);
    // A moved-from string has no guaranteed content; clearing it makes a second finish return
    // nothing.
    partial_.clear();
    return last;
}

}  // namespace talvo
