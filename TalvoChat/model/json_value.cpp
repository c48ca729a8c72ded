/*
 * Converts, prints, compares and hashes free-form JSON values held in a variant, where arrays and
 * objects sit behind shared pointers to constant containers. Untyped input enters through fromAny,
 * which builds the tree recursively. Both JSON text forms come from one recursive writer that
 * reports failure on a non-finite number, while the scalar and preview texts have looser rules of
 * their own. Equality and hashing share one text normalization, so a change to one has to be
 * matched in the other to keep equal values in the same hash bucket.
 */
#include "TalvoChat/model/json_value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "TalvoChat/foundation/text_utils.h"

namespace talvo {

namespace {

constexpr double kInt64Low = -9223372036854775808.0;  // -2^63
// The upper bound is excluded because 2^63 - 1 has no exact double; the nearest one is 2^63
// itself, which no longer fits in an int64.
constexpr double kInt64High = 9223372036854775808.0;  // 2^63, excluded

// NaN fails the first test because it equals nothing, and the infinities pass it but fail the
// range. A true result is what makes the casts to int64 elsewhere well defined.
bool wholeInInt64(double d) { return std::trunc(d) == d && d >= kInt64Low && d < kInt64High; }

bool isASCII(std::string_view s) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would read as negative
    // and pass as ASCII.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Canonically equivalent texts compare and hash alike, so both use the NFC
// form. Bytes that are not UTF-8 are taken as they are.
std::string canonical(const std::string& s) {
    // ASCII text is already in NFC, so the common case skips ICU altogether.
    if (isASCII(s)) return s;
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted here.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    const auto text = icu::UnicodeString::fromUTF8(s);
    std::string roundTrip;
    text.toUTF8String(roundTrip);
    // fromUTF8 puts U+FFFD in place of malformed bytes, which would make different broken texts
    // look the same. A round trip that changes the bytes reveals this, and the original is kept.
    if (roundTrip != s) return s;
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return s;
    // ICU calls do nothing when handed a failed status, so an error from isNormalized has to be
    // cleared before normalizing.
    status = U_ZERO_ERROR;
    // For example, "e" followed by U+0301 becomes the single character U+00E9.
    const auto normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) return s;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool sameText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // Differing ASCII texts can't be equivalent, but both sides must be ASCII for this shortcut:
    // U+212A, the Kelvin sign, normalizes to a plain "K".
    if (isASCII(a) && isASCII(b)) return false;
    return canonical(a) == canonical(b);
}

std::size_t mix(std::size_t seed, std::size_t value) {
    // 64-bit variant of the usual hash_combine.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

std::string chars(double d, std::chars_format format) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, format);
    return std::string(buffer, result.ptr);
}

std::string shortest(double d) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

// The scalar text of a number: whole values in the 64-bit range as plain
// integers, the rest as the shortest digits that read back the same.
std::string numberText(double d) {
    // NaN and the infinities are named here, unlike in write, which refuses them.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (wholeInInt64(d)) return std::to_string(static_cast<std::int64_t>(d));
    // Zero has already left as a whole number, so this takes tiny fractions and whole values
    // outside the int64 range: 0.00005 gives "5e-05" and 1e20 gives "1e+20". What remains for the
    // fixed form is fractions of at least 1e-4, whose digits fit the 64-byte buffer in chars.
    if (std::fabs(d) < 1e-4 || std::trunc(d) == d) return chars(d, std::chars_format::scientific);
    return chars(d, std::chars_format::fixed);
}

void appendQuoted(std::string& out, const std::string& s) { appendJSONString(out, s); }


