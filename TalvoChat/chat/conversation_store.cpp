#include "TalvoChat/chat/conversation_store.h"

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/model/decoder.h"
#include "TalvoChat/model/json_value.h"
#include "platform/store/folders.h"
#include "platform/store/page_memory.h"
#include "platform/store/private_files.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

namespace talvo {
namespace {

using nlohmann::json;

// ---- Field tables: one line per stored field (JSON key, member). ----

template <class R, class M>
struct FieldSpec {
    const char* key;
    M R::*member;
};

template <class R, class M>
constexpr FieldSpec<R, M> field(const char* key, M R::*member) { return {key, member}; }

template <class R>
struct Fields;

template <>
struct Fields<ImageAttachment> {
    static constexpr auto table = std::make_tuple(
        field("id", &ImageAttachment::id),
        field("data", &ImageAttachment::data),
        field("mimeType", &ImageAttachment::mimeType),
        field("width", &ImageAttachment::width),
        field("height", &ImageAttachment::height));
};

template <>
struct Fields<ChatMessage> {
    static constexpr auto table = std::make_tuple(
        field("id", &ChatMessage::id),
        field("role", &ChatMessage::role),
        field("text", &ChatMessage::text),
        field("images", &ChatMessage::images),
        field("createdAt", &ChatMessage::createdAt),
        field("error", &ChatMessage::error),
        field("modelID", &ChatMessage::modelID));
};

template <>
struct Fields<Conversation> {
    static constexpr auto table = std::make_tuple(
        field("id", &Conversation::id),
        field("title", &Conversation::title),
        field("createdAt", &Conversation::createdAt),
        field("updatedAt", &Conversation::updatedAt),
        field("messages", &Conversation::messages),
        field("modelID", &Conversation::modelID),
        field("isPinned", &Conversation::isPinned));
};

// ---- Values ----

// The file is read straight from simdjson's document: the strict decoder's parse
// (nesting limit, the whole text read), with this file's own value encodings.
using decoding::Kind;
using Source = decoding::TextSource;
using Node = Source::Node;

struct CodingError {};

template <class R>
void decodeRecord(Node j, R& record);

void decodeValue(Node j, std::string& out) {
    if (Source::kind(j) != Kind::string) throw CodingError{};
    Source::text(j, out);
}

void decodeValue(Node j, bool& out) {
    if (Source::kind(j) != Kind::boolean) throw CodingError{};
    out = Source::boolean(j);
}

void decodeValue(Node j, std::int64_t& out) {
    // A number written as 640.0 is still the integer 640; 640.5 is not.
    switch (Source::kind(j)) {
    case Kind::integer: out = Source::integer(j); return;
    case Kind::unsignedInteger:
        if (decoding::integerFromUnsigned(Source::unsignedInteger(j), out)) throw CodingError{};
        return;
    case Kind::floating:
        if (decoding::integerFromDouble(Source::number(j), out)) throw CodingError{};
        return;
    default: throw CodingError{};
    }
}

void decodeValue(Node j, UUID& out) {
    if (Source::kind(j) != Kind::string) throw CodingError{};
    const auto id = UUID::parse(Source::textView(j));
    if (!id) throw CodingError{};
    out = *id;
}

void decodeValue(Node j, Date& out) {
    const Kind k = Source::kind(j);
    if (k != Kind::integer && k != Kind::unsignedInteger && k != Kind::floating) throw CodingError{};
    out.timeIntervalSinceReferenceDate = Source::number(j);
}

void decodeValue(Node j, ImageData& out) {
    if (Source::kind(j) != Kind::string) throw CodingError{};
    auto bytes = base64::decode(Source::textView(j));
    if (!bytes) throw CodingError{};
    out = ImageData(*bytes);
}

void decodeValue(Node j, ChatMessage::Role& out) {
    if (Source::kind(j) != Kind::string) throw CodingError{};
    const auto role = roleFromRawValue(Source::textView(j));
    if (!role) throw CodingError{};
    out = *role;
}

template <class T>
void decodeValue(Node j, std::vector<T>& out) {
    if (Source::kind(j) != Kind::array) throw CodingError{};
    out.clear();
    out.reserve(Source::size(j));
    Source::forEachElement(j, [&](Node element) { decodeRecord(element, out.emplace_back()); });
}

void decodeValue(Node j, ConversationMessages& out) { decodeValue(j, out.list()); }

// Encoding writes the file's text directly: compact, keys in sorted order, as a JSON
// document of the same values would be dumped.
class Writer {
public:
    std::string out;

