#pragma once
// The program's one collection: items only ever appended, kept in the order
// of insertion. A thin name over std::vector, so that walking, appending and
// removing an item cost what they cost in a vector (appending is O(1); no
// walk to the last node).

#include <utility>
#include <vector>

namespace text {

template <typename T>
using StringList = std::vector<T>;

template <typename T, typename U>
T& ListAppend(StringList<T>& list, U&& item)
{
    list.push_back(std::forward<U>(item));
    return list.back();
}

} // namespace text
