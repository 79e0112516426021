// Internals of CSarnet shared by its source files.  Not installed, not exported.
#pragma once

#include <sarnet/sarnet.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/parsers/DOMLSParserImpl.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <algorithm>
#include <memory>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace sarnet_detail {

namespace xc = XERCES_CPP_NAMESPACE;

// Entity expansions a document may make before its parse fails.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Deepest element nesting a parse accepts.  With namespace processing on, the DOM library's
// parse time grows with the square of the depth (about 1 s at 20,000 levels, 25 s at
// 100,000), so deeper input is refused instead of stalling the host.
constexpr size_t kMaxElementDepth = 25000;

// Counts fatal errors of a parse and stops the parse at the first one.
class FatalErrorCounter : public xc::DOMErrorHandler {
 public:
  bool handleError(const xc::DOMError& error) override {
    if (error.getSeverity() == xc::DOMError::DOM_SEVERITY_FATAL_ERROR) {
      ++fatal;
      return false;
    }
    return true;
  }
  unsigned fatal = 0;
};

// Most attributes one element may carry: the DOM library files each attribute of an element
// by a search through those before it, so the cost grows with the square of their number.
constexpr size_t kMaxAttributes = 10000;

// Thrown out of a parse when the document passes kMaxElementDepth or kMaxAttributes.
struct TooLarge {};

// The DOM builder with the bounds: elements are counted as they open and close, and an
// element's attributes before the tree takes them.
class BoundedBuilder : public xc::DOMLSParserImpl {
 public:
  BoundedBuilder() : xc::DOMLSParserImpl(nullptr, xc::XMLPlatformUtils::fgMemoryManager, nullptr) {}
  void startDocument() override {
    depth_ = 0;
    xc::DOMLSParserImpl::startDocument();
  }
  void startElement(const xc::XMLElementDecl& decl, const unsigned int urlId,
                    const XMLCh* const prefix, const xc::RefVectorOf<xc::XMLAttr>& attrs,
                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
    if (depth_ + 1 > kMaxElementDepth || attrCount > kMaxAttributes) throw TooLarge();
    xc::DOMLSParserImpl::startElement(decl, urlId, prefix, attrs, attrCount, isEmpty, isRoot);
    if (!isEmpty) ++depth_;
  }
  void endElement(const xc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                  const XMLCh* const prefix) override {
    if (depth_ > 0) --depth_;
    xc::DOMLSParserImpl::endElement(decl, urlId, isRoot, prefix);
  }

 private:
  size_t depth_ = 0;
};

// Resolves no external resource: external entities and DTDs stay unread.
class RefusingResolver : public xc::DOMLSResourceResolver {
 public:
  xc::DOMLSInput* resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*,
                                  const XMLCh*) override {
    return nullptr;
  }
};

// Positions in nodeList of the indexed nodes of one name, in document order.
using NodesOfName = std::vector<uint32_t>;

// One entry of the element index: a node, its record, and the node's ordinal among the indexed
// elements of its name (0 for a node outside nodeList).
struct IndexSlot {
  const xc::DOMNode* node;
  element* record;
  int32_t ordinal;
};

// The element index's map from node to record: open addressing with linear probing.  The hash
// keeps the address order of nearby nodes, so filling it in document order (the parser places
// nodes one after the other) touches memory almost sequentially.
class NodeTable {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  IndexSlot* find(const xc::DOMNode* node) {
    if (size_ == 0 || node == nullptr) return nullptr;
    for (size_t i = Hash(node) & mask_;; i = (i + 1) & mask_) {
      IndexSlot& slot = slots_[i];
      if (slot.node == node) return &slot;
      if (slot.node == nullptr) return nullptr;
    }
  }

  // Adds an entry; false (and nothing changes) when the node is there already.
  bool insert(const xc::DOMNode* node, element* record, int32_t ordinal) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Hash(node) & mask_;; i = (i + 1) & mask_) {
      IndexSlot& slot = slots_[i];
      if (slot.node == node) return false;
      if (slot.node == nullptr) {
        slot = IndexSlot{node, record, ordinal};
        ++size_;
        return true;
      }
    }
  }

  template <typename F>
  void forEach(F&& f) {
    for (IndexSlot& slot : slots_)
      if (slot.node != nullptr) f(slot);
  }

  // Empties the table and frees its slots, so that the next fill costs only its own size.
  void clear() {
    std::vector<IndexSlot>().swap(slots_);
    size_ = 0;
    mask_ = 0;
  }

  // Room for `n` entries without growing (at most half of the slots in use).
  void reserve(size_t n) {
    size_t want = 64;
    while (want < n * 2) want *= 2;
    if (want > slots_.size()) Rehash(want);
  }

 private:
  static size_t Hash(const void* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    return static_cast<size_t>((v >> 4) ^ (v >> 28));
  }
  void Grow() { Rehash(slots_.empty() ? 64 : slots_.size() * 2); }
  void Rehash(size_t capacity) {
    std::vector<IndexSlot> old;
    old.swap(slots_);
    slots_.assign(capacity, IndexSlot{nullptr, nullptr, 0});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const IndexSlot& slot : old)
      if (slot.node != nullptr) insert(slot.node, slot.record, slot.ordinal);
  }

  std::vector<IndexSlot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};