    void string(std::string_view text) {
        if (!validUTF8(text)) {
            // Invalid UTF-8 is written with replacement characters rather than making every
            // later save fail; the library's replacement rule decides where they go.
            out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
            return;
        }
        appendJSONString(out, text);
    }
    void number(std::int64_t v) { out += std::to_string(v); }
    void number(double v) {
        // A JSON number cannot hold NaN or infinity; such a date makes the save fail.
        if (!std::isfinite(v)) throw CodingError{};
        out += json(v).dump();
    }
    void boolean(bool v) { out += v ? "true" : "false"; }

private:
    static bool validUTF8(std::string_view s) {
        std::size_t i = 0;
        const std::size_t n = s.size();
        while (i < n) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) { ++i; continue; }
            int len = 0;
            std::uint32_t cp = 0;
            if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
            else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
            else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
            else return false;
            if (i + std::size_t(len) > n) return false;
            for (int k = 1; k < len; ++k) {
                const auto d = static_cast<unsigned char>(s[i + std::size_t(k)]);
                if ((d & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (d & 0x3F);
            }
            if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            i += std::size_t(len);
        }
        return true;
    }
};

template <class R>
void encodeRecord(Writer& w, const R& record);

void encodeValue(Writer& w, const std::string& value) { w.string(value); }
void encodeValue(Writer& w, bool value) { w.boolean(value); }
void encodeValue(Writer& w, std::int64_t value) { w.number(value); }
void encodeValue(Writer& w, const UUID& value) { w.string(value.uuidString()); }
void encodeValue(Writer& w, const ImageData& value) { w.string(base64::encode(value.span())); }
void encodeValue(Writer& w, ChatMessage::Role value) { w.string(rawValue(value)); }
void encodeValue(Writer& w, const Date& value) { w.number(value.timeIntervalSinceReferenceDate); }

template <class T>
void encodeValue(Writer& w, const std::vector<T>& values) {
    w.out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) w.out.push_back(',');
        encodeRecord(w, values[i]);
    }
    w.out.push_back(']');
}

// A list still held in the file's form is built and written as any other, so the file
// reads back exactly as it would have had it been built at start.
void encodeValue(Writer& w, const ConversationMessages& messages) { encodeValue(w, messages.list()); }

// ---- Records ----

template <class R, class M>
void decodeField(const Source::Slot& slot, R& record, const FieldSpec<R, M>& entry) {
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (!Source::found(slot) || Source::kind(Source::node(slot)) == Kind::null) {
            record.*entry.member = std::nullopt;
        } else {
            decodeValue(Source::node(slot), (record.*entry.member).emplace());
        }
    } else {
        if (!Source::found(slot)) throw CodingError{};
        decodeValue(Source::node(slot), record.*entry.member);
    }
}

// Writes `"key":value` (after a comma unless first); an absent optional writes nothing.
template <class R, class M>
void encodeField(Writer& w, const R& record, const FieldSpec<R, M>& entry, bool& first) {
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (!(record.*entry.member)) return;
    }
    if (!first) w.out.push_back(',');
    first = false;
    w.out.push_back('"');
    w.out += entry.key;  // keys are plain identifiers
    w.out += "\":";
    if constexpr (std::is_same_v<M, std::optional<std::string>>) encodeValue(w, *(record.*entry.member));
    else encodeValue(w, record.*entry.member);
}

// The table as the decoder's key lookup wants it.
template <class R>
struct Table {
    static constexpr auto fields() { return Fields<R>::table; }
};

template <class R>
void decodeRecord(Node j, R& record) {
    if (Source::kind(j) != Kind::object) throw CodingError{};
    const auto slots = Source::slots<decoding::TableKeys<Table<R>>>(j);
    std::apply(
        [&](const auto&... fields) {
            std::size_t i = 0;
            (decodeField(slots[i++], record, fields), ...);
        },
        Fields<R>::table);
}

// The table's fields in the order of their keys, as the file has always listed them.
template <class R>
const std::vector<std::function<void(Writer&, const R&, bool&)>>& sortedWriters() {
    static const auto writers = [] {
        std::vector<std::pair<std::string, std::function<void(Writer&, const R&, bool&)>>> all;
        std::apply([&](const auto&... fields) {
            (all.emplace_back(fields.key, [field = fields](Writer& w, const R& r, bool& first) { encodeField(w, r, field, first); }), ...);
        }, Fields<R>::table);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::function<void(Writer&, const R&, bool&)>> out;
        for (auto& [key, write] : all) out.push_back(std::move(write));
        return out;
    }();
    return writers;
}

