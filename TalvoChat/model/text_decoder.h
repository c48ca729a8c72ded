#pragma once
// The record decoder for answer texts: walks a record's field table over a text that
// simdjson parsed, or straight over the parser's index of it. Include it where records
// are decoded from texts (each family's .cpp); values already parsed by nlohmann are
// decoded by decoder.h, under the very same rules; everyone else uses decode.h.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/record_fields.h"
#include "TalvoChat/model/record_kinds.h"

namespace talvo {

namespace decoding {

// One step of the key path, kept on the stack while decoding; the text is
// only built when something fails.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;  // the record name at the root
    std::size_t index = 0;
    bool isIndex = false;
};

[[noreturn]] void fail(const Path& at, std::string_view reason);

// The one integer rule, whatever the number's spelling: whole numbers in the signed
// 64-bit range. A number held as a double is taken only strictly inside (-2^63, 2^63):
// every value beyond either end rounds to the end itself, so the ends cannot be trusted.
// Returns the reason a number is refused, or nothing when `out` holds it.
inline const char* integerFromUnsigned(std::uint64_t u, std::int64_t& out) {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return "integer out of the 64-bit range";
    out = static_cast<std::int64_t>(u);
    return nullptr;
}
inline const char* integerFromDouble(double d, std::int64_t& out) {
    // 3.0 is a whole number and reads as 3; 3.5 and 1e30 do not fit.
    if (!std::isfinite(d) || std::trunc(d) != d) return "expected a whole number";
    if (d <= -9223372036854775808.0 || d >= 9223372036854775808.0) return "integer out of the 64-bit range";
    out = static_cast<std::int64_t>(d);
    return nullptr;
}

// What the decoder reads of one parsed value, through a source: TextSource (a value of
// an answer text parsed by simdjson) or NlohmannSource<J> (decoder.h).
// `other` is what only a value built in code can hold (nlohmann's binary values).
enum class Kind { null, boolean, integer, unsignedInteger, floating, string, array, object, other };

// A key's bytes as two words, for comparing a key of the text against a table's key
// without a call: the first and the last eight bytes of a longer key (overlapping when
// it is shorter than sixteen), the first and last four of a shorter one, the bytes
// themselves below four. The table's side is worked out when compiling.
struct KeyWords {
    std::uint64_t first = 0, last = 0;
    friend constexpr bool operator==(const KeyWords&, const KeyWords&) = default;
};

constexpr std::uint64_t littleEndianWord(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < count; ++i) w |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return w;
}

constexpr KeyWords keyWordsOf(std::string_view key) {
    const std::size_t n = key.size();
    if (n >= 8) return {littleEndianWord(key, 0, 8), littleEndianWord(key, n - 8, 8)};
    if (n >= 4) return {littleEndianWord(key, 0, 4) | littleEndianWord(key, n - 4, 4) << 32, 0};
    return {littleEndianWord(key, 0, n), 0};
}

// The same words of a text's key, read a word at a time.
[[gnu::always_inline]] inline KeyWords keyWordsOf(const char* p, std::size_t n) {
    if constexpr (std::endian::native != std::endian::little) {
        return keyWordsOf(std::string_view(p, n));
    } else {
        std::uint64_t a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            return {a, b};
        }
        if (n >= 4) {
            std::uint32_t x = 0, y = 0;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            return {x | std::uint64_t(y) << 32, 0};
        }
        for (std::size_t i = 0; i < n; ++i) a |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
        return {a, 0};
    }
}

// Whether `text` is the table's key `key`, whose words are `words`.
[[gnu::always_inline]] inline bool sameKey(std::string_view key, const KeyWords& words, std::string_view text) {
    const std::size_t n = key.size();
    if (n != text.size()) return false;
    const KeyWords got = keyWordsOf(text.data(), n);
    if (got.first != words.first || got.last != words.last) return false;
    // The words cover every byte of a key up to sixteen long.
    return n <= 16 || std::memcmp(key.data(), text.data(), n) == 0;
}

struct TextSource {
    using Node = simdjson::dom::element;
    // The member a key names; the last one when the key repeats, as every JSON
    // reader that keeps one value per key does.
    struct Slot {
        Node value;
        bool present = false;
    };

