/*
 * Turns attributes and content states into JSON text and back, one keyed value at a time. The
 * encoder gathers values in a JSON object and text() writes it out. The decoder parses the whole
 * text in its constructor, then checks the presence and type of each key as it is asked for, so a
 * bad value is reported only when it is read.
 */
#include "platform/activity/activity_coding.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace talvo::platform {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

const nlohmann::json& valueAt(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) throw ActivityCodingError("missing key \"" + std::string(key) + "\"");
    return *found;
}

}  // namespace

// Starts as an object, not null: a type that writes no keys gives "{}", which the decoder accepts.
struct ActivityKeyedEncoder::Impl {
    nlohmann::json object = nlohmann::json::object();
};

ActivityKeyedEncoder::ActivityKeyedEncoder() : impl_(std::make_unique<Impl>()) {}
ActivityKeyedEncoder::~ActivityKeyedEncoder() = default;

void ActivityKeyedEncoder::encode(std::string_view key, const std::string& value) {
    impl_->object[std::string(key)] = value;
}

void ActivityKeyedEncoder::encode(std::string_view key, ActivityDate value) {
    // Whole nanoseconds: a date read back equals the one written.
    const auto ticks = std::chrono::duration_cast<Nanoseconds>(value.time_since_epoch()).count();
    impl_->object[std::string(key)] = static_cast<std::int64_t>(ticks);
}

std::string ActivityKeyedEncoder::text() const { return impl_->object.dump(); }

struct ActivityKeyedDecoder::Impl {
    nlohmann::json object;
};

ActivityKeyedDecoder::ActivityKeyedDecoder(std::string_view text) : impl_(std::make_unique<Impl>()) {
    // With exceptions switched off, malformed text parses to a discarded value, so the one object
    // check below catches both broken JSON and JSON of another kind.
    impl_->object = nlohmann::json::parse(text, nullptr, false);
    if (!impl_->object.is_object()) throw ActivityCodingError("not a coded object");
}

ActivityKeyedDecoder::~ActivityKeyedDecoder() = default;

std::string ActivityKeyedDecoder::decodeString(std::string_view key) const {
    const auto& value = valueAt(impl_->object, key);
    if (!value.is_string()) throw ActivityCodingError("\"" + std::string(key) + "\" is no string");
    return value.get<std::string>();
}

ActivityDate ActivityKeyedDecoder::decodeDate(std::string_view key) const {
    const auto& value = valueAt(impl_->object, key);
    if (!value.is_number_integer()) throw ActivityCodingError("\"" + std::string(key) + "\" is no date");
    const auto ticks = value.get<std::int64_t>();
    // The clock's own tick may be coarser than a nanosecond. With microsecond ticks, 1500 ns
    // becomes 1 µs, while a date from the encoder is already whole ticks.
    return ActivityDate(std::chrono::duration_cast<ActivityDate::duration>(Nanoseconds(ticks)));
}

}  // namespace talvo::platform
