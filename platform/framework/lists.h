// lists - the framework's pointer lists.
//
// TObjectList owns its items: DeleteItem and Clear free them, and so does the
// destructor. GetItem and every other indexed access check the index and throw
// EListError, which the workers catch like any malformed data, so a bad index
// from a hand-edited document never reads freed or foreign memory. PutItem is
// the one operation that replaces a pointer without freeing the old one; the
// caller that uses it has taken the old item over.
//
// TIntList is the plain integer list that holds the cutting order.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/framework/exceptions.h"

template <class T>
class TObjectList {
 public:
  TObjectList() = default;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  virtual ~TObjectList() { Clear(); }

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  bool Empty() const noexcept { return items_.empty(); }

  T* GetItem(int index) const { return items_[Check(index)]; }
  T* operator[](int index) const { return GetItem(index); }
  T* First() const { return GetItem(0); }
  T* Last() const { return GetItem(Count() - 1); }

  // Replaces the pointer; the old item is not freed.
  void PutItem(int index, T* item) { items_[Check(index)] = item; }

  // Takes ownership; returns the new item's index.
  int Add(T* item) {
    std::unique_ptr<T> guard(item);
    items_.push_back(item);
    guard.release();
    return Count() - 1;
  }
  int Add(std::unique_ptr<T> item) { return Add(item.release()); }

  // index == Count() appends.
  void Insert(int index, std::unique_ptr<T> item) {
    if (index < 0 || index > Count()) ThrowListIndexError(index);
    items_.insert(items_.begin() + index, item.get());
    item.release();
  }

  // Frees the item and removes its slot.
  void DeleteItem(int index) {
    T* item = items_[Check(index)];
    items_.erase(items_.begin() + index);
    delete item;
  }

  // Removes the slot and hands the item to the caller.
  std::unique_ptr<T> Extract(int index) {
    T* item = items_[Check(index)];
    items_.erase(items_.begin() + index);
    return std::unique_ptr<T>(item);
  }

  void Exchange(int a, int b) { std::swap(items_[Check(a)], items_[Check(b)]); }

  void Move(int from, int to) {
    T* item = items_[Check(from)];
    Check(to);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, item);
  }

  int IndexOf(const T* item) const noexcept {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }

  // Frees every item and empties the list.
  void Clear() noexcept {
    std::vector<T*> old;
    old.swap(items_);
    for (T* item : old) delete item;
  }

  void Reserve(int n) { if (n > 0) items_.reserve(static_cast<std::size_t>(n)); }

  // Iteration over the item pointers, in order.
  typename std::vector<T*>::const_iterator begin() const noexcept { return items_.begin(); }
  typename std::vector<T*>::const_iterator end() const noexcept { return items_.end(); }

 protected:
  std::size_t Check(int index) const {
    if (index < 0 || index >= Count()) ThrowListIndexError(index);
    return static_cast<std::size_t>(index);
  }

 private:
  std::vector<T*> items_;
};

class TIntList {
 public:
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  bool Empty() const noexcept { return items_.empty(); }

  int GetItem(int index) const { return items_[Check(index)]; }
  int operator[](int index) const { return GetItem(index); }
  void PutItem(int index, int value) { items_[Check(index)] = value; }

  int Add(int value) {
    items_.push_back(value);
    return Count() - 1;
  }
  // index == Count() appends.
  void Insert(int index, int value) {
    if (index < 0 || index > Count()) ThrowListIndexError(index);
    items_.insert(items_.begin() + index, value);
  }
  void Delete(int index) { items_.erase(items_.begin() + static_cast<long>(Check(index))); }
  void Exchange(int a, int b) { std::swap(items_[Check(a)], items_[Check(b)]); }
  void Move(int from, int to) {
    int value = items_[Check(from)];
    Check(to);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, value);
  }
  int IndexOf(int value) const noexcept {
    auto it = std::find(items_.begin(), items_.end(), value);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }
  void Clear() noexcept { items_.clear(); }

  std::vector<int>::const_iterator begin() const noexcept { return items_.begin(); }
  std::vector<int>::const_iterator end() const noexcept { return items_.end(); }
  const std::vector<int>& Values() const noexcept { return items_; }

 private:
  std::size_t Check(int index) const {
    if (index < 0 || index >= Count()) ThrowListIndexError(index);
    return static_cast<std::size_t>(index);
  }

  std::vector<int> items_;
};
