// A map from int keys to values that lists its entries in the order the readers' reports
// depend on: a hash table of a fixed number of buckets, bucket (key as unsigned >> 4) modulo
// the table size, each new key put at the head of its bucket's chain, and the entries listed
// bucket by bucket, each chain from its head. With the default 17 buckets every key from 0 to
// 15 shares the first bucket, so those keys list newest first.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace taxtally {

template <typename Value>
class IntKeyMap {
 public:
  explicit IntKeyMap(unsigned hash_table_size = 17)
      : buckets_(hash_table_size == 0 ? 1 : hash_table_size) {}

  // Copies the value for `key` into *value; false when the key is absent.
  bool Lookup(int key, Value* value) const {
    const Value* found = Find(key);
    if (found == nullptr) return false;
    *value = *found;
    return true;
  }

  // Replaces the value of a present key in place, or adds the key at the head of its chain.
  void SetAt(int key, const Value& value) {
    if (Value* found = Find(key)) {
      *found = value;
      return;
    }
    Bucket(key).push_back({key, value});  // a chain's head is the back of its vector
    ++count_;
  }

  void RemoveAll() {
    for (auto& chain : buckets_) chain.clear();
    count_ = 0;
  }

  std::size_t GetCount() const { return count_; }

  // Calls visit(key, value) for every entry in the listing order described above.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const auto& chain : buckets_) {
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) visit(it->first, it->second);
    }
  }

 private:
  using Chain = std::vector<std::pair<int, Value>>;

  Chain& Bucket(int key) { return buckets_[(static_cast<unsigned>(key) >> 4) % buckets_.size()]; }
  const Chain& Bucket(int key) const {
    return buckets_[(static_cast<unsigned>(key) >> 4) % buckets_.size()];
  }
  Value* Find(int key) {
    for (auto& entry : Bucket(key)) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  const Value* Find(int key) const { return const_cast<IntKeyMap*>(this)->Find(key); }

  std::vector<Chain> buckets_;
  std::size_t count_ = 0;
};

}  // namespace taxtally
