#pragma once
// CheckIntegratyRS: the integrity checker a document goes through when its root closes.  This
// is its seam: construction with the document, the factory and the document version, the
// renumbering of blocks read without an id, and the check that hands the document back.  The
// repairs join this class; until then it renumbers nothing and changes nothing.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "reengine/interfaces.h"
#include "vplib/izu.h"

class CheckIntegratyRS {
 public:
  using UsedIdMap = std::map<int32_t, std::set<int32_t>>;
  using IdlessMap = std::map<int32_t, std::vector<izu_ptr<ireElementSpec>>>;

  CheckIntegratyRS(izu_ptr<ireDocumentSpec> document, izu_ptr<ireSpecFactory> factory,
                   const uint32_t& version);
  ~CheckIntegratyRS();
  CheckIntegratyRS(const CheckIntegratyRS&) = delete;
  CheckIntegratyRS& operator=(const CheckIntegratyRS&) = delete;

  // Takes copies of the parser's block-id maps and empties them when done.
  void reassignElementIds(UsedIdMap usedIds, IdlessMap idless);
  // A new reference to the document given at construction.
  izu_ptr<ireDocumentSpec> checkDocumentSpec();

  uint32_t DocumentVersion() const { return m_version; }

 private:
  izu_ptr<ireSpecFactory> m_factory;
  uint32_t m_version;
  izu_ptr<ireDocumentSpec> m_document;
};
