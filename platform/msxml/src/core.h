// The libxml2 layer under the DOM objects: safe parsing with the first error captured, the
// white-space rule, entity expansion under a budget, XPath selection, serialisation and the
// tree holder that keeps a document alive while any node of it is held.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace msxml::core {

// UTF-16 <-> UTF-8 at the interface boundary; malformed sequences become U+FFFD.
std::string to_utf8(const char16_t* s, size_t n);
std::u16string to_utf16(const char* s, size_t n);
inline std::u16string to_utf16(const std::string& s) { return to_utf16(s.data(), s.size()); }
inline std::u16string to_utf16(const xmlChar* s) {
  return s ? to_utf16(reinterpret_cast<const char*>(s), xmlStrlen(s)) : std::u16string();
}

// Process-wide libxml2 set-up (once) and per-thread silencing of libxml2's default error
// channels, so nothing ever reaches stderr.  Every entry point calls it.
void EnsureInit();

// The first error of a parse, in the form the parse-error object reports it.
struct ParseError {
  int32_t errorCode = 0;  // 0: no error
  std::string reason;     // without trailing line break
  int32_t line = 0;
  int32_t linepos = 0;
  int32_t filepos = 0;
  std::string srcText;  // the source line holding the error (UTF-8)
  std::string url;
};

// Error codes of the parse-error object.
constexpr int32_t kErrObjectNotFound = static_cast<int32_t>(0x800C0006u);  // file missing
constexpr int32_t kErrSyntaxBase = static_cast<int32_t>(0xC00C0000u);      // + libxml2 code
constexpr int32_t kErrEntityLimit = static_cast<int32_t>(0xC00CE5FFu);
constexpr int32_t kErrAttributeLimit = static_cast<int32_t>(0xC00CE5FEu);
// Most attributes one element of a parsed document may carry.
constexpr size_t kMaxAttributes = 10000;

// A parsed or built document and every node that belongs to it.  Nodes that are not in the
// tree (created, removed, replaced) are kept as orphans while anything refers into them and
// freed as soon as nothing does (at the latest with the holder).  Each xmlNode's _private
// counts the wrappers and lists that refer to it.
class Tree {
 public:
  explicit Tree(xmlDocPtr doc);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  xmlDocPtr doc() const { return doc_; }
  // Bumped on every structural change; live child lists use it to keep their cursor valid.
  uint64_t version() const { return version_; }
  void changed() { ++version_; }

  // Unlinks n from wherever it is (tree or orphan set), without freeing it.
  void detach(xmlNodePtr n);
  // Detaches n and frees it at once when nothing refers into its subtree, else keeps it as
  // an orphan until the last reference into it goes (see released).
  void discard(xmlNodePtr n);
  // A wrapper or list let go of n (its count already dropped): when n lies in an orphan
  // subtree that nothing refers into any more, that subtree is freed.
  void released(xmlNodePtr n) noexcept;
  void released(const xmlNodePtr* nodes, size_t count) noexcept;
  // Records a freshly created, unlinked node.
  void adopt(xmlNodePtr n) { AddOrphan(n); }

  // Links n (already detached) as a child of parent before ref (null: at the end).  No text
  // merging: the node keeps its identity.
  void LinkChild(xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref);
  // Links an attribute (already detached) at the end of elem's attribute list; the walk to
  // the end starts at last when it is given (one of elem's attributes).
  void LinkAttr(xmlNodePtr elem, xmlAttrPtr a, xmlAttrPtr last = nullptr);

  // Replaces all children of n (element, fragment or attribute) by one text node holding
  // utf8, or by nothing when utf8 is empty.
  void SetChildrenText(xmlNodePtr n, const std::string& utf8);

  // Declares on root every namespace its subtree uses from outside it.
  void LocalizeNs(xmlNodePtr root);

  // Points the namespace of attribute a (just linked to elem) at a declaration in scope
  // there, declaring it on elem when there is none.
  void BindAttrNs(xmlNodePtr elem, xmlAttrPtr a);

