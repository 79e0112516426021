#include "name_index.h"

#include "text.h"

#include <utility>

namespace pellix {

FoldedNameCount::FoldedNameCount() = default;
FoldedNameCount::~FoldedNameCount() = default;

uint64_t FoldedNameCount::Hash(std::u16string_view name) {
  // FNV-1a over the folded code units, then a finalizer that spreads every input bit over the
  // low bits the first levels of the trie read.
  uint64_t h = 0xcbf29ce484222325u;
  for (char16_t c : name) {
    h ^= FoldAscii(c);
    h *= 0x100000001b3u;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53u;
  h ^= h >> 33;
  return h;
}

FoldedNameCount::Slot* FoldedNameCount::RunOf(uint64_t hash, int* shift) const {
  Node* node = root_.get();
  for (int s = 0;; s += kBitsPerLevel) {
    Slot& slot = node->slots[(hash >> s) & (kFanOut - 1)];
    if (!slot.child) {
      *shift = s;
      return &slot;
    }
    node = slot.child.get();
  }
}

void FoldedNameCount::Split(Slot& slot, int shift) {
  const int below = shift + kBitsPerLevel;
  auto child = std::make_unique<Node>();
  size_t counts[kFanOut] = {};
  for (const Name& n : slot.run) ++counts[(n.hash >> below) & (kFanOut - 1)];
  for (int i = 0; i < kFanOut; ++i) child->slots[i].run.reserve(counts[i]);
  // Nothing below throws: every run has its room and names move without allocating.
  for (Name& n : slot.run)
    child->slots[(n.hash >> below) & (kFanOut - 1)].run.push_back(std::move(n));
  std::vector<Name>().swap(slot.run);
  slot.child = std::move(child);
}

void FoldedNameCount::Add(std::u16string_view name) {
  if (!root_) root_ = std::make_unique<Node>();
  const uint64_t hash = Hash(name);
  int shift = 0;
  Slot* slot = RunOf(hash, &shift);
  for (Name& n : slot->run) {
    if (n.hash == hash && EqualsIgnoringAsciiCase(n.folded, name)) {
      ++n.count;
      return;
    }
  }
  // A full run moves down while a level is left; names of one full hash share the last run.
  while (slot->run.size() >= kRun && shift + kBitsPerLevel < 64) {
    Split(*slot, shift);
    shift += kBitsPerLevel;
    slot = &slot->child->slots[(hash >> shift) & (kFanOut - 1)];
  }
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldAscii(c);
  slot->run.push_back(Name{hash, 1, std::move(folded)});
  ++size_;
}

bool FoldedNameCount::Remove(std::u16string_view name) {
  if (!root_) return false;
  const uint64_t hash = Hash(name);
  int shift = 0;
  std::vector<Name>& run = RunOf(hash, &shift)->run;
  for (Name& n : run) {
    if (n.hash != hash || !EqualsIgnoringAsciiCase(n.folded, name)) continue;
    if (--n.count == 0) {
      if (&n != &run.back()) n = std::move(run.back());
      run.pop_back();
      --size_;
    }
    return true;
  }
  return false;
}

bool FoldedNameCount::Contains(std::u16string_view name) const {
  if (!root_) return false;
  const uint64_t hash = Hash(name);
  int shift = 0;
  for (const Name& n : RunOf(hash, &shift)->run)
    if (n.hash == hash && EqualsIgnoringAsciiCase(n.folded, name)) return true;
  return false;
}

void FoldedNameCount::Clear() noexcept {
  root_.reset();
  size_ = 0;
}

}  // namespace pellix
