#pragma once
// Reading the model service's answers: the chat event stream ("data:" lines of
// chunks, ending with "[DONE]"), a whole completion body, and error bodies.
// Pure functions over text; the client feeds them what arrives.
#include "TalvoChat/chat/talvo_api_error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

// What one line of the event stream means.
struct StreamLine {
    enum class Kind { ignored, piece, done };
    Kind kind = Kind::ignored;
    std::string text;  // the piece, never empty, for Kind::piece

    friend bool operator==(const StreamLine&, const StreamLine&) = default;
};

// One line, without its line break. Lines not starting with "data:" (blank lines,
// event names, comments) and payloads without usable text are ignored; "[DONE]"
// ends the stream. A chunk carrying an error object throws TalvoAPIError (http, 200).
StreamLine decodeStreamLine(std::string_view line);

// The text of one chunk (the trimmed text after "data:"): the first choice's delta
// content, else its message content, else its text. Nothing for text that is not a
// JSON object or has no usable choice. Throws TalvoAPIError::http(200, message) when
// the chunk has an "error" object, whatever else it holds.
std::optional<std::string> textFromChunk(std::string_view payload);

// The text of a whole (non-stream) completion body, or nothing.
std::optional<std::string> textFromCompletion(std::string_view body);
// The one piece of a non-stream answer; malformedResponse when it has no text.
std::string pieceFromCompletion(std::string_view body);

// The error for an answer outside 200-299: the "message" of the body's "error"
// object (or of the body itself), else the first 260 characters of the trimmed body.
TalvoAPIError errorFromBody(int status, std::string_view body);

// Whether a "Content-Type" value announces an event stream (any letter case,
// parameters allowed).
bool isEventStream(std::string_view contentType);

// Cuts arriving bytes into lines (line feed, carriage return or both), however the
// bytes are split. A line longer than maxLineBytes ends the stream with
// TalvoAPIError::tooLarge rather than growing without bound.
class StreamLineSplitter {
public:
    static constexpr std::size_t defaultMaxLineBytes = 1 << 20;

    explicit StreamLineSplitter(std::size_t maxLineBytes = defaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // The lines completed by these bytes, in order.
    std::vector<std::string> append(std::string_view bytes);
    // At the end of the body: the last line when it had no line break.
    std::optional<std::string> finish();

private:
    std::size_t maxLineBytes_;
    std::string partial_;
    bool afterCarriageReturn_ = false;
};

}  // namespace talvo
