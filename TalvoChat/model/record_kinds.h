#pragma once
// What kind of member a field table names: an optional, a list, a map of texts or a
// nested record. The decoders and whatever writes records back share these.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace talvo::decoding {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <class T>
concept Record = requires { T::fields(); };

}  // namespace talvo::decoding
