#pragma once
// The one-line-per-field tables that describe how a record is read.
// Each record lists its fields in `static constexpr auto fields()`:
//   field("avatarUrl", &AccountRecord::avatarUrl)
// A std::optional member is optional (absent when the key is missing or
// null); any other member is required. A wrong kind fails either way.
// The app's records declare fields() as a template (`template <class = void>`): its
// table, a tuple of every field, is then built only where a record is decoded, not in
// every file that names the record.
// The decoder that walks these tables is in text_decoder.h.
#include <string_view>
#include <tuple>

namespace talvo::recordfields {

// Strict field: key and member.
template <class R, class T>
struct Strict {
    std::string_view key;
    T R::*member;
};

// Lenient field of the two message records: a missing, null or unreadable value
// never fails the record. A required member then takes fallback(), and
// fallbackUsed (when given) records that it did; an optional member is absent.
template <class R, class T>
struct Lenient {
    std::string_view key;
    T R::*member;
    T (*fallback)() = nullptr;
    bool R::*fallbackUsed = nullptr;
};

// A member set once at decode time from make(), read from no key.
template <class R, class T>
struct Stamp {
    T R::*member;
    T (*make)();
};

template <class R, class T>
constexpr Strict<R, T> field(std::string_view key, T R::*member) {
    return {key, member};
}
template <class R, class T>
constexpr Lenient<R, T> lenient(std::string_view key, T R::*member, T (*fallback)() = nullptr,
                                bool R::*fallbackUsed = nullptr) {
    return {key, member, fallback, fallbackUsed};
}
template <class R, class T>
constexpr Stamp<R, T> stamp(T R::*member, T (*make)()) {
    return {member, make};
}

}  // namespace talvo::recordfields