// JSON text with sorted keys; false when a number is not finite.
bool write(std::string& out, const JSONValue& v, bool pretty, int level) {
    // Does nothing in compact mode, so one code path serves both layouts.
    const auto newline = [&](int l) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(l) * 2, ' ');
    };
    // kind() is the variant's index cast to the enum, so the enumerators and the variant's
    // alternatives must stay in the same order for the dereferences below to hold.
    switch (v.kind()) {
    case JSONValue::Kind::null:
        out += "null";
        return true;
    case JSONValue::Kind::bool_:
        out += *v.boolPayload() ? "true" : "false";
        return true;
    case JSONValue::Kind::number: {
        const double d = *v.number();
        // A failure here travels up through every enclosing container and leaves partial text in
        // out, which the callers must discard.
        if (!std::isfinite(d)) return false;
        // Whole values print without a fraction or exponent, so 3.0 becomes "3"; 1e20 is outside
        // the range and becomes "1e+20".
        if (wholeInInt64(d))
            out += std::to_string(static_cast<std::int64_t>(d));
        else
            out += shortest(d);
        return true;
    }
    case JSONValue::Kind::string:
        appendQuoted(out, *v.string());
        return true;
    case JSONValue::Kind::array: {
        const auto& array = *v.array();
        // Handled apart so that the pretty form gives "[]" rather than brackets on two lines.
        if (array.empty()) {
            out += "[]";
            return true;
        }
        out += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) out += ',';
            first = false;
            newline(level + 1);
            if (!write(out, element, pretty, level + 1)) return false;
        }
        newline(level);
        out += ']';
        return true;
    }
    case JSONValue::Kind::object: {
        const auto& object = *v.object();
        if (object.empty()) {
            out += "{}";
            return true;
        }
        out += '{';
        bool first = true;
        // The map iterates in key order, which is what sorts the output.
        for (const auto& [key, member] : object) {
            if (!first) out += ',';
            first = false;
            newline(level + 1);
            appendQuoted(out, key);
            out += pretty ? " : " : ":";
            if (!write(out, member, pretty, level + 1)) return false;
        }
        newline(level);
        out += '}';
        return true;
    }
    }
    return false;
}

// The first `keep` user-perceived characters, or no value when the text has no more
// than `limit` of them.
std::optional<std::string> graphemePrefixIfLonger(const std::string& text, std::size_t limit,
                                                  std::size_t keep) {
    if (text.size() <= limit) return std::nullopt;  // bytes bound characters
    // Counting stops at limit + 1 characters, enough to tell whether the text is too long without
    // counting all of a large one.
    if (graphemeCount(graphemePrefix(text, limit + 1)) <= limit) return std::nullopt;
    return std::string(graphemePrefix(text, keep));
}

}  // namespace

const JSONValue::Array* JSONValue::array() const {
    // The pointer returned is borrowed: it stays valid only while some JSONValue still shares this
    // payload.
    auto p = std::get_if<std::shared_ptr<const Array>>(&v_);
    return p ? p->get() : nullptr;
}

const JSONValue::Object* JSONValue::object() const {
    auto p = std::get_if<std::shared_ptr<const Object>>(&v_);
    return p ? p->get() : nullptr;
}

