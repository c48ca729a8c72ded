#pragma once
// The generic record decoder: walks a record's field table over an nlohmann
// value. Include it where records are decoded from an already parsed value
// (the service client); everyone else uses decode.h.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/record_fields.h"

namespace talvo {

// Free-form values to and from nlohmann. fromNlohmann throws DecodeError for
// nesting deeper than maxJSONDepth; toNlohmann gives no value when a number
// is not finite (JSON cannot hold it).
JSONValue fromNlohmann(const nlohmann::json& value);
std::optional<nlohmann::json> toNlohmann(const JSONValue& value);

// Parses a body, refusing nesting deeper than maxJSONDepth before nlohmann
// sees it. Throws DecodeError naming `record`.
nlohmann::json parseAnswer(std::string_view text, std::string_view record);

namespace decoding {

using json = nlohmann::json;

// One step of the key path, kept on the stack while decoding; the text is
// only built when something fails.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;  // the record name at the root
    std::size_t index = 0;
    bool isIndex = false;
};

[[noreturn]] void fail(const Path& at, std::string_view reason);
JSONValue jsonValueFrom(const json& value, const Path& at);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <class T>
concept Record = requires { T::fields(); };

template <class T>
constexpr std::string_view recordName() {
    if constexpr (requires { T::recordName; })
        return T::recordName;
    else if constexpr (std::is_same_v<T, JSONValue>)
        return "JSONValue";
    else
        return "value";
}

// J is `json` (values may be moved out, the parsed tree is ours) or `const json`.
template <class J, class T>
void read(J& j, T& out, const Path& at);

template <class J>
void readString(J& j, std::string& out, const Path& at) {
    if (!j.is_string()) fail(at, "expected text");
    if constexpr (std::is_const_v<J>)
        out = j.template get_ref<const std::string&>();
    else
        out = std::move(j.template get_ref<std::string&>());
}

template <class J>
void readInteger(J& j, std::int64_t& out, const Path& at) {
    switch (j.type()) {
    case json::value_t::number_integer:
        out = j.template get<std::int64_t>();
        return;
    case json::value_t::number_unsigned: {
        const auto u = j.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(at, "integer out of the 64-bit range");
        out = static_cast<std::int64_t>(u);
        return;
    }
    case json::value_t::number_float: {
        // 3.0 is a whole number and reads as 3; 3.5 and 1e30 do not fit.
        const double d = j.template get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) fail(at, "expected a whole number");
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            fail(at, "integer out of the 64-bit range");
        out = static_cast<std::int64_t>(d);
        return;
    }
    default:
        fail(at, "expected an integer");
    }
}

template <class J, class R, class T, class O>
void readField(O& object, R& out, const recordfields::Strict<R, T>& f, const Path& at) {
    const Path child{&at, f.key};
    auto it = object.find(f.key);
    if constexpr (IsOptional<T>::value) {
        if (it == object.end() || it->second.is_null()) return;
        read<J>(it->second, (out.*f.member).emplace(), child);
    } else {
        if (it == object.end()) fail(child, "required key is missing");
        if (it->second.is_null()) fail(child, "required value is null");
        read<J>(it->second, out.*f.member, child);
    }
}

template <class J, class R, class T, class O>
void readField(O& object, R& out, const recordfields::Lenient<R, T>& f, const Path& at) {
    const Path child{&at, f.key};
    auto it = object.find(f.key);
    if (it != object.end() && !it->second.is_null()) {
        T value{};
        bool ok = true;
        try {
            if constexpr (IsOptional<T>::value)
                read<J>(it->second, value.emplace(), child);
            else
                read<J>(it->second, value, child);
        } catch (const DecodeError&) {
            ok = false;
        }
        if (ok) {
            out.*f.member = std::move(value);
            return;
        }
    }
    if constexpr (IsOptional<T>::value) {
        out.*f.member = std::nullopt;
    } else {
        out.*f.member = f.fallback ? f.fallback() : T{};
        if (f.fallbackUsed) out.*f.fallbackUsed = true;
    }
}

template <class J, class R, class T, class O>
void readField(O&, R& out, const recordfields::Stamp<R, T>& f, const Path&) {
    out.*f.member = f.make();
}

template <class J, class R>
void readRecord(J& j, R& out, const Path& at) {
    if (!j.is_object()) fail(at, "expected an object");
    using Object = std::conditional_t<std::is_const_v<J>, const json::object_t, json::object_t>;
    Object& object = j.template get_ref<Object&>();
    std::apply([&](const auto&... f) { (readField<J>(object, out, f, at), ...); }, R::fields());
}

template <class J, class T>
void read(J& j, T& out, const Path& at) {
    if constexpr (std::is_same_v<T, std::string>) {
        readString(j, out, at);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) fail(at, "expected true or false");
        out = j.template get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        readInteger(j, out, at);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!j.is_number()) fail(at, "expected a number");
        out = j.template get<double>();
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        out = jsonValueFrom(j, at);
    } else if constexpr (IsOptional<T>::value) {
        // Inside lists and maps: null is an absent element.
        if (j.is_null())
            out.reset();
        else
            read<J>(j, out.emplace(), at);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) fail(at, "expected an array");
        using Array = std::conditional_t<std::is_const_v<J>, const json::array_t, json::array_t>;
        Array& array = j.template get_ref<Array&>();
        out.clear();
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            const Path child{&at, {}, i, true};
            read<J>(array[i], out.emplace_back(), child);
        }
    } else if constexpr (IsTextMap<T>::value) {
        if (!j.is_object()) fail(at, "expected an object");
        using Object = std::conditional_t<std::is_const_v<J>, const json::object_t, json::object_t>;
        Object& object = j.template get_ref<Object&>();
        out.clear();
        for (auto& [key, value] : object) {
            const Path child{&at, key};
            read<J>(value, out[key], child);
        }
    } else {
        static_assert(Record<T>, "a field kind the decoder does not know");
        readRecord<J>(j, out, at);
    }
}

}  // namespace decoding

// Decoding from a parsed value. The rvalue form moves texts out of it.
template <class R>
R decodeValue(const nlohmann::json& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    R out{};
    decoding::read<const nlohmann::json>(value, out, root);
    return out;
}
template <class R>
R decodeValue(nlohmann::json&& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    R out{};
    decoding::read<nlohmann::json>(value, out, root);
    return out;
}
template <class R>
std::vector<R> decodeValueArray(const nlohmann::json& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    std::vector<R> out;
    decoding::read<const nlohmann::json>(value, out, root);
    return out;
}
template <class R>
std::vector<R> decodeValueArray(nlohmann::json&& value) {
    const decoding::Path root{nullptr, decoding::recordName<R>()};
    std::vector<R> out;
    decoding::read<nlohmann::json>(value, out, root);
    return out;
}

template <class R>
R decode(std::string_view text) {
    return decodeValue<R>(parseAnswer(text, decoding::recordName<R>()));
}
template <class R>
std::vector<R> decodeArray(std::string_view text) {
    return decodeValueArray<R>(parseAnswer(text, decoding::recordName<R>()));
}

}  // namespace talvo

// Instantiates the body-text decoders of one record type for decode.h users.
#define TALVO_DECODABLE(R)                                                   \
    template R talvo::decode<R>(std::string_view);                           \
    template std::vector<R> talvo::decodeArray<R>(std::string_view);