struct State {
  // The element index besides nodeList: per position of nodeList its record and its ordinal
  // among the indexed elements of its name; the records handed over by AddElement with a
  // parent record; and the map from node to record (elementMap), made on first use after
  // each rebuild and then kept up to date.
  std::vector<element*> records;
  std::vector<int32_t> ordinals;
  std::vector<std::pair<const xc::DOMNode*, element*>> adopted;
  NodeTable elementMap;
  bool mapReady = false;
  // Storage of the index's own records, in blocks.
  std::vector<std::unique_ptr<element[]>> blocks;
  size_t blockUsed = 0;

  FatalErrorCounter errors;
  RefusingResolver resolver;
  xc::SecurityManager security;

  // The builder that parsed the current document, when `Initial` has since replaced it.
  xc::DOMLSParser* retiredBuilder = nullptr;
  // A failed parse released the builder and no new one could be made yet.
  bool builderLost = false;

  // The object's own use of the DOM library's platform, begun by its first successful
  // `initialsys` and ended when the object goes: its builder and documents never outlive
  // the platform, whoever calls `Finitial` meanwhile.
  bool holdsPlatformUse = false;

  // Name table of nodeList, made at each rebuild.
  std::unordered_map<std::string, NodesOfName> byName;
  // Records that AddElement with a parent record registered, counted by node name.
  std::unordered_map<std::string, int32_t> addedByName;
  // Per record, its first child record of each name along its child chain; made on demand
  // and dropped whenever records' names or links are refreshed.
  std::unordered_map<const element*, std::unordered_map<std::string, element*>> childByName;

  static constexpr size_t kBlock = 1024;

  // A new record of the index, from the current block.
  element* NewRecord() {
    if (blocks.empty() || blockUsed == kBlock) {
      blocks.push_back(std::make_unique<element[]>(kBlock));
      blockUsed = 0;
    }
    return &blocks.back()[blockUsed++];
  }

  bool IndexEmpty() const { return records.empty() && adopted.empty(); }

  NodeTable& Map(const std::vector<xc::DOMNode*>& nodeList) {
    if (!mapReady) {
      elementMap.clear();
      elementMap.reserve(nodeList.size() + adopted.size());
      for (size_t i = 0; i < nodeList.size(); ++i)
        elementMap.insert(nodeList[i], records[i], ordinals[i]);
      for (const auto& a : adopted) elementMap.insert(a.first, a.second, 0);
      mapReady = true;
    }
    return elementMap;
  }

  // Destroys every record of the index and empties the index and its tables.
  void Clear() {
    blocks.clear();
    blockUsed = 0;
    for (auto& a : adopted) {
      try {
        delete a.second;
      } catch (...) {
      }
    }
    adopted.clear();
    records.clear();
    ordinals.clear();
    elementMap.clear();
    mapReady = false;
    byName.clear();
    addedByName.clear();
    childByName.clear();
  }
};

// Helpers with access to CSarnet's fields; each keeps the class's conventions.
struct Ops {
  // Destroys every record of the index and empties the index and its tables.
  static void ClearIndex(CSarnet& s);
  // Drops the current document: a created one is released, a parsed one is left to its
  // builder (a builder retired by Initial goes with its document).
  static void DropDocument(CSarnet& s);
  // Parses one input with the builder into a fresh document and rebuilds the index.
  static int32_t Parse(CSarnet& s, const xc::DOMLSInput* input);
  // After a parse that failed by an exception (out of memory): the document is dropped and
  // the builder, which is not used again after such a failure, is replaced.  When no new one
  // can be made now, the next parse makes it.
  static void ParseFailed(CSarnet& s);
  // A builder for the next parse; false when there is none (Initial not called, or none can
  // be made).
  static bool Builder(CSarnet& s);
  // Fills a record from a node as GetElementContent does.
  static void FillContent(CSarnet& s, const xc::DOMNode* node, element& out);
  // First record named `name` along the record's child chain, through the child tables.
  static element* ChildByName(CSarnet& s, const element* record, const std::string& name);
  // Creates the element node that AddElement appends: text node first, then attributes.
  static xc::DOMElement* MakeElement(CSarnet& s, const element& record);
  // Serialises the document to a target; false when the serialiser reports failure.
  static bool Serialize(CSarnet& s, xc::XMLFormatTarget& target);
  // Serialises the document into a memory target; false without a document or on failure.
  static bool SerializeToMemory(CSarnet& s, xc::MemBufFormatTarget& target);
};

// UTF-16 <-> UTF-8.  Ill-formed input becomes U+FFFD.
void AppendNarrow(std::string& out, const XMLCh* text, size_t length);
std::string Narrow(const XMLCh* text);
std::u16string Wide(const std::string& text);

// Text content of a node as the DOM defines it (text and CDATA of the subtree, comments and
// processing instructions left out), gathered without recursion.
std::string TextContent(const xc::DOMNode* node);

// Appends one attribute record per attribute of the node, in the attribute map's order.
void AppendAttributes(const xc::DOMNode* node, attributeList& out);

// Hook for the test suites: replaces the platform initialisation.
using PlatformInitializer = void (*)();
PlatformInitializer& PlatformInitializerHook();

}  // namespace sarnet_detail