JSONValue JSONValue::fromAny(const std::any& value) {
    if (!value.has_value()) return JSONValue();
    // Types are matched exactly, with no conversions, so a type not listed below, such as plain
    // char, ends up as null.
    const auto& type = value.type();
    if (type == typeid(std::nullptr_t)) return JSONValue();
    if (type == typeid(JSONValue)) return std::any_cast<const JSONValue&>(value);
    if (type == typeid(bool)) return JSONValue(std::any_cast<bool>(value));
#define TALVO_ANY_NUMBER(T) \
    if (type == typeid(T)) return JSONValue(static_cast<double>(std::any_cast<T>(value)));
    // Integers beyond 2^53 may be rounded by the cast to double: 9007199254740993 becomes
    // 9007199254740992.
    TALVO_ANY_NUMBER(int)
    TALVO_ANY_NUMBER(long)
    TALVO_ANY_NUMBER(long long)
    TALVO_ANY_NUMBER(short)
    TALVO_ANY_NUMBER(signed char)
    TALVO_ANY_NUMBER(unsigned)
    TALVO_ANY_NUMBER(unsigned long)
    TALVO_ANY_NUMBER(unsigned long long)
    TALVO_ANY_NUMBER(unsigned short)
    TALVO_ANY_NUMBER(unsigned char)
    TALVO_ANY_NUMBER(double)
    TALVO_ANY_NUMBER(float)
    TALVO_ANY_NUMBER(long double)
#undef TALVO_ANY_NUMBER
    if (type == typeid(std::string)) return JSONValue(std::any_cast<const std::string&>(value));
    // The constructor copies the characters, so the viewed buffer need not outlive the result.
    if (type == typeid(std::string_view)) return JSONValue(std::any_cast<std::string_view>(value));
    if (type == typeid(const char*)) {
        const char* s = std::any_cast<const char*>(value);
        return s ? JSONValue(s) : JSONValue();
    }
    if (type == typeid(std::vector<std::any>)) {
        Array array;
        for (const auto& element : std::any_cast<const std::vector<std::any>&>(value))
            array.push_back(fromAny(element));
        return JSONValue(std::move(array));
    }
    if (type == typeid(Array)) return JSONValue(std::any_cast<const Array&>(value));
    if (type == typeid(std::map<std::string, std::any>)) {
        Object object;
        for (const auto& [key, member] : std::any_cast<const std::map<std::string, std::any>&>(value))
            object.emplace(key, fromAny(member));
        return JSONValue(std::move(object));
    }
    if (type == typeid(std::unordered_map<std::string, std::any>)) {
        Object object;
        // The source's arbitrary order doesn't matter, since Object sorts the keys as they are
        // inserted.
        for (const auto& [key, member] :
             std::any_cast<const std::unordered_map<std::string, std::any>&>(value))
            object.emplace(key, fromAny(member));
        return JSONValue(std::move(object));
    }
    if (type == typeid(Object)) return JSONValue(std::any_cast<const Object&>(value));
    return JSONValue();
}

const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* o = object();
    if (!o) return nullptr;
    // The map's std::less<> comparator lets find take the view directly, without building a
    // temporary string.
    const auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
    // Returns a copy that can outlive this value, whereas member() gives a pointer into it; for
    // arrays and objects the copy shares the payload.
    if (const auto* m = member(key)) return *m;
    return std::nullopt;
}