    // The element's tape entry names its kind by one character.
    [[gnu::always_inline]] static Kind kind(Node e) {
        static constexpr auto kinds = [] {
            std::array<Kind, 256> out{};
            out.fill(Kind::null);
            out['t'] = out['f'] = Kind::boolean;
            out['l'] = Kind::integer;
            out['u'] = Kind::unsignedInteger;
            out['d'] = Kind::floating;
            out['"'] = Kind::string;
            out['['] = Kind::array;
            out['{'] = Kind::object;
            return out;
        }();
        return kinds[static_cast<unsigned char>(e.type())];
    }
    static bool boolean(Node e) { return e.get_bool().value_unsafe(); }
    static std::int64_t integer(Node e) { return e.get_int64().value_unsafe(); }
    static std::uint64_t unsignedInteger(Node e) { return e.get_uint64().value_unsafe(); }
    static double number(Node e) {
        switch (e.type()) {
        case simdjson::dom::element_type::INT64: return static_cast<double>(e.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
        default: return e.get_double().value_unsafe();
        }
    }
    static void text(Node e, std::string& out) { out.assign(e.get_string().value_unsafe()); }
    static std::string_view textView(Node e) { return e.get_string().value_unsafe(); }
    // The array or object itself, copied out of the result (iterating the result's
    // own member would outlive it).
    static simdjson::dom::array array(Node e) { return simdjson::dom::array(e.get_array().value_unsafe()); }
    static simdjson::dom::object object(Node e) { return simdjson::dom::object(e.get_object().value_unsafe()); }
    static std::size_t size(Node e) { return array(e).size(); }
    template <class F>
    static void forEachElement(Node e, F&& f) {
        for (Node element : array(e)) f(element);
    }
    // Keys in the text's order, repeats included.
    template <class F>
    static void forEachMember(Node e, F&& f) {
        for (const auto member : object(e)) f(member.key, member.value);
    }
    // One pass over the members, each key looked up in the table's hash of its keys.
    // Answers mostly list keys sorted, so the table's key that sorts after the one just
    // found is tried first.
    template <class Keys>
    static std::array<Slot, Keys::keys.size()> slots(Node e) {
        std::array<Slot, Keys::keys.size()> out{};
        std::size_t next = Keys::firstSorted;
        for (const auto member : object(e)) {
            if constexpr (!Keys::repeat) {
                if (next < Keys::count && sameKey(Keys::keys[next], Keys::words[next], member.key)) {
                    out[next] = Slot{member.value, true};
                    next = Keys::sortedNext[next];
                    continue;
                }
            }
            for (std::size_t b = Keys::bucketOf(member.key); Keys::buckets[b] != 0; b = (b + 1) & (Keys::buckets.size() - 1)) {
                const std::size_t i = Keys::buckets[b] - 1u;
                if (!sameKey(Keys::keys[i], Keys::words[i], member.key)) continue;
                out[i] = Slot{member.value, true};
                next = Keys::sortedNext[i];
                if (!Keys::repeat) break;
            }
        }
        return out;
    }
    static bool found(const Slot& s) { return s.present; }
    static Node node(const Slot& s) { return s.value; }
};

// An answer text parsed by simdjson. Refuses what JSON does not allow anywhere in
// the text (a NUL byte after the value included), nesting deeper than maxJSONDepth,
// and a number beyond the double range; integers too long for 64 bits read as
// doubles, as in every other JSON reader. Throws DecodeError naming `record`.
class ParsedText {
public:
    // `spare`: how many bytes past the end of `text` may be read (a string's unused
    // capacity); with fewer than the parser's padding the text is copied first.
    ParsedText(std::string_view text, std::string_view record, std::size_t spare = 0);
    ~ParsedText();
    ParsedText(const ParsedText&) = delete;
    ParsedText& operator=(const ParsedText&) = delete;

    simdjson::dom::element root() const { return root_; }

private:
    std::unique_ptr<simdjson::dom::parser> parser_;
    simdjson::dom::element root_;
};

template <class T>
constexpr std::string_view recordName() {
    if constexpr (requires { T::recordName; })
        return T::recordName;
    else if constexpr (std::is_same_v<T, JSONValue>)
        return "JSONValue";
    else
        return "value";
}

// The keys of a record's table in table order (a stamp reads none), and a small hash
// of them that a key of the text is looked up in.
template <class R>
struct TableKeys {
    static constexpr auto fields = R::fields();
    static constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    static_assert(count < 255, "a record of more fields than the key hash holds");

