// tandrel's DOM wrapper: load, read, change and save XML documents with UTF-16 texts and
// brindle::String, over the Xerces-C DOM.
//
//   int err;
//   TvDomRootElement* root = LoadDOMData(u"<status><code>0</code></status>", &err);
//   if (root) {
//       if (TvDomElement* code = root->FindSubElement(u"code")) {
//           int v;
//           code->GetIntValue(v);
//           code->Release();
//       }
//       root->Release();
//   }
//
// Ownership: every element and list an operation returns is a new object owned by the
// caller.  Elements are freed with Release (their destructor is not public); list objects
// are freed with delete (their Release only forgets the node list).  Every wrapper keeps a
// shared reference to the document it points into, so the document (and the parser holding
// it) lives until the last root, element and list into it is gone; a root and its copies
// may each be released.  Each document sets up one use of the DOM library's platform and
// ends it when the document goes, so initialise and terminate stay balanced; the uses go
// through the process-wide guard (platform/xercesinit) that sarnet shares.  The platform
// itself is started once, when the library is loaded, and stays up for the process.
//
// Texts cross into and out of the DOM as UTF-16 unchanged.  LoadDOMData reads its text as
// UTF-8 bytes whatever the XML declaration names; Serialize and Save write UTF-8.
// Untrusted input: LoadDOMData (server data) refuses a document type declaration; LoadDOM
// reads a file's internal DTD subset (validated when it declares one) but no external entity
// or DTD is ever fetched (a document that needs one is refused as malformed), and entity
// expansion is bounded.
//
// A document and every wrapper into it belong to one thread at a time; separate documents
// may be loaded, used and released on separate threads at once.
#pragma once

#include <memory>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "brindle/String.h"
#include "brindle/Timestamp.h"
#include <tandrel/tandrel_export.h>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
class DOMNodeList;
class DOMDocument;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

class TvDomDocumentHolder;  // the parser and its document, shared by every wrapper into it
class TvDomRootElement;
class TvDomElementList;
struct TvDomFactory;

// One element (or other node) of a document, with the list of its element children.
class TANDREL_API TvDomElement {
 public:
  TvDomElement(const TvDomElement& other);
  TvDomElement& operator=(const TvDomElement& other);

  virtual void Release();

  // Readers: a bool result tells whether a value was delivered.
  bool GetName(brindle::String& out);
  bool GetTextAttribute(const char16_t* name, brindle::String& out);
  bool GetPathAttribute(const char16_t* name, brindle::String& out);
  bool GetBoolAttribute(const char16_t* name, bool& out);
  bool GetIntAttribute(const char16_t* name, int& out);
  bool GetHexIntAttribute(const char16_t* name, int& out);
  bool GetDoubleAttribute(const char16_t* name, double& out);
  bool GetTwoIntAttribute(const char16_t* name, int& first, int& second);
  bool GetTimeAttribute(const char16_t* name, brindle::Timestamp& out);
  bool GetTextValue(brindle::String& out);
  bool GetIntValue(int& out);

  int NumSubElements();
  TvDomElement* GetSubElement(int index, brindle::String& name);
  TvDomElement* FindSubElement(const char16_t* name);
  TvDomElementList* SelectNodes(const char16_t* name);
  TvDomElement* CloneElement(bool deep);

  // Writers.  SetTextAttribute, SetIntAttribute, SetTwoIntAttribute, SetBoolAttribute,
  // AppendNewElement, InsertNewElement and CloneElement let the DOM library's
  // xercesc::DOMException (invalid name, foreign reference node, ...) pass to the caller.
  // Running out of memory is a failure of every reader and writer (false, null, -1), with
  // the tree as it was; AppendChildElement then gives null instead of the child, which
  // stays the caller's.
  bool SetTextAttribute(const char16_t* name, const char16_t* value);
  bool SetIntAttribute(const char16_t* name, int value);
  bool SetTwoIntAttribute(const char16_t* name, int first, int second);
  bool SetBoolAttribute(const char16_t* name, bool value);
  bool RemoveAttribute(const char16_t* name);
  bool SetTextValue(const char16_t* text, TvDomRootElement* root);
  TvDomElement* AppendNewElement(TvDomRootElement* root, const char16_t* name);
  TvDomElement* InsertNewElement(TvDomRootElement* root, const char16_t* name,
                                 TvDomElement* reference);
  TvDomElement* AppendChildElement(TvDomElement* child);
  bool RemoveChildElement(TvDomElement* child);

