#pragma once
// Decoding service answers into records, without pulling a JSON library into
// the includer. The decoder itself lives in decoder.h; every record type is
// instantiated once in its family's .cpp, so decode<AccountEnvelope>(body)
// links from anywhere.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

// An answer that does not fit its record. what() reads like
// "ProjectListEnvelope.projects[2].title: required key is missing".
class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string record, std::string path, std::string reason);
    // The record the caller asked for.
    const std::string& record() const { return record_; }
    // Record name followed by the keys and indexes down to the bad value.
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string record_, path_, reason_;
};

// Deepest nesting of arrays and objects accepted in an answer. Deeper input is
// refused before parsing, so hostile bodies cannot exhaust the stack.
inline constexpr std::size_t maxJSONDepth = 512;

// Whether the arrays and objects of a JSON text nest at most `limit` deep.
bool nestingWithin(std::string_view text, std::size_t limit);

// The whole body as one record (or as JSONValue). Throws DecodeError.
template <class R>
R decode(std::string_view json);
// The same for a body held in a string: the string's unused room serves as the parser's
// padding, so that a large body is read where it is instead of being copied first.
template <class R>
R decode(const std::string& json);
template <class R>
R decode(const char* json);

// A body that is a JSON array of records: links for the records their family's .cpp
// declares TALVO_DECODABLE_ARRAY.
template <class R>
std::vector<R> decodeArray(std::string_view json);
template <class R>
std::vector<R> decodeArray(const std::string& json);
template <class R>
std::vector<R> decodeArray(const char* json);

}  // namespace talvo