  // A namespace owned by the holder, for attributes that live outside any element.
  xmlNsPtr SpareNs(const xmlChar* href, const xmlChar* prefix);

  // The document object currently showing this tree (not owned), or null.
  void* presenter = nullptr;
  // Prefixes of the document's "SelectionNamespaces" property.
  std::map<std::string, std::string> selectionNs;
  // Queries match names as written (the "XSLPattern" selection language).
  bool selectionAsWritten = false;
  // What the last namespace scan of the tree found, valid while version() is nsScanVersion.
  uint64_t nsScanVersion = UINT64_MAX;
  bool nsScanHasDefault = false;
  std::map<std::string, std::string> nsScanPrefixes;

 private:
  static constexpr size_t kNotOrphan = SIZE_MAX;
  // The psvi field of n, where an orphan root keeps its place; null for the kinds that have none.
  static void** OrphanSlot(xmlNodePtr n) {
    switch (n->type) {
      case XML_ATTRIBUTE_NODE:
        return &reinterpret_cast<xmlAttrPtr>(n)->psvi;
      case XML_ELEMENT_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_ENTITY_REF_NODE:
      case XML_PI_NODE:
      case XML_COMMENT_NODE:
      case XML_DOCUMENT_FRAG_NODE:
        return &n->psvi;
      default:
        return nullptr;
    }
  }
  // The place of n in orphans_, or kNotOrphan.
  size_t OrphanIndex(xmlNodePtr n) const {
    if (void** slot = OrphanSlot(n)) {
      // The field may hold anything: only a place in the list that names n counts.
      const size_t i = reinterpret_cast<uintptr_t>(*slot) - 1;
      return i < orphans_.size() && orphans_[i] == n ? i : kNotOrphan;
    }
    return OrphanIndexByScan(n);
  }
  // The same for a node without the field: looked for in the list.
  size_t OrphanIndexByScan(xmlNodePtr n) const;
  void AddOrphan(xmlNodePtr n) {
    if (OrphanIndex(n) != kNotOrphan) return;
    orphans_.push_back(n);
    if (void** slot = OrphanSlot(n)) *slot = reinterpret_cast<void*>(uintptr_t(orphans_.size()));
  }
  // Takes n out of orphans_ when it is there.
  void DropOrphan(xmlNodePtr n) {
    const size_t i = OrphanIndex(n);
    if (i == kNotOrphan) return;
    xmlNodePtr last = orphans_.back();
    orphans_[i] = last;
    if (void** slot = OrphanSlot(last)) *slot = reinterpret_cast<void*>(uintptr_t(i + 1));
    orphans_.pop_back();
    if (void** slot = OrphanSlot(n)) *slot = nullptr;
  }

  std::vector<xmlNsPtr> spareNs_;
  xmlDocPtr doc_;
  uint64_t version_ = 0;
  // The roots of the orphan subtrees, in no order.  Each root that has a psvi field (libxml2
  // fills it only under schema validation, and with a line number on text parsed beyond line
  // 65535; nothing here reads either) holds its place in the list plus one there, so finding,
  // adding and dropping an orphan take constant time; a root of another kind is looked for in
  // the list.
  std::vector<xmlNodePtr> orphans_;
};

using TreePtr = std::shared_ptr<Tree>;

// n when libxml2 made it whole; a node whose name or text could not be copied (libxml2 makes
// it all the same) is freed and null returned.  Unlinked nodes only.
xmlNodePtr complete(xmlNodePtr n);
inline xmlAttrPtr complete(xmlAttrPtr a) {
  return reinterpret_cast<xmlAttrPtr>(complete(reinterpret_cast<xmlNodePtr>(a)));
}