template <class R>
void encodeRecord(Writer& w, const R& record) {
    w.out.push_back('{');
    bool first = true;
    for (const auto& write : sortedWriters<R>()) write(w, record, first);
    w.out.push_back('}');
}

// ---- The file as this app writes it ----

// Read in one forward pass straight into the records, without the document the full
// reader builds: at start-up, the fresh memory of that document is most of what a load
// costs. A key it does not know (a later version's) is stepped over unread, as the full
// reader ignores it, so that no member, however large, is ever built. Whatever else it
// does not expect (a key that comes twice, a value of another kind, an escape it does not
// read, any error) is left to the full reader, which decides.
namespace od = simdjson::ondemand;

struct LeftToFullReader {};

template <class T>
T need(simdjson::simdjson_result<T>&& result) {
    T value{};
    if (std::move(result).get(value) != simdjson::SUCCESS) throw LeftToFullReader{};
    return value;
}

// `c` at `s` and the four hexadecimal digits after a "\u".
std::uint32_t hex4(const char* s) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = s[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) throw LeftToFullReader{};
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

void appendCodePoint(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Appends the escapes at `s` (a backslash) and returns what follows them.
const char* appendEscapes(const char* s, std::string& out) {
    while (*s == '\\') {
        const char e = s[1];
        s += 2;
        switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            std::uint32_t c = hex4(s);
            s += 4;
            if (c >= 0xDC00 && c <= 0xDFFF) throw LeftToFullReader{};
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (s[0] != '\\' || s[1] != 'u') throw LeftToFullReader{};
                const std::uint32_t low = hex4(s + 2);
                if (low < 0xDC00 || low > 0xDFFF) throw LeftToFullReader{};
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                s += 6;
            }
            appendCodePoint(out, c);
            break;
        }
        default: throw LeftToFullReader{};
        }
    }
    return s;
}

// The first quote or backslash from `s` on. Reads ahead in blocks: the parser has
// checked that the string closes before the end of what it parsed, and its padding
// follows that.
const char* quoteOrBackslash(const char* s) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (;; s += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        if (hits) return s + __builtin_ctz(static_cast<unsigned>(hits));
    }
#else
    while (*s != '"' && *s != '\\') ++s;
    return s;
#endif
}

// The text of a string value, read from the file's bytes (the parser has checked its
// UTF-8, its quotes and that no control character stands unescaped): a view of the
// bytes when it holds no escape, else the text unescaped into `scratch`.
std::string_view textOf(od::value v, std::string& scratch) {
    const char* s = need(v.get_raw_json_string()).raw();
    const char* stop = quoteOrBackslash(s);
    if (*stop == '"') return std::string_view(s, static_cast<std::size_t>(stop - s));
    scratch.clear();
    scratch.append(s, stop);
    while (*stop == '\\') {
        s = appendEscapes(stop, scratch);
        stop = quoteOrBackslash(s);
        scratch.append(s, stop);
    }
    return scratch;
}

// One scratch text for the thread's escaped strings; it keeps its room from one to the next.
std::string& escapedText() {
    thread_local std::string scratch;
    return scratch;
}

void readText(od::value v, std::string& out) { out.assign(textOf(v, escapedText())); }

void readPlain(od::value v, std::string& out) { readText(v, out); }
void readPlain(od::value v, bool& out) { out = need(v.get_bool()); }
void readPlain(od::value v, std::int64_t& out) { out = need(v.get_int64()); }
void readPlain(od::value v, Date& out) { out.timeIntervalSinceReferenceDate = need(v.get_double()); }

void readPlain(od::value v, UUID& out) {
    const auto id = UUID::parse(textOf(v, escapedText()));
    if (!id) throw LeftToFullReader{};
    out = *id;
}

void readPlain(od::value v, ImageData& out) {
    auto bytes = base64::decode(textOf(v, escapedText()));
    if (!bytes) throw LeftToFullReader{};
    out = ImageData(*bytes);
}

void readPlain(od::value v, ChatMessage::Role& out) {
    const auto role = roleFromRawValue(textOf(v, escapedText()));
    if (!role) throw LeftToFullReader{};
    out = *role;
}

void readPlain(od::value v, std::optional<std::string>& out) {
    if (need(v.is_null())) {
        out.reset();
        return;
    }
    readText(v, out.emplace());
}

