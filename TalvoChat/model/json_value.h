#pragma once
// A free-form JSON value: what the service sends where an answer has no fixed
// shape. Kept free of any JSON library so that record headers stay light.
#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvo {

class JSONValue {
public:
    enum class Kind { null, bool_, number, string, array, object };
    using Array = std::vector<JSONValue>;
    // Members have no order of their own; the map keeps them sorted by key,
    // which is also the order of both text forms.
    using Object = std::map<std::string, JSONValue, std::less<>>;

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(float d) : v_(static_cast<double>(d)) {}
    // Every native integer becomes a number (a double), as the service's numbers do.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    JSONValue(I i) : v_(static_cast<double>(i)) {}
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(std::string_view s) : v_(std::string(s)) {}
    JSONValue(const char* s) : v_(s ? decltype(v_)(std::string(s)) : decltype(v_)()) {}
    JSONValue(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
    JSONValue(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}

    // Builds a value from an untyped one: null markers, flags, native numbers,
    // texts, lists (std::vector<std::any>) and dictionaries with text keys
    // (std::map / std::unordered_map of std::string to std::any); JSONValues
    // pass through. Anything else (bytes, dates, non-text keys) gives null.
    static JSONValue fromAny(const std::any& value);

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Typed payload access; null pointer when the value is of another kind.
    const bool* boolPayload() const { return std::get_if<bool>(&v_); }
    const double* number() const { return std::get_if<double>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Array* array() const;
    const Object* object() const;

    // Member of an object by exact key; no value on every other kind.
    std::optional<JSONValue> operator[](std::string_view key) const;
    const JSONValue* member(std::string_view key) const;

    std::optional<std::string> scalarText() const;
    std::optional<std::int64_t> intValue() const;
    bool isEmpty() const;
    // Pretty JSON (two-space indent, " : ", sorted keys, "/" unescaped);
    // the empty text when the value cannot be encoded (a non-finite number).
    std::string prettyText() const;
    // One line for list rows (see the data tab's document rows).
    std::string previewText() const;
    // Compact JSON text with sorted keys; no value when it cannot be encoded.
    std::optional<std::string> encode() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    std::size_t hash() const;

private:
    std::variant<std::monostate, bool, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>>
        v_;
};

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped
// (others as "\u00xx"), everything else, "/" and UTF-8 included, as it stands.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace talvo

template <>
struct std::hash<talvo::JSONValue> {
    std::size_t operator()(const talvo::JSONValue& v) const { return v.hash(); }
};
