#include "TalvoChat/model/decoder.h"

#include <string>

namespace talvo {

DecodeError::DecodeError(std::string record, std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason),
      record_(std::move(record)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

namespace decoding {

namespace {

const Path& rootOf(const Path& at) {
    const Path* p = &at;
    while (p->parent) p = p->parent;
    return *p;
}

void appendPath(std::string& out, const Path& at) {
    if (at.parent) {
        appendPath(out, *at.parent);
        if (at.isIndex) {
            out += '[';
            out += std::to_string(at.index);
            out += ']';
        } else {
            out += '.';
            out += at.key;
        }
    } else {
        out += at.key;
    }
}

JSONValue convert(const json& value, const Path& at, std::size_t depth) {
    switch (value.type()) {
    case json::value_t::boolean:
        return JSONValue(value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return JSONValue(value.get<double>());
    case json::value_t::string:
        return JSONValue(value.get_ref<const std::string&>());
    case json::value_t::array: {
        if (depth >= maxJSONDepth) fail(at, "nesting too deep");
        JSONValue::Array array;
        array.reserve(value.size());
        for (const auto& element : value) array.push_back(convert(element, at, depth + 1));
        return JSONValue(std::move(array));
    }
    case json::value_t::object: {
        if (depth >= maxJSONDepth) fail(at, "nesting too deep");
        JSONValue::Object object;
        for (const auto& [key, member] : value.get_ref<const json::object_t&>())
            object.emplace_hint(object.end(), key, convert(member, at, depth + 1));
        return JSONValue(std::move(object));
    }
    default:
        // null, and kinds no answer can hold (binary, discarded).
        return JSONValue();
    }
}

}  // namespace

void fail(const Path& at, std::string_view reason) {
    std::string path;
    appendPath(path, at);
    throw DecodeError(std::string(rootOf(at).key), std::move(path), std::string(reason));
}

JSONValue jsonValueFrom(const json& value, const Path& at) { return convert(value, at, 0); }

}  // namespace decoding

JSONValue fromNlohmann(const nlohmann::json& value) {
    const decoding::Path root{nullptr, "JSONValue"};
    return decoding::jsonValueFrom(value, root);
}

std::optional<nlohmann::json> toNlohmann(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null:
        return nlohmann::json();
    case JSONValue::Kind::bool_:
        return nlohmann::json(*value.boolPayload());
    case JSONValue::Kind::number: {
        const double d = *value.number();
        if (!std::isfinite(d)) return std::nullopt;
        // Whole numbers go out as integers so that the service sees 3, not 3.0.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return nlohmann::json(static_cast<std::int64_t>(d));
        return nlohmann::json(d);
    }
    case JSONValue::Kind::string:
        return nlohmann::json(*value.string());
    case JSONValue::Kind::array: {
        auto out = nlohmann::json::array();
        for (const auto& element : *value.array()) {
            auto converted = toNlohmann(element);
            if (!converted) return std::nullopt;
            out.push_back(std::move(*converted));
        }
        return out;
    }
    case JSONValue::Kind::object: {
        auto out = nlohmann::json::object();
        for (const auto& [key, member] : *value.object()) {
            auto converted = toNlohmann(member);
            if (!converted) return std::nullopt;
            out[key] = std::move(*converted);
        }
        return out;
    }
    }
    return std::nullopt;
}

namespace {

// nlohmann's parser keeps its own stack, but every walk over the tree
// afterwards recurses; bound the nesting before parsing at all.
bool nestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

nlohmann::json parseAnswer(std::string_view text, std::string_view record) {
    if (!nestingWithin(text, maxJSONDepth))
        throw DecodeError(std::string(record), std::string(record),
                          "nesting deeper than " + std::to_string(maxJSONDepth) + " levels");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors and numbers out of the double range ("1e400").
        // Drop nlohmann's "[json.exception.parse_error.101] " tag.
        std::string message = e.what();
        if (const auto end = message.find("] "); message.starts_with("[json.") && end != std::string::npos)
            message.erase(0, end + 2);
        throw DecodeError(std::string(record), std::string(record), "not valid JSON: " + message);
    }
}

}  // namespace talvo

TALVO_DECODABLE(talvo::JSONValue)
