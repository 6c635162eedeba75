// Collection templates: CArray and CMap. An index outside an array throws
// CInvalidArgException.
#pragma once

#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "afx/afx.h"

// Wraps standard containers behind signed, MFC-style interfaces: an array over a vector, and a map
// that keeps its entries in a linked list with two hash indexes beside it. Array element access
// passes through one bounds check, while the growing and inserting calls reject negative arguments
// and extend the storage themselves. In the map, one index finds a list node by key and the other
// by address, so a POSITION can be validated before use. Each insertion or removal must update the
// list and both indexes together.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(data_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return data_.empty(); }
  // Gives -1 for an empty array, so a loop running from 0 up to this bound does nothing.
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // nGrowBy is a hint for the original allocator; storage grows as it needs here.
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
    if (nNewSize < 0) AfxThrowInvalidArgException();
    data_.resize(static_cast<size_t>(nNewSize));
  }
  void FreeExtra() { data_.shrink_to_fit(); }
  void RemoveAll() { data_.clear(); }

  const TYPE& GetAt(INT_PTR nIndex) const { return data_[checked(nIndex)]; }
  TYPE& GetAt(INT_PTR nIndex) { return data_[checked(nIndex)]; }
  void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { data_[checked(nIndex)] = newElement; }
  TYPE& ElementAt(INT_PTR nIndex) { return data_[checked(nIndex)]; }
  const TYPE& ElementAt(INT_PTR nIndex) const { return data_[checked(nIndex)]; }
  const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](INT_PTR nIndex) { return GetAt(nIndex); }
  TYPE* GetData() { return data_.data(); }
  const TYPE* GetData() const { return data_.data(); }

  void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
    if (nIndex < 0) AfxThrowInvalidArgException();
    // With 2 elements and nIndex 5, the size becomes 6; elements 2 to 4 are value-initialized.
    if (nIndex >= GetSize()) data_.resize(static_cast<size_t>(nIndex) + 1);
    data_[static_cast<size_t>(nIndex)] = newElement;
  }
  INT_PTR Add(ARG_TYPE newElement) {
    data_.push_back(newElement);
    return GetSize() - 1;
  }
  INT_PTR Append(const CArray& src) {
    INT_PTR first = GetSize();
    // A vector cannot insert a range of its own elements, since growing invalidates the source
    // iterators, so self-append works from a copy.
    if (&src == this) {
      std::vector<TYPE> copy = src.data_;
      data_.insert(data_.end(), copy.begin(), copy.end());
    } else {
      data_.insert(data_.end(), src.data_.begin(), src.data_.end());
    }
    return first;
  }
  void Copy(const CArray& src) {
    if (&src != this) data_ = src.data_;
  }
  // An index beyond the end grows the array up to it first.
  void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount < 0) AfxThrowInvalidArgException();
    TYPE value = newElement;  // may be an element of this array
    if (nIndex > GetSize()) data_.resize(static_cast<size_t>(nIndex));
    data_.insert(data_.begin() + nIndex, static_cast<size_t>(nCount), value);
  }
  void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
    if (!pNewArray || nStartIndex < 0) AfxThrowInvalidArgException();
    // Copied first so that an array can be inserted into itself.
    std::vector<TYPE> copy = pNewArray->data_;
    if (nStartIndex > GetSize()) data_.resize(static_cast<size_t>(nStartIndex));
    data_.insert(data_.begin() + nStartIndex, copy.begin(), copy.end());
  }
  void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
    // The end may equal the size: with 5 elements, index 3 and count 2 pass, but count 3 throws.
    if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetSize()) AfxThrowInvalidArgException();
    data_.erase(data_.begin() + nIndex, data_.begin() + nIndex + nCount);
  }

 private:
  // Tests the signed value before the cast, because -1 would turn into a huge size_t.
  size_t checked(INT_PTR nIndex) const {
    if (nIndex < 0 || nIndex >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<size_t>(nIndex);
  }
  std::vector<TYPE> data_;
};

// Keys hash with std::hash (CString has one). Iteration with POSITION follows
// insertion order; removing the entry a POSITION names ends that POSITION.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
  struct Node {
    KEY key;
    VALUE value;
  };

 public:
  CMap() = default;

  INT_PTR GetCount() const { return static_cast<INT_PTR>(nodes_.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return nodes_.empty(); }
  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) { index_.reserve(hashSize); }

  // On a miss rValue is left untouched, so callers must test the result.
  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    auto it = index_.find(key);
    if (it == index_.end()) return FALSE;
    rValue = it->second->value;
    return TRUE;
  }
  // A missing key is inserted with a value-initialized VALUE, so even reading through this
  // operator can grow the map. The reference stays good until that entry is removed, because list
  // nodes don't move.
  VALUE& operator[](ARG_KEY key) {
    auto it = index_.find(key);
    if (it != index_.end()) return it->second->value;
    nodes_.push_back(Node{KEY(key), VALUE()});
    auto node = std::prev(nodes_.end());
    index_.emplace(node->key, node);
    positions_.emplace(&*node, node);
    return nodes_.back().value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  BOOL RemoveKey(ARG_KEY key) {
    auto it = index_.find(key);
    if (it == index_.end()) return FALSE;
    auto node = it->second;
    index_.erase(it);
    // Must come before the node is erased, since the address used as the key is taken from the
    // live node.
    positions_.erase(&*node);
    nodes_.erase(node);
    return TRUE;
  }
  void RemoveAll() {
    index_.clear();
    positions_.clear();
    nodes_.clear();
  }

  POSITION GetStartPosition() const { return nodes_.empty() ? nullptr : to_position(nodes_.begin()); }
  // Steps rNextPosition forward before returning, so the caller may remove the entry just received
  // and continue. It becomes null after the last entry.
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
    if (!rNextPosition) AfxThrowInvalidArgException();
    auto it = from_position(rNextPosition);
    rKey = it->key;
    rValue = it->value;
    ++it;
    rNextPosition = it == nodes_.end() ? nullptr : to_position(it);
  }

 private:
  using Iter = typename std::list<Node>::const_iterator;
  // A POSITION is the address of a node, checked against the live ones.
  static POSITION to_position(Iter it) { return reinterpret_cast<POSITION>(const_cast<Node*>(&*it)); }
  Iter from_position(POSITION pos) const {
    // Looks the address up without dereferencing it, so a pointer to a removed node can be tested.
    auto it = positions_.find(reinterpret_cast<const Node*>(pos));
    if (it == positions_.end()) AfxThrowInvalidArgException();
    return it->second;
  }

  // Owns the entries; the iterators in both indexes stay valid while other entries come and go.
  std::list<Node> nodes_;
  std::unordered_map<KEY, typename std::list<Node>::iterator> index_;
  std::unordered_map<const Node*, typename std::list<Node>::iterator> positions_;
};