    static constexpr auto reads = std::apply(
        [](const auto&... f) { return std::array<bool, count>{requires { f.key; }...}; }, fields);
    static constexpr auto keys = std::apply(
        [](const auto&... f) {
            auto keyOf = [](const auto& field) -> std::string_view {
                if constexpr (requires { field.key; })
                    return field.key;
                else
                    return {};
            };
            return std::array<std::string_view, count>{keyOf(f)...};
        },
        fields);
    static constexpr auto words = [] {
        std::array<KeyWords, count> out{};
        for (std::size_t i = 0; i < count; ++i) out[i] = keyWordsOf(keys[i]);
        return out;
    }();
    // Each read key's successor in sorted order (count after the last), and the first.
    static constexpr auto sortedNext = [] {
        std::array<std::size_t, count> order{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (reads[i]) order[n++] = i;
        for (std::size_t a = 1; a < n; ++a)
            for (std::size_t b = a; b > 0 && keys[order[b]] < keys[order[b - 1]]; --b) std::swap(order[b], order[b - 1]);
        std::array<std::size_t, count + 1> out{};
        for (auto& v : out) v = count;
        for (std::size_t k = 0; k + 1 < n; ++k) out[order[k]] = order[k + 1];
        out[count] = n ? order[0] : count;
        return out;
    }();
    static constexpr std::size_t firstSorted = sortedNext[count];
    // How many keys the table reads, and their indexes in sorted order.
    static constexpr std::size_t readCount = [] {
        std::size_t n = 0;
        for (bool r : reads) n += r;
        return n;
    }();
    static constexpr auto sorted = [] {
        std::array<std::size_t, readCount> out{};
        std::size_t i = firstSorted;
        for (std::size_t k = 0; k < readCount; ++k, i = sortedNext[i]) out[k] = i;
        return out;
    }();
    static constexpr bool repeat = [] {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = i + 1; j < count; ++j)
                if (reads[i] && reads[j] && keys[i] == keys[j]) return true;
        return false;
    }();

    // A power of two at least twice the number of keys, so that chains stay short.
    static constexpr std::size_t bucketCount = [] {
        std::size_t n = 8;
        while (n < 2 * count) n *= 2;
        return n;
    }();
    static constexpr std::size_t bucketOf(std::string_view key) {
        if (key.empty()) return 0;
        const auto first = static_cast<unsigned char>(key.front()), last = static_cast<unsigned char>(key.back());
        return (key.size() * 131 + first * 31 + last) & (bucketCount - 1);
    }
    // Each bucket holds the index of a key plus one; zero is empty.
    static constexpr auto buckets = [] {
        std::array<std::uint8_t, bucketCount> out{};
        for (std::size_t i = 0; i < count; ++i) {
            if (!reads[i]) continue;
            std::size_t b = bucketOf(keys[i]);
            while (out[b] != 0) b = (b + 1) & (bucketCount - 1);
            out[b] = static_cast<std::uint8_t>(i + 1);
        }
        return out;
    }();
};

template <class S, class T>
void read(typename S::Node j, T& out, const Path& at);

// What the free-form values of one answer may take once decoded, by an estimate of their
// memory: past it the answer is refused. A text of "[]," would otherwise take forty times
// its own size.
inline constexpr std::size_t maxFreeFormBytes = std::size_t(64) << 20;
inline constexpr std::string_view freeFormTooLarge = "decoded, its free-form values would take more than 64 MB";

// The estimate: each value, the shared block of an array or object, each member's node
// and key, and a text's characters past those a string keeps in place.
inline constexpr std::size_t valueCost = sizeof(JSONValue);
inline constexpr std::size_t containerCost = 64;
inline constexpr std::size_t memberCost = 64;
inline constexpr std::size_t textCost(std::size_t size) { return size >= 16 ? size + 1 : 0; }

// The budget of the decode under way on this thread; none outside a decode.
class FreeFormBudget {
public:
    FreeFormBudget() : saved_(current) { current = this; }
    ~FreeFormBudget() { current = saved_; }
    FreeFormBudget(const FreeFormBudget&) = delete;
    FreeFormBudget& operator=(const FreeFormBudget&) = delete;