template <class R>
void readPlainRecord(od::value v, R& record);

template <class T>
void readPlain(od::value v, std::vector<T>& out) {
    // Read into a list that keeps its room from one array to the next, then moved into
    // one of the right size: growing each conversation's messages step by step costs
    // more than reading them. (No record holds a list of its own type.)
    thread_local std::vector<T> scratch;
    scratch.clear();
    for (auto element : need(v.get_array())) readPlainRecord(need(std::move(element)), scratch.emplace_back());
    out.clear();
    out.reserve(scratch.size());
    std::move(scratch.begin(), scratch.end(), std::back_inserter(out));
    scratch.clear();
    // An unusually long list does not keep its room.
    if (scratch.capacity() > 4096) std::vector<T>().swap(scratch);
}

// A conversation's messages are read as they would be built, so that a file they spoil
// fails at start as it always has, but when the file's bytes stay in memory they are kept
// as the span of the file that holds them and built on first use: building every message
// of every conversation is most of what reading the file costs, and the first screen
// needs none of them. A list with an empty reply is built at once, since loading
// removes those.
class HeldMessages final : public ConversationMessages::Stored {
    static constexpr std::size_t keptParserBytes = 256 * 1024;

public:
    HeldMessages(std::shared_ptr<const platform::FileBytes> file, std::size_t offset, std::size_t length)
        : file_(std::move(file)), offset_(offset), length_(length) {}
    ConversationMessages::List build() const override;

private:
    std::shared_ptr<const platform::FileBytes> file_;
    std::size_t offset_, length_;  // the list's array in the file
};

// A file's bytes that messages may be held in, and how many of them they hold.
struct KeptFile {
    std::shared_ptr<const platform::FileBytes> bytes;
    std::atomic<std::size_t> heldBytes{0};
};

// Where the text being read lies in the file whose bytes stay in memory: the reader of
// each stretch names it for the messages it meets. Absent, every list is built at once.
struct HeldFile {
    KeptFile* file = nullptr;
    const char* text = nullptr;  // the text being read
    std::size_t offset = 0;      // where it starts in the file
};

HeldFile& heldFile() {
    thread_local HeldFile held;
    return held;
}

// Names the file for the text read while it lives.
class HoldingIn {
public:
    HoldingIn(KeptFile* file, const char* text, std::size_t offset) {
        heldFile() = {.file = file, .text = text, .offset = offset};
    }
    ~HoldingIn() { heldFile() = {}; }
    HoldingIn(const HoldingIn&) = delete;
    HoldingIn& operator=(const HoldingIn&) = delete;
};

void readPlain(od::value v, ConversationMessages& out) {
    const char* from = v.raw_json_token().data();
    thread_local std::vector<ChatMessage> checked;
    readPlain(v, checked);
    const HeldFile& held = heldFile();
    const bool emptyReply = std::any_of(checked.begin(), checked.end(), [](const ChatMessage& m) { return m.isEmptyReply(); });
    if (!held.file || checked.empty() || emptyReply) {
        out = std::exchange(checked, {});
        return;
    }
    // The array ends at the last bracket before the token that follows it.
    const char* to = need(v.current_location());
    while (to > from && to[-1] != ']') --to;
    const std::size_t offset = held.offset + static_cast<std::size_t>(from - held.text);
    const auto length = static_cast<std::size_t>(to - from);
    out = ConversationMessages(std::make_shared<const HeldMessages>(held.file->bytes, offset, length), checked.size());
    held.file->heldBytes.fetch_add(length, std::memory_order_relaxed);
    checked.clear();
}

// The value of a key this version does not know, stepped over without building it. Deep
// nesting in it is the full reader's, which holds the nesting of the whole text to its limit.
constexpr std::size_t unknownNesting = 64;

void skipUnknown(od::value v) {
    switch (need(v.type())) {
    case od::json_type::array:
        if (!nestingWithin(need(need(v.get_array()).raw_json()), unknownNesting)) throw LeftToFullReader{};
        break;
    case od::json_type::object:
        if (!nestingWithin(need(need(v.get_object()).raw_json()), unknownNesting)) throw LeftToFullReader{};
        break;
    default:
        break;  // a scalar: the parser steps over it
    }
}

