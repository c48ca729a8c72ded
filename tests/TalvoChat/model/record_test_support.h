/*
 * Drives the record tests from a family's fixture file and a list of RecordCase entries.
 * recordCase<R>() wraps one type as a name and a function from answer text to JSON, so the two
 * runners need not know the type. expectFixturesDecode() sends each answer through that function
 * and compares the result by difference(); expectBroken() damages a copy of an answer first and
 * expects a DecodeError with a given path. Writing back is done by encodeRecord() and
 * encodeBack(), which call each other down through nested records.
 */
#pragma once
// Table-test helpers for the service records: each family's fixture holds one
// realistic answer per record; a record passes when decoding it and writing
// it back through its own field table gives the fixture again (keys it does
// not name, marked "x-", and null optionals aside).
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/nlohmann_values.h"
#include "TalvoChat/model/record_kinds.h"
#include "tests/support/test_support.h"

namespace talvo::test {

// The family is the file name without its ending: "explore" reads explore.json. The file is read
// again on each call, so callers may change what they get.
inline nlohmann::json loadFixture(const std::string& family) {
    return nlohmann::json::parse(readFile(std::filesystem::path(TALVO_MODEL_FIXTURES) / (family + ".json")));
}

// Declared ahead because encodeRecord() calls it and its definition calls encodeRecord() in turn.
template <class T>
nlohmann::json encodeBack(const T& value);

template <class R>
nlohmann::json encodeRecord(const R& record) {
    auto out = nlohmann::json::object();
    std::apply(
        [&](const auto&... f) {
            (
                [&](const auto& entry) {
                    // Entries of the field table that carry no key are passed over.
                    if constexpr (requires { entry.key; }) {
                        const auto& member = record.*entry.member;
                        // An unset optional writes no key, which difference() accepts if the
                        // fixture has null or nothing there. Other members are always written, so
                        // a fallback value shows up as a key the answer didn't have.
                        if constexpr (decoding::IsOptional<std::remove_cvref_t<decltype(member)>>::value) {
                            if (member) out[std::string(entry.key)] = encodeBack(*member);
                        } else {
                            out[std::string(entry.key)] = encodeBack(member);
                        }
                    }
                }(f),
                ...);
        },
        R::fields());
    return out;
}

template <class T>
nlohmann::json encodeBack(const T& value) {
    if constexpr (std::is_same_v<T, JSONValue>) {
        return *toNlohmann(value);
    } else if constexpr (decoding::IsOptional<T>::value) {
        // Inside an array or map an empty optional becomes null, so the elements after it keep
        // their places. A record drops the key instead.
        return value ? encodeBack(*value) : nlohmann::json();
    } else if constexpr (decoding::IsVector<T>::value) {
        auto out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(encodeBack(element));
        return out;
    } else if constexpr (decoding::IsTextMap<T>::value) {
        auto out = nlohmann::json::object();
        for (const auto& [key, element] : value) out[key] = encodeBack(element);
        return out;
    } else if constexpr (decoding::Record<T>) {
        return encodeRecord(value);
    } else {
        return nlohmann::json(value);
    }
}

// Empty when `encoded` says what `fixture` says; else where they part.
inline std::string difference(const nlohmann::json& fixture, const nlohmann::json& encoded,
                              const std::string& at) {
    // This must come before the comparison of types: nlohmann stores 1 and 1.0 as different types,
    // and a number that passed through JSONValue comes back as a double.
    if (fixture.is_number() && encoded.is_number())
        return fixture.get<double>() == encoded.get<double>() ? "" : at + ": number differs";
    if (fixture.type() != encoded.type()) return at + ": kind differs (" + encoded.dump() + ")";
    if (fixture.is_object()) {
        for (const auto& [key, value] : fixture.items()) {
            if (key.starts_with("x-")) continue;
            const auto it = encoded.find(key);
            if (it == encoded.end()) {
                // A null may vanish in the round trip, but any other value that goes missing means
                // the record doesn't read that key.
                if (!value.is_null()) return at + "." + key + ": not decoded";
                continue;
            }
            if (auto d = difference(value, *it, at + "." + key); !d.empty()) return d;
        }
        // The loop above can't see extra keys, so this one looks from the other side.
        for (const auto& [key, value] : encoded.items())
            if (!fixture.contains(key)) return at + "." + key + ": decoded but not in the answer";
        return "";
    }
    if (fixture.is_array()) {
        if (fixture.size() != encoded.size()) return at + ": length differs";
        for (std::size_t i = 0; i < fixture.size(); ++i)
            if (auto d = difference(fixture[i], encoded[i], at + "[" + std::to_string(i) + "]"); !d.empty())
                return d;
        return "";
    }
    return fixture == encoded ? "" : at + ": value differs (" + encoded.dump() + ")";
}

// Hides the record type behind std::function, so cases for different types fit in one vector.
struct RecordCase {
    std::string name;
    // Decodes the answer text through decode<R> and writes the record back.
    std::function<nlohmann::json(const std::string&)> roundTrip;
};

template <class R>
RecordCase recordCase() {
    return {std::string(R::recordName), [](const std::string& text) { return encodeRecord(decode<R>(text)); }};
}

inline void expectFixturesDecode(const std::string& family, const std::vector<RecordCase>& cases) {
    const auto fixture = loadFixture(family);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT returns from this function, so a missing fixture or a decode that throws
        // also ends the check of the later cases. The EXPECT below lets them go on.
        ASSERT_TRUE(fixture.contains(c.name)) << "no fixture for " << c.name;
        nlohmann::json encoded;
        ASSERT_NO_THROW(encoded = c.roundTrip(fixture[c.name].dump()));
        EXPECT_EQ(difference(fixture[c.name], encoded, c.name), "");
    }
    // The reverse check: an answer in the fixture that no case claims would otherwise go untested
    // unnoticed.
    for (const auto& [name, value] : fixture.items()) {
        bool known = false;
        for (const auto& c : cases) known = known || c.name == name;
        EXPECT_TRUE(known) << "fixture " << name << " has no record case";
    }
}

