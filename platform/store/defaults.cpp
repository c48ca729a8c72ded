/*
 * Keeps typed settings in a map and mirrors them to a JSON file. Reads go through object() or
 * has(), which take the lock and load the file on first access; the typed getters then convert the
 * copy that object() returned, outside the lock. set() and remove() change the map and rewrite the
 * whole file while holding the same lock. encode() and decode() translate between a value and its
 * tagged JSON form and must stay in step. A store without a file skips both loading and saving.
 */
#include "platform/store/defaults.h"

#include "platform/store/folders.h"
#include "platform/store/private_files.h"

#include <QByteArray>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace talvo::platform {
namespace {

using json = nlohmann::json;

// Stored form: {"format": 1, "values": {key: {kind: value}}}. Every value names its
// kind, so an int never comes back as a double, 2.0 stays a double and bytes stay bytes.
constexpr int kFormat = 1;

std::atomic<Defaults*> testingStandard{nullptr};

std::string base64(const Defaults::Bytes& bytes) {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    const QByteArray text = raw.toBase64();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

std::optional<Defaults::Bytes> fromBase64(const std::string& text) {
    // Strict decoding: the default mode would skip illegal characters and hand back damaged bytes,
    // while this one makes the entry count as undecodable.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& raw = decoded.decoded;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(raw.constData());
    return Defaults::Bytes(begin, begin + raw.size());
}

json encode(const Defaults::Value& value) {
    struct Visitor {
        // A pair in double braces, with a string first, becomes an object with one member and not
        // an array. The integer 5 is thus kept as {"int": 5}, the form decode() expects.
        json operator()(const std::string& s) const { return {{"string", s}}; }
        json operator()(bool b) const { return {{"bool", b}}; }
        json operator()(std::int64_t i) const { return {{"int", i}}; }
        json operator()(double d) const {
            // JSON has no NaN or infinity; keep them as text.
            if (std::isnan(d)) return {{"double", "nan"}};
            if (std::isinf(d)) return {{"double", d > 0 ? "inf" : "-inf"}};
            return {{"double", d}};
        }
        json operator()(const Defaults::Bytes& b) const { return {{"data", base64(b)}}; }
    };
    return std::visit(Visitor{}, value);
}

std::optional<Defaults::Value> decode(const json& entry) {
    // Exactly one member is required, as its key alone decides the type.
    if (!entry.is_object() || entry.size() != 1) return std::nullopt;
    const auto first = entry.begin();
    const std::string& kind = first.key();
    const json& v = first.value();
    if (kind == "string" && v.is_string()) return Defaults::Value(v.get<std::string>());
    if (kind == "bool" && v.is_boolean()) return Defaults::Value(v.get<bool>());
    if (kind == "int" && v.is_number_integer()) {
        // The parser holds non-negative integers as unsigned. 9223372036854775807 still fits, but
        // 9223372036854775808 would turn negative in the conversion below, so it is refused.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return Defaults::Value(v.get<std::int64_t>());
    }
    if (kind == "double") {
        // Accepts integers too, so a 2 written by hand under "double" loads as 2.0.
        if (v.is_number()) return Defaults::Value(v.get<double>());
        if (v == "nan") return Defaults::Value(std::numeric_limits<double>::quiet_NaN());
        if (v == "inf") return Defaults::Value(std::numeric_limits<double>::infinity());
        if (v == "-inf") return Defaults::Value(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (kind == "data" && v.is_string()) {
        if (auto bytes = fromBase64(v.get<std::string>())) return Defaults::Value(std::move(*bytes));
    }
    return std::nullopt;
}

std::string lowered(std::string text) {
    // Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
    // through unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Gives a number only when the text apart from surrounding white space is one: " 42 " gives 42,
// while "42x" stops before the end and gives none. Empty text and values out of T's range give
// none as well. from_chars does not depend on the locale.
template <class T>
std::optional<T> parseWhole(std::string_view text) {
    text = trimmed(text);
    // from_chars takes a leading minus but no plus, so the plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    T out{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return out;
}

// Rounds towards zero, so -2.7 gives -2. Casting a NaN or an out-of-range double is undefined
// behaviour, hence 0 for NaN and clamping at both ends.
std::int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    // As a double this literal is 2^63, one more than the largest int64, so >= is needed to catch
    // that value too.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::string numberText(double d) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 1.5 gives "1.5" and 2.0 gives "2".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

// Without a file the store counts as loaded from the start, which keeps loadIfNeeded() from
// dereferencing the empty file_.
Defaults::Defaults(std::optional<std::filesystem::path> file) : loaded_(!file), file_(std::move(file)) {}
Defaults::~Defaults() = default;

Defaults& Defaults::standard() {
    if (Defaults* replaced = testingStandard.load()) return *replaced;
    // Not deleted, so settings can still be read and written while other statics are being
    // destroyed.
    static Defaults* const shared = new Defaults(configurationDirectory() / "defaults.json");
    return *shared;
}

void Defaults::setStandardForTesting(Defaults* defaults) { testingStandard.store(defaults); }

// The constructor is private, which std::make_unique cannot reach, hence the plain new.
std::unique_ptr<Defaults> Defaults::inMemory() { return std::unique_ptr<Defaults>(new Defaults(std::nullopt)); }

std::unique_ptr<Defaults> Defaults::fileBacked(std::filesystem::path file) {
    return std::unique_ptr<Defaults>(new Defaults(std::move(file)));
}

void Defaults::loadIfNeeded() const {
    if (loaded_) return;
    // Set ahead of the early returns below, so a missing or bad file is tried once and not on each
    // access.
    loaded_ = true;
    // An unreadable or corrupt file starts the store empty; the file is left as it
    // is until the first write replaces it.
    const auto text = readPrivateFile(file_->parent_path(), file_->filename().string(), FolderCheck::followSymlink);
    if (!text) return;
    // The false turns exceptions off: broken text gives a discarded value, which then fails
    // is_object().
    const json root = json::parse(*text, nullptr, false);
    if (!root.is_object() || root.value("format", 0) != kFormat) return;
    const auto found = root.find("values");
    if (found == root.end() || !found->is_object()) return;
    for (const auto& [key, entry] : found->items()) {
        // An entry that decode() refuses is skipped on its own and the others still load. As
        // save() writes only values_, the next write drops it from the file.
        if (auto value = decode(entry)) values_.emplace(key, std::move(*value));
    }
}

void Defaults::save() const {
    if (!file_) return;
    json values = json::object();
    for (const auto& [key, value] : values_) values[key] = encode(value);
    const json root = {{"format", kFormat}, {"values", std::move(values)}};
    // A failed save keeps the value in memory; the next write tries again.
    writePrivateFile(file_->parent_path(), file_->filename().string(), root.dump(1, '\t'), FolderCheck::followSymlink);
}

// Returns a copy made under the lock. The mutex is not recursive, so the getters built on this
// must not hold it when they call.
std::optional<Defaults::Value> Defaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Defaults::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return values_.count(key) != 0;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    if (const auto* b = std::get_if<bool>(&*value)) return std::string(*b ? "1" : "0");
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&*value)) return numberText(*d);
    return std::nullopt;
}

bool Defaults::boolean(const std::string& key) const { return convertibleBool(key).value_or(false); }

std::optional<bool> Defaults::convertibleBool(const std::string& key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&*value)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    // NaN differs from 0.0 and so counts as true.
    if (const auto* d = std::get_if<double>(&*value)) return *d != 0.0;
    if (const auto* s = std::get_if<std::string>(&*value)) {
        // Letter case is ignored but white space is not: "YES" gives true, " yes" gives none. The
        // text "2" gives none too, although the integer 2 gives true.
        const std::string text = lowered(*s);
        if (text == "true" || text == "yes" || text == "1") return true;
        if (text == "false" || text == "no" || text == "0") return false;
    }
    return std::nullopt;
}

std::int64_t Defaults::integer(const std::string& key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i;
    if (const auto* d = std::get_if<double>(&*value)) return truncated(*d);
    if (const auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&*value)) {
        // Tried as an integer first to keep all digits: "9007199254740993" would come back from a
        // double as 9007199254740992. Texts such as "3.9" or "1e3" fail here and give 3 and 1000
        // through the next line, which also clamps integers too large for int64.
        if (auto i = parseWhole<std::int64_t>(*s)) return *i;
        if (auto d = parseWhole<double>(*s)) return truncated(*d);
    }
    return 0;
}