template <class R>
void readPlainRecord(od::value v, R& record) {
    constexpr auto& table = Fields<R>::table;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(table)>>;
    std::uint32_t seen = 0;
    for (auto member : need(v.get_object())) {
        od::field field = need(std::move(member));
        bool known = false;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... entries) {
                ((!known && field.key() == entries.key
                      ? (known = true, readPlain(field.value(), record.*entries.member), true)
                      : (known ? false : (++index, false))),
                 ...);
            },
            table);
        if (!known) {
            skipUnknown(field.value());
            continue;
        }
        // A key that comes twice is the full reader's.
        if (seen >> index & 1u) throw LeftToFullReader{};
        seen |= 1u << index;
    }
    // Absent optional texts are left absent; any other absent key fails the full reader.
    std::size_t index = 0;
    std::apply(
        [&](const auto&... entries) {
            ((!(seen >> index & 1u) && !std::is_same_v<std::remove_cvref_t<decltype(record.*entries.member)>,
                                                         std::optional<std::string>>
                  ? throw LeftToFullReader{}
                  : void(), ++index), ...);
        },
        table);
    static_assert(count <= 32);
}

ConversationMessages::List HeldMessages::build() const {
    // Read again, in place, by the reader that checked them: the file's bytes follow the
    // list (and its spare bytes the file). One parser serves every list of the thread.
    thread_local od::parser parser;
    ConversationMessages::List messages;
    try {
        od::document document = need(parser.iterate(file_->data() + offset_, length_,
                                                    file_->size() + platform::FileBytes::spareBytes - offset_));
        readPlain(need(document.get_value()), messages);
    } catch (const LeftToFullReader&) {
        // The same bytes read the same way the second time.
        throw std::logic_error("held messages no longer read");
    }
    // A very long list does not keep the parser's room.
    if (parser.capacity() > keptParserBytes) parser = od::parser{};
    return messages;
}

// The whole text as one array, read in place (at least the parser's padding is readable
// past its end).
std::optional<std::vector<Conversation>> readAsWritten(const char* data, std::size_t size, KeptFile* held) {
    try {
        const HoldingIn holding(held, data, 0);
        od::parser parser;
        std::vector<Conversation> conversations;
        od::document document = need(parser.iterate(data, size, size + simdjson::SIMDJSON_PADDING));
        for (auto element : need(document.get_array())) readPlainRecord(need(std::move(element)), conversations.emplace_back());
        // Nothing may follow the array.
        if (!document.current_location().error()) throw LeftToFullReader{};
        return conversations;
    } catch (const LeftToFullReader&) {
        return std::nullopt;
    }
}

// ---- A large file, in pieces ----

// A large file's text is parsed a stretch of conversations at a time, each stretch
// copied into memory that serves the next stretch too and parsed as an array of its own:
// the parser's index of the whole text would be fresh memory of several times the
// file's size, which costs more than the parsing. The text is cut into pieces that up
// to four threads read at once, each taking the next piece nobody has taken; the
// pieces' conversations join in file order. Whatever does not fit (stretches that do
// not parse, pieces that do not join up) is left to the full reader.
constexpr std::size_t stretchBytes = 1024 * 1024;
// Below this the file is read whole and parsed in one go.
constexpr std::size_t piecesFrom = 2 * stretchBytes;
constexpr std::size_t npos = std::string_view::npos;

// Where a stretch may end: at the comma after a conversation, whose last key is
// "updatedAt" (the file's keys are sorted). The key is looked for from `lookBack` bytes
// before the first comma that may end the stretch, which covers every number this
// file's encoder writes. A comma found in the wrong place gives stretches that do not
// parse; a key missed gives pieces that do not join up.
constexpr std::string_view lastKey = ",\"updatedAt\":";
constexpr std::size_t lookBack = 64;

