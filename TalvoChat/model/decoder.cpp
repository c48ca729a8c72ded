#include "TalvoChat/model/decoder.h"

#include <string>

namespace talvo {

DecodeError::DecodeError(std::string record, std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason),
      record_(std::move(record)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

namespace {

// Every walk over a parsed tree recurses; the nesting is bounded before that.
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

[[noreturn]] void refuse(std::string_view record, std::string reason) {
    throw DecodeError(std::string(record), std::string(record), std::move(reason));
}

[[noreturn]] void refuseNesting(std::string_view record) {
    refuse(record, "nesting deeper than " + std::to_string(maxJSONDepth) + " levels");
}

const char* syntaxProblem(simdjson::error_code error) {
    switch (error) {
    case simdjson::EMPTY: return "no value";
    case simdjson::UTF8_ERROR: return "invalid UTF-8";
    case simdjson::UNESCAPED_CHARS: return "a control character in a text";
    case simdjson::UNCLOSED_STRING: return "a text without its closing quote";
    case simdjson::STRING_ERROR: return "a bad escape in a text";
    case simdjson::NUMBER_ERROR: return "a bad number, or one beyond the double range";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "an unknown literal";
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC: return "too large";
    default: return "a syntax error";
    }
}

// Whether the digits of an integer (no sign, no leading zero) stand for more than `limit`.
bool above(std::string_view digits, std::string_view limit) {
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// The text with every integer beyond the 64-bit ranges the parser reads (signed for
// negative numbers, unsigned for the others) written as a fraction ("...0.0"), which it
// reads as the nearest double, as every other JSON reader does with such integers.
std::string widenLongIntegers(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    bool inString = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
            else if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') inString = true;
        if (c != '-' && (c < '0' || c > '9')) {
            out.push_back(c);
            ++i;
            continue;
        }
        const bool negative = c == '-';
        std::size_t end = i + 1;
        bool whole = true;
        while (end < text.size()) {
            const char d = text[end];
            if (d == '.' || d == 'e' || d == 'E' || d == '+' || d == '-') whole = false;
            else if (d < '0' || d > '9') break;
            ++end;
        }
        const std::string_view number = text.substr(i, end - i);
        out.append(number);
        if (whole && above(number.substr(negative ? 1 : 0), negative ? "9223372036854775808" : "18446744073709551615"))
            out += ".0";
        i = end;
    }
    return out;
}

// Parsers keep their buffers from one answer to the next; one that grew for a text
// larger than this gives them back when it is done.
constexpr std::size_t keptParserCapacity = std::size_t(16) << 20;

// Parsers not in use on this thread; a decode in the middle of another takes its own.
thread_local std::vector<std::unique_ptr<simdjson::dom::parser>> idleParsers;

std::unique_ptr<simdjson::dom::parser> takeParser() {
    if (!idleParsers.empty()) {
        auto parser = std::move(idleParsers.back());
        idleParsers.pop_back();
        return parser;
    }
    auto parser = std::make_unique<simdjson::dom::parser>();
    // The depth is kept when the parser grows for larger texts.
    if (parser->allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, maxJSONDepth) != simdjson::SUCCESS)
        throw std::bad_alloc();
    return parser;
}

void giveBack(std::unique_ptr<simdjson::dom::parser> parser) {
    if (parser && parser->capacity() <= keptParserCapacity && idleParsers.size() < 2)
        idleParsers.push_back(std::move(parser));
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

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

}  // namespace

void fail(const Path& at, std::string_view reason) {
    std::string path;
    appendPath(path, at);
    throw DecodeError(std::string(rootOf(at).key), std::move(path), std::string(reason));
}

ParsedText::ParsedText(std::string_view text, std::string_view record, std::size_t spare)
    : parser_(takeParser()) {
    // A leading byte order mark is not part of the value.
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    auto parsed = parser_->parse(text.data(), text.size(), spare < simdjson::SIMDJSON_PADDING);
    if (parsed.error() == simdjson::NUMBER_ERROR) {
        if (const std::string widened = widenLongIntegers(text); widened.size() != text.size())
            parsed = parser_->parse(widened);  // the document keeps no pointer into the text
    }
    if (const auto error = parsed.error()) {
        // The parser goes back for the next answer; the failure is the text's.
        giveBack(std::move(parser_));
        if (!nestingWithin(text, maxJSONDepth)) refuseNesting(record);
        refuse(record, std::string("not valid JSON: ") + syntaxProblem(error));
    }
    root_ = parsed.value_unsafe();
}

ParsedText::~ParsedText() { giveBack(std::move(parser_)); }

namespace direct {

void stop() { throw Stop{}; }

void check(Value& v, int depth) {
    if (depth > maxDepth) stop();
    switch (lead(v)) {
    case '{': {
        simdjson::ondemand::object object;
        if (v.get_object().get(object)) stop();
        for (auto member : object) {
            simdjson::ondemand::field f;
            if (std::move(member).get(f)) stop();
            std::string_view key;
            if (f.unescaped_key().get(key)) stop();
            check(f.value(), depth + 1);
        }
        return;
    }
    case '[': {
        simdjson::ondemand::array array;
        if (v.get_array().get(array)) stop();
        for (auto element : array) {
            Value e;
            if (std::move(element).get(e)) stop();
            check(e, depth + 1);
        }
        return;
    }
    case '"': {
        std::string_view unescaped;
        if (v.get_string().get(unescaped)) stop();
        return;
    }
    case 't':
    case 'f': {
        bool b = false;
        if (v.get_bool().get(b)) stop();
        return;
    }
    case 'n':
        return null(v);
    default:
        number(v);
    }
}

JSONValue freeForm(Value& v, int depth) {
    if (depth > maxDepth) stop();
    switch (lead(v)) {
    case '{': {
        simdjson::ondemand::object object;
        if (v.get_object().get(object)) stop();
        JSONValue::Object members;
        for (auto member : object) {
            simdjson::ondemand::field f;
            if (std::move(member).get(f)) stop();
            std::string_view key;
            if (f.unescaped_key().get(key)) stop();
            members.insert_or_assign(members.end(), std::string(key), freeForm(f.value(), depth + 1));
        }
        return JSONValue(std::move(members));
    }
    case '[': {
        simdjson::ondemand::array array;
        if (v.get_array().get(array)) stop();
        JSONValue::Array elements;
        for (auto element : array) {
            Value e;
            if (std::move(element).get(e)) stop();
            elements.push_back(freeForm(e, depth + 1));
        }
        return JSONValue(std::move(elements));
    }
    case '"':
        return JSONValue(text(v));
    case 't':
    case 'f': {
        bool b = false;
        if (v.get_bool().get(b)) stop();
        return JSONValue(b);
    }
    case 'n':
        null(v);
        return JSONValue();
    default:
        return JSONValue(number(v));
    }
}

// A parser of the walk with the room a text is copied into when it comes without
// the parser's padding.
struct Walk::Parser {
    simdjson::ondemand::parser parser{simdjson::SIMDJSON_MAXSIZE_BYTES};
    std::unique_ptr<char[]> room;
    std::size_t roomSize = 0;
};

namespace {

// Parsers not in use on this thread, as for the full reader.
thread_local std::vector<std::unique_ptr<Walk::Parser>> idleWalkParsers;

}  // namespace

Walk::Walk(std::string_view text, std::size_t spare) {
    if (!idleWalkParsers.empty()) {
        parser_ = std::move(idleWalkParsers.back());
        idleWalkParsers.pop_back();
    } else {
        parser_ = std::make_unique<Parser>();
    }
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    const char* data = text.data();
    if (spare < simdjson::SIMDJSON_PADDING) {
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (parser_->roomSize < needed) {
            parser_->room = std::make_unique_for_overwrite<char[]>(needed);
            parser_->roomSize = needed;
        }
        std::memcpy(parser_->room.get(), text.data(), text.size());
        std::memset(parser_->room.get() + text.size(), ' ', simdjson::SIMDJSON_PADDING);
        data = parser_->room.get();
        spare = parser_->roomSize - text.size();
    }
    ok_ = parser_->parser.iterate(data, text.size(), text.size() + spare).get(document_) == simdjson::SUCCESS;
}

Walk::~Walk() {
    if (parser_->parser.capacity() <= keptParserCapacity && parser_->roomSize <= keptParserCapacity &&
        idleWalkParsers.size() < 2)
        idleWalkParsers.push_back(std::move(parser_));
}

}  // namespace direct

}  // namespace decoding

JSONValue fromNlohmann(const nlohmann::json& value) {
    const decoding::Path root{nullptr, "JSONValue"};
    return decoding::jsonValue<decoding::NlohmannSource<const nlohmann::json>>(value, root, 0);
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

nlohmann::json parseAnswer(std::string_view text, std::string_view record) {
    if (!nestingWithin(text, maxJSONDepth)) refuseNesting(record);
    // nlohmann's reader ends the text at a NUL byte; JSON allows none anywhere.
    if (text.find('\0') != std::string_view::npos) refuse(record, "not valid JSON: a NUL byte");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors and numbers out of the double range ("1e400").
        // Drop nlohmann's "[json.exception.parse_error.101] " tag.
        std::string message = e.what();
        if (const auto end = message.find("] "); message.starts_with("[json.") && end != std::string::npos)
            message.erase(0, end + 2);
        refuse(record, "not valid JSON: " + message);
    }
}

}  // namespace talvo

TALVO_DECODABLE(talvo::JSONValue)
