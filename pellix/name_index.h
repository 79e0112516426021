// A counted set of names compared with A-Z folded onto a-z, for the step-name uniqueness test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellix {

// Each name is kept folded with the number of times it was added.  The names sit in a trie over
// their hash: a node takes four bits of the hash and holds sixteen slots, a slot holds either a
// node or a short run of names, and a run that outgrows kRun moves one level down.  Every block
// the set allocates is a few hundred bytes at most, so growing it never asks the allocator for
// one large block (glibc's malloc merges all small free blocks of the heap before it serves a
// large request, a walk over memory the set never touches).  Lookups fold and hash the name as
// they go and allocate nothing.
class FoldedNameCount {
 public:
  FoldedNameCount();
  ~FoldedNameCount();
  FoldedNameCount(const FoldedNameCount&) = delete;
  FoldedNameCount& operator=(const FoldedNameCount&) = delete;

  // Counts one more occurrence of `name`; std::bad_alloc leaves the set as it was.
  void Add(std::u16string_view name);
  // Counts one occurrence less; false when `name` is not in the set.
  bool Remove(std::u16string_view name);
  bool Contains(std::u16string_view name) const;
  // Distinct names in the set.
  size_t Size() const { return size_; }
  void Clear() noexcept;

 private:
  static constexpr int kFanOut = 16;
  static constexpr int kBitsPerLevel = 4;
  static constexpr size_t kRun = 8;

  struct Name {
    uint64_t hash;
    size_t count;
    std::u16string folded;
  };
  struct Node;
  struct Slot {
    std::unique_ptr<Node> child;  // set: the names of this slot lie below
    std::vector<Name> run;
  };
  struct Node {
    Slot slots[kFanOut];
  };

  static uint64_t Hash(std::u16string_view name);
  // The slot whose run holds the names of `hash`, and the shift of the hash bits that chose it.
  Slot* RunOf(uint64_t hash, int* shift) const;
  // Moves the run of `slot`, chosen at `shift`, into a new node below it.
  static void Split(Slot& slot, int shift);

  std::unique_ptr<Node> root_;
  size_t size_ = 0;
};

}  // namespace pellix