bool numberCharacter(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'; }

// The offset in `bytes` of the first comma at or after `from` that closes a
// conversation; npos when `bytes` shows none (it may come after them).
std::size_t conversationEnd(std::string_view bytes, std::size_t from) {
    std::size_t at = from > lookBack ? from - lookBack : 0;
    while (at < bytes.size()) {
        const auto* hit = static_cast<const char*>(::memmem(bytes.data() + at, bytes.size() - at, lastKey.data(), lastKey.size()));
        if (!hit) return npos;
        const std::size_t key = static_cast<std::size_t>(hit - bytes.data());
        std::size_t i = key + lastKey.size();
        while (i < bytes.size() && numberCharacter(bytes[i])) ++i;
        if (i + 1 >= bytes.size()) return npos;  // cut off: the bytes after may finish it
        if (bytes[i] == '}' && bytes[i + 1] == ',' && i + 1 >= from) return i + 1;
        at = key + 1;
    }
    return npos;
}

// The text read, in memory.
struct ByteSource {
    std::string_view text;
    // The file's bytes when `text` is them: messages are held in them.
    KeptFile* held = nullptr;

    std::size_t size() const { return text.size(); }
    void read(std::size_t offset, char* into, std::size_t count) const { std::memcpy(into, text.data() + offset, count); }
};

// One piece of the file: the stretches from the first comma closing a conversation at
// or after `from` (the file's opening bracket for the first piece) to the first at or
// after `to` (or the closing bracket at the file's end).
struct Piece {
    std::size_t from = 0, to = 0;
    // Where its first stretch opened and its last one closed; npos when no
    // conversation starts in the piece.
    std::size_t first = npos, last = npos;
    std::vector<Conversation> conversations;
};

// Reads pieces, one after another, with one buffer and one parser.
class PieceReader {
public:
    explicit PieceReader(const ByteSource& source) : source_(source) {}

    void read(Piece& piece) {
        const std::size_t size = source_.size();
        at_ = piece.from > lookBack ? piece.from - lookBack : 0;
        held_ = 0;
        // A conversation that opens after the piece's end is the next piece's: the search
        // for one stops there, so that a conversation longer than several pieces (a large
        // member) is held by the one reader whose piece it opens in.
        std::size_t start = piece.from == 0 ? 0 : endFrom(piece.from, at_, piece.to);
        if (start == npos || (piece.from != 0 && start >= piece.to)) return;
        piece.first = start;
        for (;;) {
            const std::size_t target = std::max(std::min(start + stretchBytes, piece.to), start + 1);
            std::size_t end = endFrom(target, start);
            const bool final = end == npos;
            if (final) {
                end = size - 1;
                while (at_ + held_ < size) readMore(start);
            }
            char* stretch = buffer_.data() + (start - at_);
            const std::size_t length = end - start + 1;
            // The commas around the stretch become its brackets; the file's own brackets
            // must be there.
            if (start == 0 ? stretch[0] != '[' : (stretch[0] = '[', false)) throw LeftToFullReader{};
            if (final ? stretch[length - 1] != ']' : (stretch[length - 1] = ']', false)) throw LeftToFullReader{};
            const std::size_t room = buffer_.size() - (start - at_);
            const HoldingIn holding(source_.held, stretch, start);
            od::document document = need(parser_.iterate(stretch, length, room));
            for (auto element : need(document.get_array()))
                readPlainRecord(need(std::move(element)), piece.conversations.emplace_back());
            // Nothing may follow the array.
            if (!document.current_location().error()) throw LeftToFullReader{};
            if (final || end >= piece.to) {
                piece.last = end;
                return;
            }
            // The next stretch opens at the comma that closed this one.
            start = end;
        }
    }

private:
    // The offset of the first comma at or after `from` that closes a conversation,
    // reading on as far as needed (keeping the bytes from `keep` on); npos when the
    // file ends first, or when none closes before `before`.
    std::size_t endFrom(std::size_t from, std::size_t keep, std::size_t before = npos) {
        for (;;) {
            const std::size_t in = from > at_ ? from - at_ : 0;  // the bytes before may have gone
            const std::size_t end = in < held_ ? conversationEnd(std::string_view(buffer_.data(), held_), in) : npos;
            if (end != npos) return at_ + end;
            if (at_ + held_ >= source_.size()) return npos;
            // Every comma before `before` with the byte after it is held, and none closed one.
            if (before != npos && at_ + held_ > before + 1) return npos;
            // While only looking, the bytes too far back to hold the key can go.
            if (before != npos && at_ + held_ > keep + lookBack + lastKey.size()) keep = at_ + held_ - lookBack - lastKey.size();
            readMore(keep);
        }
    }

    // Reads on past the bytes held: a stretch's worth and a little, or as much again as
    // is held; the bytes before `keep` are dropped first.
    void readMore(std::size_t keep) {
        if (keep > at_) {
            std::memmove(buffer_.data(), buffer_.data() + (keep - at_), held_ - (keep - at_));
            held_ -= keep - at_;
            at_ = keep;
        }
        const std::size_t want = std::min(source_.size() - (at_ + held_), std::max(stretchBytes + stretchBytes / 16, held_));
        if (buffer_.size() < held_ + want + simdjson::SIMDJSON_PADDING) {
            // Memory of its own, which is neither zero-filled first nor faulted in a page at a time.
            platform::HugePageMemory larger(std::max(held_ + want + simdjson::SIMDJSON_PADDING, 2 * buffer_.size()));
            if (held_) std::memcpy(larger.data(), buffer_.data(), held_);
            buffer_ = std::move(larger);
        }
        source_.read(at_ + held_, buffer_.data() + held_, want);
        held_ += want;
    }

    const ByteSource& source_;
    od::parser parser_;
    platform::HugePageMemory buffer_;
    std::size_t at_ = 0;    // the offset of buffer_[0] in the file
    std::size_t held_ = 0;  // how many bytes from there buffer_ holds
};

std::optional<std::vector<Conversation>> readInPieces(const ByteSource& source) {
    const std::size_t size = source.size();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::clamp<std::size_t>(size / stretchBytes, 1, std::min<std::size_t>(4, cores));
    // A few pieces a thread, so that a thread held up elsewhere holds up little.
    const std::size_t count = std::clamp<std::size_t>(size / (2 * stretchBytes), threads, 4 * threads);
    std::vector<Piece> pieces(count);
    for (std::size_t k = 0; k < count; ++k) {
        pieces[k].from = size / count * k;
        pieces[k].to = k + 1 == count ? size : size / count * (k + 1);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&]() noexcept {
        try {
            PieceReader reader(source);
            for (std::size_t k = next++; k < count && !failed; k = next++) reader.read(pieces[k]);
        } catch (...) {
            // Left to the full reader, which meets the same trouble (memory, say) itself.
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those running take the rest.
        }
        work();
    }
    if (failed) return std::nullopt;
    // Each piece opens where the one before closed, and the last closes at the end.
    std::size_t total = 0, expected = 0;
    for (const Piece& piece : pieces) {
        if (piece.first == npos) continue;
        if (piece.first != expected) return std::nullopt;
        expected = piece.last;
        total += piece.conversations.size();
    }
    if (expected != size - 1) return std::nullopt;
    std::vector<Conversation> conversations;
    conversations.reserve(total);
    for (Piece& piece : pieces) std::move(piece.conversations.begin(), piece.conversations.end(), std::back_inserter(conversations));
    return conversations;
}

// ---- Pruning ----

void removeEmptyReplies(Conversation& conversation) {
    // A list held in the file's form has none (reading builds those that do).
    if (conversation.messages.isHeld()) return;
    std::erase_if(conversation.messages.list(), [](const ChatMessage& m) { return m.isEmptyReply(); });
}

// ---- Files ----

// The folder may be a symlink (a synced or relocated data folder) as long as it
// belongs to this user; the file itself is never followed.
constexpr auto folderCheck = platform::FolderCheck::followSymlink;

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

}  // namespace

