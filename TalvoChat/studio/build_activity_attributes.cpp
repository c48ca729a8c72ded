/*
 * Turns the build activity's attributes and content into keyed values and back, and compares and
 * hashes the content. Two tables pair each coding key with its text. The string conversions search
 * them in either direction, and encode and decode both take their key texts from there, so writer
 * and reader agree on the names.
 */
#include "TalvoChat/studio/build_activity_attributes.h"

#include <array>
#include <utility>

namespace talvo {

namespace {

using Attributes = TalvoBuildActivityAttributes;
using State = TalvoBuildActivityAttributes::ContentState;

// A new enumerator needs a row here and a larger array size; without its row, nameOf yields an
// empty text for it.
constexpr std::array<std::pair<Attributes::CodingKeys, std::string_view>, 2> attributeKeys{{
    {Attributes::CodingKeys::projectID, "projectID"},
    {Attributes::CodingKeys::projectName, "projectName"},
}};

// These texts are the encoded form itself: after a rename, decode no longer finds values written
// under the old text.
constexpr std::array<std::pair<State::CodingKeys, std::string_view>, 4> stateKeys{{
    {State::CodingKeys::title, "title"},
    {State::CodingKeys::step, "step"},
    {State::CodingKeys::status, "status"},
    {State::CodingKeys::startedAt, "startedAt"},
}};

template<class Key, std::size_t N>
std::optional<Key> keyFor(const std::array<std::pair<Key, std::string_view>, N>& keys, std::string_view text) {
    for (const auto& [key, name] : keys)
        if (name == text) return key;
    return std::nullopt;
}

template<class Key, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Key, std::string_view>, N>& keys, Key key) {
    for (const auto& [k, name] : keys)
        if (k == key) return name;
    return {};
}

// The usual way of mixing one more hash into a running one.
void combine(std::size_t& seed, std::size_t value) {
    // The shifted seed makes the order count, so a title "a" with step "b" normally hashes
    // differently from the two swapped.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::optional<Attributes::CodingKeys> Attributes::codingKey(std::string_view text) { return keyFor(attributeKeys, text); }
std::string_view Attributes::stringValue(CodingKeys key) { return nameOf(attributeKeys, key); }
std::optional<State::CodingKeys> State::codingKey(std::string_view text) { return keyFor(stateKeys, text); }
std::string_view State::stringValue(CodingKeys key) { return nameOf(stateKeys, key); }

void Attributes::encode(platform::ActivityKeyedEncoder& encoder) const {
    encoder.encode(stringValue(CodingKeys::projectID), projectID);
    encoder.encode(stringValue(CodingKeys::projectName), projectName);
}

Attributes Attributes::decode(const platform::ActivityKeyedDecoder& decoder) {
    Attributes out;
    out.projectID = decoder.decodeString(stringValue(CodingKeys::projectID));
    out.projectName = decoder.decodeString(stringValue(CodingKeys::projectName));
    return out;
}

void State::encode(platform::ActivityKeyedEncoder& encoder) const {
    encoder.encode(stringValue(CodingKeys::title), title);
    encoder.encode(stringValue(CodingKeys::step), step);
    encoder.encode(stringValue(CodingKeys::status), status);
    encoder.encode(stringValue(CodingKeys::startedAt), startedAt);
}

// Filled in a local, so when a missing key makes the decoder throw, the caller never sees a
// half-read state.
State State::decode(const platform::ActivityKeyedDecoder& decoder) {
    State out;
    out.title = decoder.decodeString(stringValue(CodingKeys::title));
    out.step = decoder.decodeString(stringValue(CodingKeys::step));
    out.status = decoder.decodeString(stringValue(CodingKeys::status));
    out.startedAt = decoder.decodeDate(stringValue(CodingKeys::startedAt));
    return out;
}

// Must cover every field that hashValue mixes in, or two equal contents could hash differently.
bool State::operator==(const State& other) const {
    return title == other.title && step == other.step && status == other.status && startedAt == other.startedAt;
}

std::size_t State::hashValue() const {
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>{}(title));
    combine(seed, std::hash<std::string>{}(step));
    combine(seed, std::hash<std::string>{}(status));
    // The date is hashed through its tick count, which is the same for equal times and so agrees
    // with operator==.
    combine(seed, std::hash<platform::ActivityDate::rep>{}(startedAt.time_since_epoch().count()));
    return seed;
}

}  // namespace talvo
