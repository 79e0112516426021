#include "checker/krecheckintegratyRS.h"

#include <utility>

CheckIntegratyRS::CheckIntegratyRS(izu_ptr<ireDocumentSpec> document, izu_ptr<ireSpecFactory> factory,
                                   const uint32_t& version)
    : m_factory(std::move(factory)), m_version(version), m_document(std::move(document)) {}

CheckIntegratyRS::~CheckIntegratyRS() {
  m_document.release();
  m_factory.release();
}

void CheckIntegratyRS::reassignElementIds(UsedIdMap usedIds, IdlessMap idless) {
  // No renumbering yet: the blocks keep the ids they were read with.
  usedIds.clear();
  idless.clear();
}

izu_ptr<ireDocumentSpec> CheckIntegratyRS::checkDocumentSpec() { return m_document; }
