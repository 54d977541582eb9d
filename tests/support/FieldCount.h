#pragma once

#include <cstddef>
#include <utility>

// The number of members of an aggregate, found by how many values brace
// initialisation takes: a struct that gains a member gains one here, so a
// test can hold it against a list of the members written by hand.
namespace FieldCount {

// Converts to any member's type.
struct AnyMember
{
    template <typename T>
    operator T &() const;
};

template <typename T, typename... A>
constexpr auto initialisable(int) -> decltype(T{std::declval<A>()...}, true)
{
    return true;
}

template <typename T, typename...>
constexpr bool initialisable(...)
{
    return false;
}

template <typename T, typename... A>
constexpr std::size_t of()
{
    if constexpr (initialisable<T, A..., AnyMember>(0))
        return of<T, A..., AnyMember>();
    else
        return sizeof...(A);
}

} // namespace FieldCount