std::optional<std::string> JSONValue::scalarText() const {
    switch (kind()) {
    case Kind::bool_: return *boolPayload() ? "true" : "false";
    case Kind::number: return numberText(*number());
    case Kind::string: return *string();
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> JSONValue::intValue() const {
    if (const double* d = number()) {
        // NaN fails both comparisons.
        if (!(*d >= kInt64Low && *d < kInt64High)) return std::nullopt;
        // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text is stricter, and
        // "2.9" gives no value.
        return static_cast<std::int64_t>(std::trunc(*d));
    }
    if (const std::string* s = string()) {
        std::string_view text = *s;
        const bool plus = !text.empty() && text.front() == '+';
        // Skips at most one sign, so "+-5" leaves "-5" and is rejected by the digit check below.
        std::string_view digits = text.substr(plus || (!text.empty() && text.front() == '-') ? 1 : 0);
        if (digits.empty()) return std::nullopt;
        for (char c : digits)
            if (c < '0' || c > '9') return std::nullopt;
        // std::from_chars accepts a leading minus but not a plus.
        if (plus) text.remove_prefix(1);
        std::int64_t out = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
        // Catches digits that overflow: "9223372036854775808" gives no value, while
        // "-9223372036854775808" still fits.
        if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

bool JSONValue::isEmpty() const {
    switch (kind()) {
    case Kind::null: return true;
    case Kind::bool_:
    // False and 0 count as content. Containers are judged by their size alone, so [null] isn't
    // empty.
    case Kind::number: return false;
    case Kind::string: return string()->empty();
    case Kind::array: return array()->empty();
    case Kind::object: return object()->empty();
    }
    return false;
}

std::optional<std::string> JSONValue::encode() const {
    std::string out;
    if (!write(out, *this, false, 0)) return std::nullopt;
    return out;
}

std::string JSONValue::prettyText() const {
    std::string out;
    // Drops whatever was written before the failure, so a caller never sees truncated JSON.
    if (!write(out, *this, true, 0)) return {};
    return out;
}

std::string JSONValue::previewText() const {
    switch (kind()) {
    case Kind::null: return "\u2014";
    case Kind::bool_:
    // scalarText has a value for both of these kinds, so the dereference is sound; NaN shows as
    // "nan".
    case Kind::number: return *scalarText();
    case Kind::string: return *string();
    case Kind::array: {
        std::string out;
        const auto& a = *array();
        // Shows the first three elements with no mark for the rest: [1, 2, 3, 4] gives "1, 2, 3".
        for (std::size_t i = 0; i < a.size() && i < 3; ++i) {
            if (i) out += ", ";
            out += a[i].previewText();
        }
        return out;
    }
    case Kind::object: {
        auto text = encode();
        if (!text) return "\u2026";
        // Up to 160 characters are shown whole; a longer text is cut to 157 plus the ellipsis, 158
        // in all.
        if (auto prefix = graphemePrefixIfLonger(*text, 160, 157)) return *prefix + "\u2026";
        return *text;
    }
    }
    return {};
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::bool_: return *a.boolPayload() == *b.boolPayload();
    case JSONValue::Kind::number: return *a.number() == *b.number();  // NaN equals nothing
    case JSONValue::Kind::string: return sameText(*a.string(), *b.string());
    case JSONValue::Kind::array: {
        const auto &x = *a.array(), &y = *b.array();
        if (&x == &y) return true;
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }
    case JSONValue::Kind::object: {
        const auto &x = *a.object(), &y = *b.object();
        // Keys are unique, so with equal sizes, finding each key of x in y proves that the key
        // sets match.
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            const auto it = y.find(key);
            if (it == y.end() || !(value == it->second)) return false;
        }
        return true;
    }
    }
    return false;
}

std::size_t JSONValue::hash() const {
    // Mixing in the kind first separates values whose payloads would hash alike, such as an empty
    // array and an empty object.
    std::size_t h = mix(0, static_cast<std::size_t>(kind()) + 1);
    switch (kind()) {
    case Kind::null: return h;
    case Kind::bool_: return mix(h, *boolPayload() ? 1 : 2);
    case Kind::number: {
        const double d = *number() == 0.0 ? 0.0 : *number();  // 0 and -0 alike
        return mix(h, std::hash<double>{}(d));
    }
    // Hashes the normalized form because sameText treats equivalent spellings as equal.
    case Kind::string: return mix(h, std::hash<std::string>{}(canonical(*string())));
    case Kind::array: {
        h = mix(h, array()->size());
        // Each step feeds on the previous hash, so element order counts, as it does in equality.
        for (const auto& element : *array()) h = mix(h, element.hash());
        return h;
    }
    case Kind::object: {
        // Order-free: each member hashed on its own, combined by exclusive or.
        std::size_t members = 0;
        for (const auto& [key, value] : *object())
            members ^= mix(std::hash<std::string>{}(canonical(key)), value.hash());
        return mix(h, members);
    }
    }
    return h;
}

void appendJSONString(std::string& out, std::string_view text) {
    out.push_back('"');
    // Start of the run of bytes not yet copied. Runs are appended whole when an escape interrupts
    // them: for a"b, "a" is flushed at index 1, the escaped quote follows, and "b" is left for the
    // final append.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;  // "/" and UTF-8 stay as they are
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
        }
    }
    // When the last byte was escaped, plain equals the size and substr gives an empty view.
    out.append(text.substr(plain));
    out.push_back('"');
}

}  // namespace talvo
