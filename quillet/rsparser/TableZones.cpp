// Zones of dynamic blocks: a block opened inside a ZONE becomes a zone of its table.
#include "rsparser/kresubparserRS.h"

bool SubParseRSXml::AddTableZone(ireElementSpec*) {
  // Zones are not read yet: the ZONE element has no handler, so no block reaches here from a
  // document; a block under a ZONE entry is refused.
  SignalError("Zones are not supported yet");
  return false;
}
