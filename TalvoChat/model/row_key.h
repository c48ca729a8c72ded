#pragma once
// Stable keys for list rows. A record's identity may be shared by several
// rows (absent ids, shift ids made of their fields, repeated handles) or may
// not survive a reload (messages whose id was made up at decode time), so
// rows are keyed by (identity, occurrence): the identity, or none, and how
// many earlier rows of the same list had that same identity.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace talvo {

struct RowKey {
    std::optional<std::string> identity;
    std::size_t occurrence = 0;

    friend bool operator==(const RowKey&, const RowKey&) = default;
    friend auto operator<=>(const RowKey&, const RowKey&) = default;
    // One text per key, distinct for distinct keys: "=<identity>#<n>", or
    // "-#<n>" for rows without identity.
    std::string text() const {
        return (identity ? "=" + *identity : std::string("-")) + "#" + std::to_string(occurrence);
    }
};

// The identity a row is keyed by: the record's rowIdentity() where it has
// one, else its `id` field (text, optional text or integer).
template <class R>
std::optional<std::string> rowIdentity(const R& row) {
    if constexpr (requires { row.rowIdentity(); }) {
        return row.rowIdentity();
    } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row.id)>, std::int64_t>) {
        return std::to_string(row.id);
    } else {
        return row.id;
    }
}

template <class R>
std::vector<RowKey> rowKeys(const std::vector<R>& rows) {
    std::vector<RowKey> keys;
    keys.reserve(rows.size());
    std::map<std::optional<std::string>, std::size_t> seen;
    for (const auto& row : rows) {
        auto identity = rowIdentity(row);
        const std::size_t n = seen[identity]++;
        keys.push_back({std::move(identity), n});
    }
    return keys;
}

}  // namespace talvo