    void restart() { left_ = maxFreeFormBytes; }
    // Takes the cost of what is about to be built; false once the budget is spent.
    static bool spend(std::size_t bytes) {
        if (!current) return true;
        if (bytes > current->left_) return false;
        current->left_ -= bytes;
        return true;
    }

private:
    static inline thread_local FreeFormBudget* current = nullptr;
    FreeFormBudget* saved_;
    std::size_t left_ = maxFreeFormBytes;
};

template <class S>
JSONValue jsonValue(typename S::Node j, const Path& at, std::size_t depth) {
    const Kind kind = S::kind(j);
    const std::size_t cost = valueCost + (kind == Kind::string ? textCost(S::textView(j).size())
                                          : kind == Kind::array || kind == Kind::object ? containerCost
                                                                                         : 0);
    if (!FreeFormBudget::spend(cost)) fail(at, freeFormTooLarge);
    switch (kind) {
    case Kind::boolean:
        return JSONValue(S::boolean(j));
    case Kind::integer:
    case Kind::unsignedInteger:
    case Kind::floating:
        return JSONValue(S::number(j));
    case Kind::string:
        return JSONValue(S::textView(j));
    case Kind::array: {
        if (depth >= maxJSONDepth) fail(at, "nesting too deep");
        JSONValue::Array array;
        array.reserve(S::size(j));
        S::forEachElement(j, [&](typename S::Node element) { array.push_back(jsonValue<S>(element, at, depth + 1)); });
        return JSONValue(std::move(array));
    }
    case Kind::object: {
        if (depth >= maxJSONDepth) fail(at, "nesting too deep");
        JSONValue::Object object;
        S::forEachMember(j, [&](std::string_view key, typename S::Node member) {
            if (!FreeFormBudget::spend(memberCost + textCost(key.size()))) fail(at, freeFormTooLarge);
            object.insert_or_assign(object.end(), std::string(key), jsonValue<S>(member, at, depth + 1));
        });
        return JSONValue(std::move(object));
    }
    case Kind::null:
    case Kind::other:
        break;
    }
    return JSONValue();
}

template <class S>
void readInteger(typename S::Node j, std::int64_t& out, const Path& at) {
    const char* refused = nullptr;
    switch (S::kind(j)) {
    case Kind::integer:
        out = S::integer(j);
        return;
    case Kind::unsignedInteger:
        refused = integerFromUnsigned(S::unsignedInteger(j), out);
        break;
    case Kind::floating:
        refused = integerFromDouble(S::number(j), out);
        break;
    default:
        refused = "expected an integer";
    }
    if (refused) fail(at, refused);
}

template <class S, class R, class T>
void readField(const typename S::Slot& slot, R& out, const recordfields::Strict<R, T>& f, const Path& at) {
    const Path child{&at, f.key};
    if constexpr (IsOptional<T>::value) {
        if (!S::found(slot) || S::kind(S::node(slot)) == Kind::null) return;
        read<S>(S::node(slot), (out.*f.member).emplace(), child);
    } else {
        if (!S::found(slot)) fail(child, "required key is missing");
        if (S::kind(S::node(slot)) == Kind::null) fail(child, "required value is null");
        read<S>(S::node(slot), out.*f.member, child);
    }
}

template <class S, class R, class T>
void readField(const typename S::Slot& slot, R& out, const recordfields::Lenient<R, T>& f, const Path& at) {
    const Path child{&at, f.key};
    if (S::found(slot) && S::kind(S::node(slot)) != Kind::null) {
        T value{};
        bool ok = true;
        try {
            if constexpr (IsOptional<T>::value)
                read<S>(S::node(slot), value.emplace(), child);
            else
                read<S>(S::node(slot), value, child);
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

template <class S, class R, class T>
void readField(const typename S::Slot&, R& out, const recordfields::Stamp<R, T>& f, const Path&) {
    out.*f.member = f.make();
}

template <class S, class R>
void readRecord(typename S::Node j, R& out, const Path& at) {
    if (S::kind(j) != Kind::object) fail(at, "expected an object");
    const auto slots = S::template slots<TableKeys<R>>(j);
    std::apply(
        [&](const auto&... f) {
            std::size_t i = 0;
            (readField<S>(slots[i++], out, f, at), ...);
        },
        TableKeys<R>::fields);
}

template <class S, class T>
void read(typename S::Node j, T& out, const Path& at) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (S::kind(j) != Kind::string) fail(at, "expected text");
        S::text(j, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (S::kind(j) != Kind::boolean) fail(at, "expected true or false");
        out = S::boolean(j);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        readInteger<S>(j, out, at);
    } else if constexpr (std::is_same_v<T, double>) {
        const Kind k = S::kind(j);
        if (k != Kind::integer && k != Kind::unsignedInteger && k != Kind::floating) fail(at, "expected a number");
        out = S::number(j);
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        out = jsonValue<S>(j, at, 0);
    } else if constexpr (IsOptional<T>::value) {
        // Inside lists and maps: null is an absent element.
        if (S::kind(j) == Kind::null)
            out.reset();
        else
            read<S>(j, out.emplace(), at);
    } else if constexpr (IsVector<T>::value) {
        if (S::kind(j) != Kind::array) fail(at, "expected an array");
        out.clear();
        out.reserve(S::size(j));
        std::size_t i = 0;
        S::forEachElement(j, [&](typename S::Node element) {
            const Path child{&at, {}, i++, true};
            read<S>(element, out.emplace_back(), child);
        });
    } else if constexpr (IsTextMap<T>::value) {
        if (S::kind(j) != Kind::object) fail(at, "expected an object");
        out.clear();
        S::forEachMember(j, [&](std::string_view key, typename S::Node member) {
            const Path child{&at, key};
            typename T::mapped_type value{};
            read<S>(member, value, child);
            out.insert_or_assign(std::string(key), std::move(value));
        });
    } else {
        static_assert(Record<T>, "a field kind the decoder does not know");
        readRecord<S>(j, out, at);
    }
}

}  // namespace decoding

namespace decoding {

// The direct reader: an answer text read straight into its records in one walk over the
// parser's index of the text (where each token starts), without building a document
// first. It takes only what it can read exactly as the full reader does, and stops at
// anything else (a value of the wrong kind, a missing key, a key given twice, an escaped
// key it would have to unescape to look up, a number the full reader would have to
// widen, any syntax error, deep nesting): the full reader then decides, so the outcome
// and every error's text are the full reader's. Every token of the text is checked on
// the way (values of unknown keys included), and the text must end with its value.
namespace direct {

// Thrown inside the walk when the full reader has to decide.
struct Stop {};
// Thrown inside the walk when the free-form values pass their budget: no reader takes it.
struct Overspent {};
[[noreturn]] void stop();

// Nesting the walk follows; deeper answers go to the full reader (whose limit is higher).
inline constexpr int maxDepth = 128;

// The kinds the walk reads: every field strict, no key read by two fields.
template <class T, int D = 0>
constexpr bool takes();

template <class F, int D>
struct TakesField : std::false_type {};
template <class R, class T, int D>
struct TakesField<recordfields::Strict<R, T>, D> : std::bool_constant<takes<T, D + 1>()> {};

template <class Fields, int D>
struct TakesFields;
template <class... F, int D>
struct TakesFields<std::tuple<F...>, D> : std::bool_constant<(TakesField<F, D>::value && ...)> {};

template <class T, int D>
constexpr bool takes() {
    if constexpr (D > 12) {
        return false;  // a record that holds itself: left to the full reader
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                         std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                         std::is_same_v<T, JSONValue>) {
        return true;
    } else if constexpr (IsOptional<T>::value || IsVector<T>::value) {
        return takes<typename T::value_type, D + 1>();
    } else if constexpr (IsTextMap<T>::value) {
        return takes<typename T::mapped_type, D + 1>();
    } else if constexpr (Record<T>) {
        if constexpr (TableKeys<T>::repeat)
            return false;
        else
            return TakesFields<std::remove_const_t<decltype(TableKeys<T>::fields)>, D>::value;
    } else {
        return false;
    }
}

[[gnu::always_inline]] inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether `n` bytes at `p` hold a backslash, read sixteen (or eight) at a time. The last
// read may reach past the `n` bytes: the text goes on (a text ends in its quote, then at
// least the closing bracket of what holds it), and the parser's padding follows.
[[gnu::always_inline]] inline bool holdsBackslash(const char* p, std::size_t n) {
#if defined(__SSE2__)
    const __m128i backslashes = _mm_set1_epi8('\\');
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, backslashes)) != 0) return true;
    }
    if (i == n) return false;
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, backslashes)));
    return (found & ((1u << (n - i)) - 1u)) != 0;  // the bytes before the end