  // The wrapped node (belongs to its document).  Reading through it is fine; the wrappers do
  // not see changes made to the tree directly through the DOM.
  XERCES_CPP_NAMESPACE::DOMNode* GetNode() const { return node; }

 protected:
  TvDomElement();
  virtual ~TvDomElement();

  int Init(XERCES_CPP_NAMESPACE::DOMNode* node, std::shared_ptr<TvDomDocumentHolder> document);
  void BuildElementList();
  XERCES_CPP_NAMESPACE::DOMNode* GetAttribute(const char16_t* name);
  bool ParseTimeAttribute(const brindle::String& value, brindle::Timestamp& out);
  TvDomElement* NewElement(XERCES_CPP_NAMESPACE::DOMNode* node) const;
  // A new element appended (append) or put before `before`.
  TvDomElement* AddNewElement(TvDomRootElement* root, const char16_t* name,
                              XERCES_CPP_NAMESPACE::DOMNode* before, bool append);
  void Changed();  // the tree of this element's document was changed

  XERCES_CPP_NAMESPACE::DOMNode* node = nullptr;
  std::vector<XERCES_CPP_NAMESPACE::DOMNode*> childElements;
  std::shared_ptr<TvDomDocumentHolder> document;

  friend struct TvDomFactory;
};

// A loaded or created document, seen through its document element.
class TANDREL_API TvDomRootElement : public TvDomElement {
 public:
  TvDomRootElement(const TvDomRootElement& other);
  TvDomRootElement& operator=(const TvDomRootElement& other);

  void Release() override;

  // 0, or -1 when the document could not be written; the file is replaced whole.
  int Save(const char16_t* path);
  // true with the whole document as text in out; false (out empty) on failure.
  bool Serialize(brindle::String& out);
  // Takes the other root's document (this root's own one is let go); 0.
  int ResetRoot(TvDomRootElement* other);

 protected:
  TvDomRootElement();
  ~TvDomRootElement() override;

  int Init(std::shared_ptr<TvDomDocumentHolder> document);
  int SaveTo(const char16_t* path);
  bool SerializeTo(brindle::String& out);

  friend struct TvDomFactory;
};

// A live list of the elements found by a tag-name search.  GetCount keeps the count it found
// until the document is changed through a wrapper, so a loop that asks for it at every step
// stays linear; walking the items in order is linear too.
class TANDREL_API TvDomElementList {
 public:
  TvDomElementList();
  ~TvDomElementList();
  TvDomElementList(const TvDomElementList& other);
  TvDomElementList& operator=(const TvDomElementList& other);

  int GetCount();
  TvDomElement* GetItem(int index);
  void Release();  // forgets the node list; the object stays for the caller to delete

 protected:
  int Init(XERCES_CPP_NAMESPACE::DOMNodeList* list, std::shared_ptr<TvDomDocumentHolder> document);

  XERCES_CPP_NAMESPACE::DOMNodeList* nodeList = nullptr;
  std::shared_ptr<TvDomDocumentHolder> document;
  int count = -1;                    // cached GetCount, -1 when not known
  unsigned long long countedAt = 0;  // the document's change count it belongs to

  friend struct TvDomFactory;
};

// Each sets *error to -1 on entry and to 0 on success (error may be null).
TANDREL_API TvDomRootElement* LoadDOM(const char16_t* path, int* error);
TANDREL_API TvDomRootElement* LoadDOMData(const char16_t* text, int* error);
TANDREL_API TvDomRootElement* NewDOM(const char16_t* rootName, int* error);
TANDREL_API TvDomRootElement* NewDOMClone(TvDomRootElement* source, bool deep, int* error);
