#include "TalvoChat/model/decoder.h"

#include <string>

namespace talvo {

DecodeError::DecodeError(std::string record, std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason),
      record_(std::move(record)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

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

namespace {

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

namespace numbers = simdjson::SIMDJSON_BUILTIN_IMPLEMENTATION::numberparsing;

void stop() { throw Stop{}; }

std::string_view Cursor::unescaped(std::string_view body) {
    // The unescaped text is never longer than the escaped one; the parser may write a
    // padding's worth past its end.
    const std::size_t needed = body.size() + simdjson::SIMDJSON_PADDING;
    if (room_.size() < needed) room_.resize(needed);
    const auto* from = reinterpret_cast<const std::uint8_t*>(body.data());
    auto* to = reinterpret_cast<std::uint8_t*>(room_.data());
    const std::uint8_t* end = parser_.parse_string(from, to);
    if (!end) stop();
    return {room_.data(), static_cast<std::size_t>(end - to)};
}

std::size_t Cursor::elementCount() const {
    std::size_t count = 1;
    std::size_t depth = 0;
    for (const std::uint32_t* i = at_; i < end_; ++i) {
        switch (text_[*i]) {
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (depth == 0) return count;
            --depth;
            break;
        case ',':
            if (depth == 0) ++count;
            break;
        default:
            break;
        }
    }
    return count;  // unclosed: the walk stops at the end
}

std::size_t Cursor::elementsAfterFirst(std::uint32_t first) const {
    const std::size_t count = static_cast<std::size_t>(end_ - tokens_);
    const std::uint32_t stride = position() - first;  // the first element's tokens and its comma
    const char lead = text_[tokens_[first]];
    std::size_t elements = 1;
    for (std::size_t start = position();; start += stride) {
        const std::size_t end = start + stride - 1;  // where the element would end
        if (end >= count || text_[tokens_[start]] != lead) break;
        const char c = text_[tokens_[end]];
        ++elements;
        if (c == ']') return elements;
        if (c != ',') break;
    }
    return 1 + elementCount();
}

namespace {

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

std::int64_t Cursor::slowInteger() {
    if (!startsNumber(lead())) stop();
    // Other spellings of whole numbers (3.0, 1e3) and unsigned ones are the full reader's.
    std::int64_t out = 0;
    if (numbers::parse_integer(reinterpret_cast<const std::uint8_t*>(text_ + *at_)).get(out)) stop();
    ++at_;
    return out;
}

double Cursor::number() {
    if (!startsNumber(lead())) stop();
    const auto* p = reinterpret_cast<const std::uint8_t*>(text_ + *at_);
    simdjson::ondemand::number_type type{};
    if (numbers::get_number_type(p).get(type)) stop();
    double out = 0;
    switch (type) {
    case simdjson::ondemand::number_type::signed_integer: {
        std::int64_t i = 0;
        if (numbers::parse_integer(p).get(i)) stop();
        out = static_cast<double>(i);
        break;
    }
    case simdjson::ondemand::number_type::unsigned_integer: {
        std::uint64_t u = 0;
        if (numbers::parse_unsigned(p).get(u)) stop();  // beyond 64 bits: the full reader widens it
        out = static_cast<double>(u);
        break;
    }
    case simdjson::ondemand::number_type::floating_point_number:
        if (numbers::parse_double(p).get(out)) stop();
        break;
    }
    ++at_;
    return out;
}

bool Cursor::boolean() {
    const std::string_view t = lead() == 't' || lead() == 'f' ? token() : std::string_view();
    if (t != "true" && t != "false") stop();
    ++at_;
    return t.size() == 4;
}

void Cursor::null() {
    if (lead() != 'n' || token() != "null") stop();
    ++at_;
}

void check(Cursor& c, int depth) {
    if (depth > maxDepth) stop();
    switch (c.lead()) {
    case '{':
        c.expect('{');
        if (c.closes('}')) return;
        do {
            (void)c.key();
            check(c, depth + 1);
        } while (c.more('}'));
        return;
    case '[':
        c.expect('[');
        if (c.closes(']')) return;
        do check(c, depth + 1);
        while (c.more(']'));
        return;
    case '"':
        (void)c.text();
        return;
    case 't':
    case 'f':
        (void)c.boolean();
        return;
    case 'n':
        return c.null();
    default:
        (void)c.number();
    }
}

void spend(std::size_t bytes) {
    if (!FreeFormBudget::spend(bytes)) throw Overspent{};
}

JSONValue freeForm(Cursor& c, int depth) {
    if (depth > maxDepth) stop();
    const char lead = c.lead();
    spend(valueCost + (lead == '{' || lead == '[' ? containerCost : 0));
    switch (lead) {
    case '{': {
        c.expect('{');
        JSONValue::Object members;
        if (!c.closes('}')) {
            do {
                std::string key(c.key());
                spend(memberCost + textCost(key.size()));
                members.insert_or_assign(members.end(), std::move(key), freeForm(c, depth + 1));
            } while (c.more('}'));
        }
        return JSONValue(std::move(members));
    }
    case '[': {
        c.expect('[');
        JSONValue::Array elements;
        if (!c.closes(']')) {
            elements.reserve(c.elementCount());
            do elements.push_back(freeForm(c, depth + 1));
            while (c.more(']'));
        }
        return JSONValue(std::move(elements));
    }
    case '"': {
        const std::string_view text = c.text();
        spend(textCost(text.size()));
        return JSONValue(text);
    }
    case 't':
    case 'f':
        return JSONValue(c.boolean());
    case 'n':
        c.null();
        return JSONValue();
    default:
        return JSONValue(c.number());
    }
}

// A parser of the walk: its index of the text, the room a text is copied into when it
// comes without the parser's padding, and the room escaped texts are unescaped into.
struct Walk::Parser {
    std::unique_ptr<simdjson::internal::dom_parser_implementation> index;
    std::unique_ptr<char[]> copy;
    std::size_t copySize = 0;
    std::vector<char> unescaped;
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
    Parser& p = *parser_;
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    if (text.empty() || text.size() > simdjson::SIMDJSON_MAXSIZE_BYTES) return;
    const char* data = text.data();
    if (spare < simdjson::SIMDJSON_PADDING) {
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (p.copySize < needed) {
            p.copy = std::make_unique_for_overwrite<char[]>(needed);
            p.copySize = needed;
        }
        std::memcpy(p.copy.get(), text.data(), text.size());
        std::memset(p.copy.get() + text.size(), ' ', simdjson::SIMDJSON_PADDING);
        data = p.copy.get();
    }
    if (!p.index) {
        if (simdjson::get_active_implementation()->create_dom_parser_implementation(text.size(), maxJSONDepth, p.index) !=
            simdjson::SUCCESS)
            return;
    } else if (p.index->capacity() < text.size() && p.index->set_capacity(text.size()) != simdjson::SUCCESS) {
        return;
    }
    if (p.index->stage1(reinterpret_cast<const std::uint8_t*>(data), text.size(), simdjson::stage1_mode::regular) !=
        simdjson::SUCCESS)
        return;
    // The entry past the last token, which the walk reads instead of checking where it stands
    // (the index has room for it: it holds more entries than the text has bytes).
    p.index->structural_indexes[p.index->n_structural_indexes] = static_cast<std::uint32_t>(text.size());
    cursor_.emplace(data, p.index->structural_indexes.get(), p.index->n_structural_indexes, *p.index, p.unescaped);
}

Walk::~Walk() {
    if (parser_->index && parser_->index->capacity() <= keptParserCapacity && parser_->copySize <= keptParserCapacity &&
        parser_->unescaped.size() <= keptParserCapacity && idleWalkParsers.size() < 2)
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