// A new, unlinked text node of doc holding the len bytes at utf8; null when memory runs out.
// A text shorter than two pointers is kept inside the node, in the two fields that only an
// element uses, as libxml2's compact parse keeps short text: libxml2 reads, edits, copies and
// frees such a node as any other, and the text needs no block of its own.
xmlNodePtr NewText(xmlDocPtr doc, const char* utf8, size_t len);

inline void ref_node(xmlNodePtr n) {
  if (n) n->_private = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(n->_private) + 1);
}
inline void UnrefNode(xmlNodePtr n) {
  if (n) n->_private = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(n->_private) - 1);
}
bool SubtreeReferenced(xmlNodePtr n);

struct ParseOptions {
  bool preserveWhiteSpace = false;
  bool forceUtf8 = false;  // decode as UTF-8 whatever the declaration says
  std::string url;         // base URL and the parse error's url
};

// Parses bytes into a new document: no network, no external DTD or entity, entity
// references expanded under a budget, white-space-only text dropped unless preserved, the
// XML declaration kept as a leading "xml" processing instruction.  Null on failure, with
// err filled from the first error.
xmlDocPtr parse(const char* data, size_t len, const ParseOptions& opt, ParseError& err);

// Reads a file whole and parses it; a missing or unreadable file is kObjectNotFound.
xmlDocPtr ParseFile(const std::string& path, const ParseOptions& opt, ParseError& err);

// Descendant text of n as the DOM's text property gives it: text and CDATA, no comments or
// processing instructions.  Attribute: its value.  Character data: its content.
std::string TextOf(xmlNodePtr n);

// Markup of one node (elements with their subtree), UTF-8.
std::string NodeMarkup(xmlNodePtr n);

// Markup of the whole document: declaration first (with its encoding only when
// keepEncoding), every top-level node followed by CR LF.  encodingOut gets the encoding the
// declaration names ("" when none).
std::string DocumentMarkup(xmlDocPtr doc, bool keepEncoding, std::string* encodingOut);

// Writes the document to path in the encoding its declaration names (UTF-8 when none),
// through a temporary file and a rename.  False with a message on failure.
bool SaveFile(xmlDocPtr doc, const std::string& path, std::string& message);

// Namespace prefixes for XPath: prefix -> URI.
using NsMap = std::map<std::string, std::string>;
// Parses "xmlns:a='uri' xmlns:b=\"uri2\"" (the SelectionNamespaces form).
bool ParseSelectionNamespaces(const std::string& text, NsMap& out);

// Watches a stretch of libxml2 calls for an allocation failure that libxml2 reported and
// absorbed (a null result, a value or node-set left short): libxml2 records such a failure as
// the thread's last error.
class MemoryWatch {
 public:
  MemoryWatch();
  bool failed() const { return error_->code == XML_ERR_NO_MEMORY; }

 private:
  xmlError* error_;  // the thread's last-error record
};

// XPath 1.0 selection of nodes from context (the document node for a document) in tree.
// Prefixes known: with selectionAsWritten every prefix declared in the document, then those
// in scope at the context node, then the tree's selectionNs.  With selectionAsWritten an
// unprefixed name also matches elements of a default namespace (names as written in the
// document).  False with a message when the expression is invalid or gives no node-set;
// std::bad_alloc when memory runs out.
bool select(Tree& tree, xmlNodePtr context, const std::string& expr, std::vector<xmlNodePtr>& out,
            std::string& message);

// Bytes in a named character set (a byte-order mark wins; empty: UTF-8) as UTF-8; bytes
// that cannot be decoded become U+FFFD.
std::string DecodeText(const std::string& bytes, const std::string& charset);

// Name checks for node creation.
bool ValidQName(const std::string& name);
bool ValidName(const std::string& name);

// The "xml" declaration node of a document, or null.
xmlNodePtr DeclarationOf(xmlDocPtr doc);
// A pseudo-attribute (version, encoding, standalone) of a declaration's content.
std::string DeclPseudoAttr(const std::string& content, const char* name);

}  // namespace msxml::core