double Defaults::number(const std::string& key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (const auto* d = std::get_if<double>(&*value)) return *d;
    // Integers beyond 2^53 may be rounded, as a double cannot hold them all.
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&*value)) return parseWhole<double>(*s).value_or(0);
    return 0;
}

std::optional<Defaults::Bytes> Defaults::data(const std::string& key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* bytes = std::get_if<Bytes>(&*value)) return std::move(*bytes);
    return std::nullopt;
}

std::optional<std::string> Defaults::storedText(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    // The value is this call's own copy, so moving the text out leaves the store untouched.
    if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
    return std::nullopt;
}

std::optional<bool> Defaults::storedBool(const std::string& key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag;
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        // Other numbers fall through to none: a stored 2 is refused here, while convertibleBool()
        // takes it as true.
        if (*number == 0 || *number == 1) return *number == 1;
    }
    if (const double* number = std::get_if<double>(&*value)) {
        if (*number == 0.0 || *number == 1.0) return *number == 1.0;
    }
    return std::nullopt;
}

void Defaults::set(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    // Loading must come before the change. Otherwise save() would replace the file with this one
    // key and lose the entries not yet read.
    loadIfNeeded();
    values_.insert_or_assign(key, std::move(value));
    save();
}

void Defaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    values_.erase(key);
    // Saves even when the key was absent, which also gives an earlier failed save another try.
    save();
}

}  // namespace talvo::platform