#else
    if constexpr (std::endian::native != std::endian::little) {
        return std::memchr(p, '\\', n) != nullptr;
    } else {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        constexpr std::uint64_t backslashes = ones * static_cast<unsigned char>('\\');
        std::uint64_t found = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            w ^= backslashes;
            found |= (w - ones) & ~w & highs;
        }
        if (i < n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            w ^= backslashes;
            found |= (w - ones) & ~w & highs & (~std::uint64_t(0) >> (8 * (8 - (n - i))));  // the bytes before the end
        }
        return found != 0;
    }
#endif
}

// The walk's place in the text: the token it stands at, of the parser's index. The index
// holds one more entry past its last token, the text's length: the byte there (the
// padding after the text, or a string's closing NUL) starts no token, so the walk stops
// at it without a check of where it stands.
class Cursor {
public:
    Cursor(const char* text, const std::uint32_t* tokens, std::uint32_t count,
           const simdjson::internal::dom_parser_implementation& parser, std::vector<char>& room)
        : text_(text), tokens_(tokens), at_(tokens), end_(tokens + count), parser_(parser), room_(room) {}

    bool atEnd() const { return at_ == end_; }
    // The first byte of the current token.
    [[gnu::always_inline]] char lead() const { return text_[*at_]; }
    [[gnu::always_inline]] void expect(char c) {
        if (lead() != c) stop();
        ++at_;
    }
    // The current token without the spaces after it (a token ends where the next begins).
    [[gnu::always_inline]] std::string_view token() const {
        const std::size_t begin = at_[0];
        std::size_t end = at_[1];
        while (end > begin && isSpace(text_[end - 1])) --end;
        return {text_ + begin, end - begin};
    }
    // The current token, a text in quotes, without its quotes. The stage before proved
    // the closing quote there; most often the next token follows it at once.
    [[gnu::always_inline]] std::string_view quoted() const {
        const std::size_t begin = at_[0] + 1;
        std::size_t end = at_[1];
        if (end <= begin || text_[end - 1] != '"') {
            while (end > begin && isSpace(text_[end - 1])) --end;
            if (end <= begin || text_[end - 1] != '"') stop();
        }
        return {text_ + begin, end - 1 - begin};
    }