namespace {

// The full reader: the strict decoder's parse of the whole text, which decides whatever
// the fast readers leave to it. `data` has at least the parser's padding readable past
// its end.
std::optional<std::vector<Conversation>> readFully(const char* data, std::size_t size) {
    try {
        const decoding::ParsedText parsed(std::string_view(data, size), "Conversations", simdjson::SIMDJSON_PADDING);
        std::vector<Conversation> conversations;
        decodeValue(parsed.root(), conversations);
        return conversations;
    } catch (const CodingError&) {
        return std::nullopt;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::optional<std::vector<Conversation>> decodeFile(const char* data, std::size_t size, KeptFile* held = nullptr) {
    if (auto conversations = readAsWritten(data, size, held)) return conversations;
    return readFully(data, size);
}

}  // namespace

std::optional<std::vector<Conversation>> decodeConversations(std::string_view bytes) {
    if (bytes.size() >= piecesFrom)
        if (auto conversations = readInPieces(ByteSource{.text = bytes, .held = nullptr})) return conversations;
    const simdjson::padded_string copy(bytes);
    return decodeFile(copy.data(), copy.size());
}

std::optional<std::string> encodeConversations(const std::vector<Conversation>& conversations) {
    try {
        Writer w;
        w.out.reserve(64 * 1024);
        encodeValue(w, conversations);
        return std::move(w.out);
    } catch (const CodingError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::vector<Conversation> conversationsAfterLoading(std::vector<Conversation> decoded) {
    for (Conversation& conversation : decoded) removeEmptyReplies(conversation);
    std::erase_if(decoded, [](const Conversation& c) { return c.messages.empty(); });
    std::stable_sort(decoded.begin(), decoded.end(),
                     [](const Conversation& a, const Conversation& b) { return a.updatedAt > b.updatedAt; });
    return decoded;
}

std::vector<Conversation> conversationsForSaving(const std::vector<Conversation>& conversations) {
    std::vector<Conversation> kept;
    for (const Conversation& conversation : conversations) {
        if (conversation.messages.empty()) continue;
        Conversation copy = conversation;
        removeEmptyReplies(copy);
        if (!copy.messages.empty()) kept.push_back(std::move(copy));
    }
    return kept;
}

std::filesystem::path ConversationStore::defaultFileURL() {
    std::filesystem::path support = platform::applicationSupportDirectory();
    if (support.empty()) support = platform::temporaryDirectory();
    return support / "TalvoChat" / "conversations.json";
}

ConversationStore::ConversationStore() : ConversationStore(defaultFileURL()) {}

ConversationStore::ConversationStore(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {
    // A failure here shows up as a failed save later, which is silent.
    platform::ensurePrivateFolder(fileURL_.parent_path(), folderCheck);
}

std::vector<Conversation> ConversationStore::load() {
    struct stat st {};
    if (::lstat(fileURL_.c_str(), &st) != 0 && errno == ENOENT) {
        // Nothing there that a save could lose.
        unreadableFileOnDisk_ = false;
        return {};
    }
    std::optional<std::vector<Conversation>> decoded;
    if (auto bytes = platform::readPrivateFileBytes(fileURL_.parent_path(), fileURL_.filename().string(), folderCheck)) {
        if (bytes->empty()) {
            unreadableFileOnDisk_ = false;
            return {};
        }
        static_assert(platform::FileBytes::spareBytes >= simdjson::SIMDJSON_PADDING);
        // The bytes stay while any conversation's messages are held in them.
        KeptFile kept{.bytes = std::make_shared<const platform::FileBytes>(std::move(*bytes))};
        const platform::FileBytes& file = *kept.bytes;
        if (file.size() >= piecesFrom) decoded = readInPieces(ByteSource{.text = file.view(), .held = &kept});
        // A large file that did not read in pieces (a later version's key after the last
        // one this version writes hides where its conversations end, say) is read whole,
        // and what that leaves the full reader decides.
        if (!decoded) {
            kept.heldBytes = 0;
            decoded = decodeFile(file.data(), file.size(), &kept);
        }
        // Holding costs the whole file: where the messages are little of it (the rest a
        // later version's members, say), they are built now and the bytes go.
        if (decoded && kept.heldBytes < file.size() / 2)
            for (const Conversation& conversation : *decoded) (void)conversation.messages.list();
    }
    if (decoded) {
        unreadableFileOnDisk_ = false;
        return conversationsAfterLoading(std::move(*decoded));
    }
    // Moved aside now, so that the user hears of it at start and the next save writes a
    // fresh file; a folder that refuses the move keeps the file from being replaced.
    unreadableFileOnDisk_ = !setAside();
    return {};
}

bool ConversationStore::setAside() {
    const std::string base = fileURL_.string() + ".corrupt-" + utcStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replace an earlier set-aside file.
        if (::renameat2(AT_FDCWD, fileURL_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            setAsideFile_ = aside;
            return true;
        }
        if (errno == ENOENT) return true;  // gone meanwhile: nothing left to keep
        if (errno != EEXIST) {
            saveError_ = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    saveError_ = std::make_error_code(std::errc::file_exists);
    return false;
}

std::optional<std::filesystem::path> ConversationStore::takeSetAsideFile() { return std::exchange(setAsideFile_, std::nullopt); }

bool ConversationStore::save(const std::vector<Conversation>& conversations) {
    // Pruning copies the list; most saves have nothing to prune.
    const bool prune = std::any_of(conversations.begin(), conversations.end(), [](const Conversation& c) {
        return c.messages.empty() ||
               std::any_of(c.messages.begin(), c.messages.end(), [](const ChatMessage& m) { return m.isEmptyReply(); });
    });
    const auto bytes = encodeConversations(prune ? conversationsForSaving(conversations) : conversations);
    if (!bytes) {
        saveError_ = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (unreadableFileOnDisk_) {
        if (!setAside()) return false;
        unreadableFileOnDisk_ = false;
    }
    return platform::writePrivateFile(fileURL_.parent_path(), fileURL_.filename().string(), *bytes, folderCheck, &saveError_);
}

void ConversationStore::deleteFile() const {
    if (::unlink(fileURL_.c_str()) != 0) {
        const std::error_code error(errno, std::generic_category());
        throw std::filesystem::filesystem_error("cannot remove the conversation file", fileURL_, error);
    }
}

}  // namespace talvo
