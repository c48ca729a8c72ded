#include "TalvoChat/chat/conversation_store.h"

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/model/decoder.h"
#include "TalvoChat/model/json_value.h"
#include "platform/store/folders.h"
#include "platform/store/private_files.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include <system_error>
#include <tuple>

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
// costs. Whatever it does not expect (a key it does not know or that comes twice, a
// value of another kind, an escape it does not read, any error) is left to the full
// reader, which decides; the result is always the full reader's.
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
        // A key of a later version, or one that comes twice, is the full reader's.
        if (!known || (seen >> index & 1u)) throw LeftToFullReader{};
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

// A large file is parsed a stretch of conversations at a time, each stretch read as an
// array of its own: the parser's index of a whole large file is fresh memory of several
// times the file's size, which costs more than the parsing; a stretch's index is used
// again by the next one.
constexpr std::size_t stretchBytes = 1024 * 1024;

bool numberCharacter(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'; }

// Where the stretch from `start` ends (one past its last byte): at the first comma
// after `stretchBytes` that follows a conversation, whose last key is "updatedAt" (the
// file's keys are sorted), else at the file's end. A comma found in the wrong place
// leaves stretches that do not parse, which the full reader then decides.
std::size_t stretchEnd(const char* data, std::size_t size, std::size_t start) {
    static constexpr std::string_view lastKey = ",\"updatedAt\":";
    std::size_t from = start + stretchBytes;
    while (from < size) {
        const auto* hit = static_cast<const char*>(::memmem(data + from, size - from, lastKey.data(), lastKey.size()));
        if (!hit) break;
        std::size_t i = static_cast<std::size_t>(hit - data) + lastKey.size();
        while (i < size && numberCharacter(data[i])) ++i;
        if (i + 1 < size && data[i] == '}' && data[i + 1] == ',') return i + 2;
        from = static_cast<std::size_t>(hit - data) + 1;
    }
    return size;
}

// Makes the commas around a stretch its brackets while it is parsed.
class StretchBrackets {
public:
    StretchBrackets(char* open, char* close) : open_(open), close_(close), was_{*open, *close} {
        *open_ = '[';
        *close_ = ']';
    }
    ~StretchBrackets() {
        *open_ = was_[0];
        *close_ = was_[1];
    }
    StretchBrackets(const StretchBrackets&) = delete;
    StretchBrackets& operator=(const StretchBrackets&) = delete;

private:
    char* open_;
    char* close_;
    char was_[2];
};

// `data` is changed while it is read and restored before this returns; at least the
// parser's padding is readable past its end.
std::optional<std::vector<Conversation>> readAsWritten(char* data, std::size_t size) {
    try {
        od::parser parser;
        std::vector<Conversation> conversations;
        // Stretches only where the array is the whole text, as written.
        const bool inStretches = size >= 2 && data[0] == '[' && data[size - 1] == ']';
        std::size_t start = 0;
        do {
            const std::size_t end = inStretches ? stretchEnd(data, size, start) : size;
            std::optional<StretchBrackets> brackets;
            if (inStretches && (start != 0 || end != size)) brackets.emplace(data + start, data + end - 1);
            od::document document =
                need(parser.iterate(data + start, end - start, end - start + simdjson::SIMDJSON_PADDING));
            for (auto element : need(document.get_array()))
                readPlainRecord(need(std::move(element)), conversations.emplace_back());
            // Nothing may follow the array.
            if (!document.current_location().error()) throw LeftToFullReader{};
            // The next stretch opens at the comma that closed this one.
            start = end == size ? size : end - 1;
        } while (start < size);
        return conversations;
    } catch (const LeftToFullReader&) {
        return std::nullopt;
    }
}

// ---- Pruning ----

void removeEmptyReplies(Conversation& conversation) {
    std::erase_if(conversation.messages, [](const ChatMessage& m) { return m.isEmptyReply(); });
}

// ---- Files ----

// The folder may be a symlink (a synced or relocated data folder) as long as it
// belongs to this user; the file itself is never followed.
constexpr auto folderCheck = platform::FolderCheck::followSymlink;

enum class ReadOutcome { missing, empty, read, failed };

ReadOutcome readConversationFile(const std::filesystem::path& path, platform::FileBytes& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return ReadOutcome::missing;
    auto bytes = platform::readPrivateFileBytes(path.parent_path(), path.filename().string(), folderCheck);
    if (!bytes) return ReadOutcome::failed;
    out = std::move(*bytes);
    return out.empty() ? ReadOutcome::empty : ReadOutcome::read;
}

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

// `data` has at least the parser's padding readable past its end; the fast reader
// changes it while it reads and restores it.
std::optional<std::vector<Conversation>> decodeFile(char* data, std::size_t size) {
    if (auto conversations = readAsWritten(data, size)) return conversations;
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

}  // namespace

std::optional<std::vector<Conversation>> decodeConversations(std::string_view bytes) {
    simdjson::padded_string copy(bytes);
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
    platform::FileBytes bytes;
    switch (readConversationFile(fileURL_, bytes)) {
    case ReadOutcome::missing:
    case ReadOutcome::empty:
        // Nothing there that a save could lose.
        unreadableFileOnDisk_ = false;
        return {};
    case ReadOutcome::failed:
        unreadableFileOnDisk_ = true;
        return {};
    case ReadOutcome::read:
        break;
    }
    static_assert(platform::FileBytes::spareBytes >= simdjson::SIMDJSON_PADDING);
    auto decoded = decodeFile(bytes.data(), bytes.size());
    unreadableFileOnDisk_ = !decoded;
    if (!decoded) return {};
    return conversationsAfterLoading(std::move(*decoded));
}

bool ConversationStore::setAsideBeforeSave() const {
    const std::string base = fileURL_.string() + ".corrupt-" + utcStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replace an earlier set-aside file.
        if (::renameat2(AT_FDCWD, fileURL_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == ENOENT) return true;  // gone meanwhile: nothing left to keep
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ConversationStore::save(const std::vector<Conversation>& conversations) {
    // Pruning copies the list; most saves have nothing to prune.
    const bool prune = std::any_of(conversations.begin(), conversations.end(), [](const Conversation& c) {
        return c.messages.empty() ||
               std::any_of(c.messages.begin(), c.messages.end(), [](const ChatMessage& m) { return m.isEmptyReply(); });
    });
    const auto bytes = encodeConversations(prune ? conversationsForSaving(conversations) : conversations);
    if (!bytes) return false;
    if (unreadableFileOnDisk_) {
        if (!setAsideBeforeSave()) return false;
        unreadableFileOnDisk_ = false;
    }
    return platform::writePrivateFile(fileURL_.parent_path(), fileURL_.filename().string(), *bytes, folderCheck);
}

void ConversationStore::deleteFile() const {
    if (::unlink(fileURL_.c_str()) != 0) {
        const std::error_code error(errno, std::generic_category());
        throw std::filesystem::filesystem_error("cannot remove the conversation file", fileURL_, error);
    }
}

}  // namespace talvo