    // A text's bytes: the answer's own where it holds no escape, else unescaped by the
    // parser (whose checks the escapes then pass, as they do in the full reader).
    [[gnu::always_inline]] std::string_view text() {
        if (lead() != '"') stop();
        const std::string_view body = quoted();
        ++at_;
        if (!holdsBackslash(body.data(), body.size())) return body;
        return unescaped(body);
    }
    // A key as it stands (escapes not undone); the colon after it is taken too.
    [[gnu::always_inline]] std::string_view rawKey() {
        if (lead() != '"') stop();
        const std::string_view body = quoted();
        if (text_[at_[1]] != ':') stop();
        at_ += 2;
        return body;
    }
    // Takes the key and its colon when the key is `key` (whose words are `words`) as it
    // stands; otherwise takes nothing.
    [[gnu::always_inline]] bool keyIs(std::string_view key, const KeyWords& words) {
        if (lead() != '"') return false;
        const std::size_t begin = at_[0] + 1, colon = at_[1];
        // The common spelling: the key's closing quote right before its colon.
        if (text_[colon] != ':' || colon < begin + 1 || text_[colon - 1] != '"') return false;
        if (!sameKey(key, words, std::string_view(text_ + begin, colon - 1 - begin))) return false;
        at_ += 2;
        return true;
    }
    // A key with its escapes undone, and its colon taken.
    std::string_view key() {
        const std::string_view raw = rawKey();
        return holdsBackslash(raw.data(), raw.size()) ? unescaped(raw) : raw;
    }
    // After a member or an element: true at a comma (taken), false at `close` (taken).
    [[gnu::always_inline]] bool more(char close) {
        const char c = lead();
        // The text further on, asked for while this part is read: the walk goes through the
        // text once, one small step at a time.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(text_) + *at_ + 1024));
        ++at_;
        if (c == ',') return true;
        if (c != close) stop();
        return false;
    }
    // True (and the bracket taken) when the object or array just opened is empty.
    [[gnu::always_inline]] bool closes(char close) {
        if (lead() != close) return false;
        ++at_;
        return true;
    }
    // How many elements the array just opened holds (it stands at the first).
    std::size_t elementCount() const;
    // Where the walk stands, in tokens.
    std::uint32_t position() const { return static_cast<std::uint32_t>(at_ - tokens_); }
    // How many elements an array holds whose first element began at token `first` and
    // was just read, its comma taken: exact when the elements are alike. Answers list
    // records of one shape, so the elements are first assumed to span as many tokens as
    // the first one, which only needs a look at the token where each would end; when that
    // does not lead to the array's end, the elements are counted.
    std::size_t elementsAfterFirst(std::uint32_t first) const;

    // Whole numbers of up to 18 digits as answers mostly write them; anything else
    // goes to the number reader.
    [[gnu::always_inline]] std::int64_t integer() {
        const char* p = text_ + *at_;
        std::uint64_t v = 0;
        std::size_t n = 0;
        for (; n < 18 && static_cast<unsigned char>(p[n] - '0') < 10; ++n) v = v * 10 + std::uint64_t(p[n] - '0');
        const char after = p[n];
        if (n > 0 && (p[0] != '0' || n == 1) && (after == ',' || after == '}' || after == ']' || isSpace(after))) {
            ++at_;
            return static_cast<std::int64_t>(v);
        }
        return slowInteger();
    }
    double number();
    bool boolean();
    void null();

private:
    std::string_view unescaped(std::string_view body);
    std::int64_t slowInteger();

    const char* text_;
    const std::uint32_t* tokens_;
    const std::uint32_t* at_;
    const std::uint32_t* end_;
    const simdjson::internal::dom_parser_implementation& parser_;
    std::vector<char>& room_;  // where escaped texts are unescaped
};

// Checks a value nobody reads, as the full reader's parse checks every value.
void check(Cursor& c, int depth);

JSONValue freeForm(Cursor& c, int depth);

template <class T>
void value(Cursor& c, T& out, int depth);

template <class T>
inline constexpr bool isLeaf = std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>;

// A text, flag or whole number, read in the record's own loop.
template <class T>
[[gnu::always_inline]] inline void leaf(Cursor& c, T& out) {
    if constexpr (std::is_same_v<T, std::string>)
        out.assign(c.text());  // no string made first to be moved in
    else if constexpr (std::is_same_v<T, bool>)
        out = c.boolean();
    else
        out = c.integer();
}

