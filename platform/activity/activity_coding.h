#pragma once
// The activity service's coder: how attributes and content states travel between the app,
// the service's store and the widget library. A type codes itself through keyed containers,
// in the order it chooses; the written form (JSON text, dates as integer nanoseconds since
// the Unix epoch) is this coder's business and nobody reads it directly.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvo::platform {

using ActivityDate = std::chrono::system_clock::time_point;

// A failed encoding or decoding: a missing key, a value of the wrong type, text that is no
// coded object.
struct ActivityCodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ActivityKeyedEncoder {
public:
    ActivityKeyedEncoder();
    ~ActivityKeyedEncoder();
    ActivityKeyedEncoder(const ActivityKeyedEncoder&) = delete;
    ActivityKeyedEncoder& operator=(const ActivityKeyedEncoder&) = delete;

    void encode(std::string_view key, const std::string& value);
    void encode(std::string_view key, ActivityDate value);
    // The coded text of everything written so far.
    std::string text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class ActivityKeyedDecoder {
public:
    // Throws ActivityCodingError when the text is not a coded object.
    explicit ActivityKeyedDecoder(std::string_view text);
    ~ActivityKeyedDecoder();
    ActivityKeyedDecoder(const ActivityKeyedDecoder&) = delete;
    ActivityKeyedDecoder& operator=(const ActivityKeyedDecoder&) = delete;

    // Throw ActivityCodingError when the key is missing or holds another type.
    std::string decodeString(std::string_view key) const;
    ActivityDate decodeDate(std::string_view key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// T has `void encode(ActivityKeyedEncoder&) const` and `static T decode(const ActivityKeyedDecoder&)`.
template<class T> std::string encodeActivityValue(const T& value) {
    ActivityKeyedEncoder encoder;
    value.encode(encoder);
    return encoder.text();
}
template<class T> T decodeActivityValue(std::string_view text) {
    const ActivityKeyedDecoder decoder(text);
    return T::decode(decoder);
}

}  // namespace talvo::platform
