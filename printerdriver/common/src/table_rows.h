// Constant tables that end at a row whose name is empty; rows outside the
// table read as absent.
#pragma once

#include <iterator>
#include <span>
#include <type_traits>

#include "cpd/text_copy.h"

namespace cpd::detail {

template <class Row>
struct RowTable {
  std::span<const Row> rows;

  constexpr int Count() const {
    int n = 0;
    while (static_cast<size_t>(n) < rows.size() && rows[n].name[0] != 0) ++n;
    return n;
  }
  const Row* At(int row) const { return row >= 0 && row < Count() ? &rows[row] : nullptr; }
  // The name of a row (empty past the end), at most maxChars characters.
  void Name(int row, size_t maxChars, std::span<WCHAR> out) const {
    const Row* r = At(row);
    CopyBoundedText(r ? BoundedText(r->name, std::size(r->name)) : std::u16string_view{}, maxChars, out);
  }
  // The first row whose key matches, or -1.
  template <class Key>
  int Find(Key Row::*key, std::type_identity_t<Key> value) const {
    for (int i = 0; i < Count(); ++i)
      if (rows[i].*key == value) return i;
    return -1;
  }
  // A field of a row, or 0 past the end.
  template <class Key>
  Key Get(int row, Key Row::*key) const {
    const Row* r = At(row);
    return r ? r->*key : Key{};
  }
};

template <class Row, size_t N>
RowTable(const Row (&)[N]) -> RowTable<Row>;

}  // namespace cpd::detail