template <class R, std::size_t I>
[[gnu::always_inline]] inline void field(Cursor& c, R& out, int depth) {
    constexpr auto f = std::get<I>(TableKeys<R>::fields);
    using T = std::remove_cvref_t<decltype(out.*f.member)>;
    if constexpr (IsOptional<T>::value) {
        if (c.lead() == 'n') return c.null();  // absent: the member keeps its default
        if constexpr (std::is_same_v<T, std::optional<std::string>>)
            (out.*f.member).emplace(c.text());  // built once, at its place
        else if constexpr (isLeaf<typename T::value_type>)
            leaf(c, (out.*f.member).emplace());
        else
            value(c, (out.*f.member).emplace(), depth);
    } else {
        if (c.lead() == 'n') stop();  // a required value is null
        if constexpr (isLeaf<T>)
            leaf(c, out.*f.member);
        else
            value(c, out.*f.member, depth);
    }
}

// Reads the value into the table's field `i`.
template <class R, std::size_t... I>
[[gnu::always_inline]] inline void fieldAt(std::size_t i, Cursor& c, R& out, int depth, std::index_sequence<I...>) {
    (void)((i == I ? (field<R, I>(c, out, depth), true) : false) || ...);
}

// The table's index of a key, or count when it is none of the table's. Answers mostly
// list keys sorted, so the key that sorts after the one found last is tried first.
template <class Keys>
[[gnu::always_inline]] inline std::size_t indexOf(std::string_view key, std::size_t next) {
    if (next < Keys::count && sameKey(Keys::keys[next], Keys::words[next], key)) return next;
    for (std::size_t b = Keys::bucketOf(key); Keys::buckets[b] != 0; b = (b + 1) & (Keys::buckets.size() - 1)) {
        const std::size_t i = Keys::buckets[b] - 1u;
        if (sameKey(Keys::keys[i], Keys::words[i], key)) return i;
    }
    return Keys::count;
}

// Reads the members that come in the table's sorted key order, each key's code in line: the
// members of answers mostly come so, and each is then found without a lookup. A key the
// answer leaves out costs one comparison; the walk stops at the first key out of that order
// (one the table does not know, one given twice or out of turn), with the member not taken.
// Returns how many members were read; `open` is false once the object closed.
template <class R, std::size_t... K>
[[gnu::always_inline]] inline std::size_t inSortedOrder(Cursor& c, R& out, int depth, std::array<bool, TableKeys<R>::count>& seen,
                                                        bool& open, std::index_sequence<K...>) {
    using Keys = TableKeys<R>;
    std::size_t taken = 0;
    ((void)(open && c.keyIs(Keys::keys[Keys::sorted[K]], Keys::words[Keys::sorted[K]]) &&
            (seen[Keys::sorted[K]] = true, field<R, Keys::sorted[K]>(c, out, depth), ++taken, open = c.more('}'))),
     ...);
    return taken;
}

template <class R>
void record(Cursor& c, R& out, int depth) {
    using Keys = TableKeys<R>;
    if (depth > maxDepth) stop();
    c.expect('{');
    std::array<bool, Keys::count> seen{};
    bool open = !c.closes('}');
    if (open) {
        const std::size_t taken = inSortedOrder(c, out, depth + 1, seen, open, std::make_index_sequence<Keys::readCount>{});
        if (!open && taken == Keys::readCount) return;  // every key, each once
    }
    if (open) {
        // The rest, in any order, each key looked up.
        std::size_t next = Keys::count;
        do {
            const std::string_view key = c.rawKey();
            const std::size_t i = indexOf<Keys>(key, next);
            if (i == Keys::count) {
                // An escaped spelling may still name one of the table's keys.
                if (holdsBackslash(key.data(), key.size())) stop();
                check(c, depth + 1);
                continue;
            }
            if (seen[i]) stop();  // the last one counts: left to the full reader
            seen[i] = true;
            next = Keys::sortedNext[i];
            fieldAt(i, c, out, depth + 1, std::make_index_sequence<Keys::count>{});
        } while (c.more('}'));
    }
    std::apply(
        [&](const auto&... entries) {
            std::size_t i = 0;
            (
                [&](const auto& entry) {
                    using T = std::remove_cvref_t<decltype(out.*entry.member)>;
                    if (!IsOptional<T>::value && !seen[i]) stop();  // a required key is missing
                    ++i;
                }(entries),
                ...);
        },
        Keys::fields);
}

