/*
 * Presents a value already parsed by nlohmann through a set of small static accessors, which
 * decoding::read takes as its source type. Each decode function at the end builds a root path from
 * the record name, makes an empty result and passes value, result and path to read, which fills
 * the result in place. The constness of J, fixed by the overload chosen, decides whether strings
 * are copied or moved out of the tree. The typed accessors rely on the kind having been checked
 * first.
 */
#pragma once
// Decoding records from values nlohmann parsed, by the same field tables and rules as
// the text decoder (text_decoder.h, which this includes): for the few places that hold
// an nlohmann value already. Answer texts go through decode<R> (decode.h).
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/nlohmann_values.h"
#include "TalvoChat/model/text_decoder.h"

namespace talvo {

namespace decoding {

using json = nlohmann::json;

// J is json or const json. A Slot is a pointer so that an absent member can be represented by
// null, which a Node reference cannot do.
template <class J>
struct NlohmannSource {
    using Node = J&;
    using Slot = J*;

    // nlohmann's parser stores non-negative integers as unsigned and negative ones as signed, so 5
    // gives unsignedInteger and -5 gives integer. A reader of integers has to handle both kinds.
    static Kind kind(const json& j) {
        switch (j.type()) {
        case json::value_t::boolean: return Kind::boolean;
        case json::value_t::number_integer: return Kind::integer;
        case json::value_t::number_unsigned: return Kind::unsignedInteger;
        case json::value_t::number_float: return Kind::floating;
        case json::value_t::string: return Kind::string;
        case json::value_t::array: return Kind::array;
        case json::value_t::object: return Kind::object;
        case json::value_t::null: return Kind::null;
        default: return Kind::other;  // binary, discarded
        }
    }
    static bool boolean(const json& j) { return j.template get<bool>(); }
    // get converts between number types without a range check, so the choice among these three
    // accessors has to follow kind().
    static std::int64_t integer(const json& j) { return j.template get<std::int64_t>(); }
    static std::uint64_t unsignedInteger(const json& j) { return j.template get<std::uint64_t>(); }
    static double number(const json& j) { return j.template get<double>(); }
    // Throws type_error if j is not a string. The moving branch leaves the node's string in a
    // moved-from state, so a node should be read this way once.
    static void text(J& j, std::string& out) {
        if constexpr (std::is_const_v<J>)
            out = j.template get_ref<const std::string&>();
        else
            out = std::move(j.template get_ref<std::string&>());
    }
    // The view points into the node's own string, so it ends with the node and must not be used
    // after text() has moved that string out.
    static std::string_view textView(const json& j) { return j.template get_ref<const std::string&>(); }
    static std::size_t size(const json& j) { return j.size(); }
    template <class F>
    static void forEachElement(J& j, F&& f) {
        // Call this for arrays: nlohmann also lets other values be iterated, a number yielding
        // itself once and null yielding nothing.
        for (auto& element : j) f(element);
    }
    // Keys come sorted and once each.
    template <class F>
    static void forEachMember(J& j, F&& f) {
        using Object = std::conditional_t<std::is_const_v<J>, const json::object_t, json::object_t>;
        // The key view refers to the map's own key and lives as long as that entry.
        for (auto& [key, value] : j.template get_ref<Object&>()) f(std::string_view(key), value);
    }
    // Looks up each wanted key once and returns pointers at the same indexes as Keys::keys. With
    // keys a and b and the object {"b":null}, the result is a null pointer followed by a pointer
    // to a JSON null. The pointers stay usable only while those entries remain in the object.
    template <class Keys>
    static std::array<Slot, Keys::keys.size()> slots(J& j) {
        using Object = std::conditional_t<std::is_const_v<J>, const json::object_t, json::object_t>;
        Object& object = j.template get_ref<Object&>();
        std::array<Slot, Keys::keys.size()> out{};
        for (std::size_t i = 0; i < Keys::keys.size(); ++i) {
            // Keys not marked for reading keep a null slot, just like absent ones.
            if (!Keys::reads[i]) continue;
            const auto it = object.find(Keys::keys[i]);
            if (it != object.end()) out[i] = &it->second;
        }
        return out;
    }
    // A member whose value is JSON null still counts as found; only kind() on its node tells the
    // difference.
    static bool found(Slot s) { return s != nullptr; }
    static J& node(Slot s) { return *s; }
};

}  // namespace decoding

// Decoding from a value nlohmann parsed. The rvalue form moves texts out of it.
template <class R>
R decodeValue(const nlohmann::json& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    R out{};
    decoding::read<decoding::NlohmannSource<const nlohmann::json>>(value, out, root);
    return out;
}
// The caller's tree stays a valid value afterwards, but strings that were read are moved-from.
template <class R>
R decodeValue(nlohmann::json&& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    R out{};
    decoding::read<decoding::NlohmannSource<nlohmann::json>>(value, out, root);
    return out;
}
template <class R>
std::vector<R> decodeValueArray(const nlohmann::json& value) {
    // The path root carries the name of the element record, although the value read here is a
    // whole list.
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    std::vector<R> out;
    decoding::read<decoding::NlohmannSource<const nlohmann::json>>(value, out, root);
    return out;
}
template <class R>
std::vector<R> decodeValueArray(nlohmann::json&& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    std::vector<R> out;
    decoding::read<decoding::NlohmannSource<nlohmann::json>>(value, out, root);
    return out;
}
}  // namespace talvo