// One broken variant of a fixture answer: the value at `pointer` removed, or
// replaced by `value`, must fail the whole answer at `path`.
struct Broken {
    std::string record;
    // A JSON pointer into the answer, such as /items/1/title, while path is written as the decoder
    // reports it, starting with the record name.
    std::string pointer;
    std::optional<nlohmann::json> value;  // no value: remove the key
    std::string path;
};

// Takes JSON text, so set("null") puts a null at the pointer, which is a different variant from
// std::nullopt, where the key is removed.
inline nlohmann::json set(const char* json) { return nlohmann::json::parse(json); }

inline void expectBroken(const std::string& family, const std::vector<RecordCase>& cases,
                         const std::vector<Broken>& variants) {
    const auto fixture = loadFixture(family);
    for (const auto& b : variants) {
        SCOPED_TRACE(b.record + " " + b.pointer);
        const RecordCase* c = nullptr;
        for (const auto& candidate : cases)
            if (candidate.name == b.record) c = &candidate;
        ASSERT_NE(c, nullptr);
        // A copy for each variant, so one damage never carries over into the next.
        auto answer = fixture.at(b.record);
        const nlohmann::json::json_pointer pointer(b.pointer);
        // Removing needs something to remove. A replacement may also add a key the fixture lacks.
        ASSERT_TRUE(answer.contains(pointer) || b.value) << "the fixture has nothing at the pointer";
        // Removal splits the pointer: /items/1/title erases "title" from the object at /items/1.
        // The last part must therefore be an object key, not an array index.
        if (b.value)
            answer[pointer] = *b.value;
        else
            answer[pointer.parent_pointer()].erase(pointer.back());
        try {
            c->roundTrip(answer.dump());
            ADD_FAILURE() << "decoded although broken";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.path(), b.path) << e.what();
            // The error names the outermost record, even when the bad key lies in a nested one.
            EXPECT_EQ(e.record(), b.record);
        }
    }
}

}  // namespace talvo::test