template <class T>
void value(Cursor& c, T& out, int depth) {
    if constexpr (isLeaf<T>) {
        leaf(c, out);
    } else if constexpr (std::is_same_v<T, double>) {
        out = c.number();
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        out = freeForm(c, depth);
    } else if constexpr (IsOptional<T>::value) {
        if (c.lead() == 'n') {
            c.null();
            out.reset();
        } else {
            value(c, out.emplace(), depth);
        }
    } else if constexpr (IsVector<T>::value) {
        if (depth > maxDepth) stop();
        c.expect('[');
        out.clear();
        if (c.closes(']')) return;
        const std::uint32_t first = c.position();
        value(c, out.emplace_back(), depth + 1);
        if (!c.more(']')) return;
        out.reserve(c.elementsAfterFirst(first));
        do value(c, out.emplace_back(), depth + 1);
        while (c.more(']'));
        if (out.capacity() / 2 > out.size()) out.shrink_to_fit();  // alike by chance only
    } else if constexpr (IsTextMap<T>::value) {
        if (depth > maxDepth) stop();
        c.expect('{');
        out.clear();
        if (c.closes('}')) return;
        do {
            std::string key(c.key());
            typename T::mapped_type element{};
            value(c, element, depth + 1);
            out.insert_or_assign(std::move(key), std::move(element));
        } while (c.more('}'));
    } else {
        record(c, out, depth);
    }
}

// The walk's parser and its index of the text: one of this thread's, kept with its
// buffers from one answer to the next. No cursor when the parser refused the text at once.
class Walk {
public:
    // `spare`: how many bytes past the end of `text` may be read; with fewer than the
    // parser's padding the text is copied into the walk's own room first.
    Walk(std::string_view text, std::size_t spare);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    Cursor* cursor() { return cursor_ ? &*cursor_ : nullptr; }

    struct Parser;

private:
    std::unique_ptr<Parser> parser_;
    std::optional<Cursor> cursor_;
};

// Reads the whole text into `out`; false when the full reader has to decide.
template <class T>
bool read(std::string_view text, std::size_t spare, T& out) {
    Walk walk(text, spare);
    Cursor* cursor = walk.cursor();
    if (!cursor) return false;
    try {
        value(*cursor, out, 1);
    } catch (const Stop&) {
        return false;
    }
    return cursor->atEnd();  // nothing may follow the value
}

}  // namespace direct

}  // namespace decoding

namespace decoding {

// `spare`: how many bytes past the end of `text` may be read.
template <class T>
T decodeText(std::string_view text, std::string_view record, std::size_t spare) {
    FreeFormBudget budget;
    const Path root{nullptr, record};
    if constexpr (((Record<T> || IsVector<T>::value) && direct::takes<T>()) || std::is_same_v<T, JSONValue>) {
        T out{};
        try {
            if (direct::read(text, spare, out)) return out;
        } catch (const direct::Overspent&) {
            fail(root, freeFormTooLarge);
        }
        budget.restart();  // the full reader builds from the start again
    }
    const ParsedText parsed(text, root.key, spare);
    T out{};
    read<TextSource>(parsed.root(), out, root);
    return out;
}

// The unused room of a string's buffer (which holds capacity() bytes and the final NUL).
inline std::size_t spareRoom(const std::string& text) { return text.capacity() - text.size(); }

}  // namespace decoding

template <class R>
R decode(std::string_view text) {
    return decoding::decodeText<R>(text, decoding::recordName<R>(), 0);
}
template <class R>
R decode(const std::string& text) {
    return decoding::decodeText<R>(text, decoding::recordName<R>(), decoding::spareRoom(text));
}
template <class R>
R decode(const char* text) {
    return decode<R>(std::string_view(text));
}
template <class R>
std::vector<R> decodeArray(std::string_view text) {
    return decoding::decodeText<std::vector<R>>(text, decoding::recordName<R>(), 0);
}
template <class R>
std::vector<R> decodeArray(const std::string& text) {
    return decoding::decodeText<std::vector<R>>(text, decoding::recordName<R>(), decoding::spareRoom(text));
}
template <class R>
std::vector<R> decodeArray(const char* text) {
    return decodeArray<R>(std::string_view(text));
}

}  // namespace talvo

// Instantiates the body-text decoders of one record type for decode.h users.
#define TALVO_DECODABLE(R)                                                   \
    template R talvo::decode<R>(std::string_view);                           \
    template R talvo::decode<R>(const std::string&);                         \
    template R talvo::decode<R>(const char*);

// The same, with decodeArray as well: only for the records some body holds as a bare
// array, since the array readers nearly double the record's compile cost.
#define TALVO_DECODABLE_ARRAY(R)                                             \
    TALVO_DECODABLE(R)                                                       \
    template std::vector<R> talvo::decodeArray<R>(std::string_view);         \
    template std::vector<R> talvo::decodeArray<R>(const std::string&);       \
    template std::vector<R> talvo::decodeArray<R>(const char*);
