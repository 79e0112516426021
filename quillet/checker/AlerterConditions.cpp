// Every alerter item leaves the checker with a conditions element: an item read without one
// gets an empty "DATA_ALERTER_CONDS" element from the query component's element factory.
#include <vector>

#include "checker/krecheckintegratyRS.h"
#include "qx4m/qx4m.h"
#include "vplib/registry.h"

void CheckIntegratyRS::checkAlerters(izu_ptr<ireAlerterDictSpec>& alerters) {
  std::vector<int32_t> ids;
  if (!alerters || alerters->getAlerterIds(ids) < 0) return;
  for (int32_t id : ids) {
    izu_ptr<ireAlerterSpec> alerter;
    if (alerters->getAlerter(id, alerter) < 0 || !alerter) continue;
    for (uint32_t j = 0; j < alerter->getItemCount(); ++j) {
      izu_ptr<ireAlerterItemSpec> item(alerter->getItemPointer(j));  // a reference of our own
      if (!item) continue;
      checkAlerterConditions(item);
    }
  }
}

void CheckIntegratyRS::checkAlerterConditions(izu_ptr<ireAlerterItemSpec>& item) {
  izu_ptr<izuUnknown> conditions;
  item->getConditions(conditions);
  if (conditions) return;

  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("QX4MA_ELEM_FACTORY"), created) < 0 || !created) return;
  izu_qi_ptr<iqx4maElemFactory> factory(created);
  izu_ptr<iqx4maElement> element;
  if (factory->createElement(element) < 0 || !element) return;
  if (element->setTagName(u"DATA_ALERTER_CONDS") < 0) return;
  izu_qi_ptr<izuUnknown> root(element);
  item->setConditions(root.get());
}
