/*
 * Looks up by name the two configuration objects a reader factory needs for a new cursor.
 */
#include "readers/factoryconfig.h"

namespace morvane {
namespace factoryconfig {

using namespace automation;

DataSetConfig Find(const std::shared_ptr<CXDataSetGetterList>& getterCfg,
                   const std::shared_ptr<CXBizDataSetList>& dataCfg, const Bstr& dataSetName) {
  if (!getterCfg || !dataCfg)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The reader factory is not initialised");
  DataSetConfig cfg;
  // Both lists are searched with the same name, so a data set and its getter must be named alike.
  cfg.dataSet = dataCfg->get_BizDataSetList()->ItemAs<CXBizDataSet>(dataSetName);
  cfg.getter = getterCfg->get_DataSetGetterList()->ItemAs<CXDataSetGetter>(dataSetName);
  return cfg;
}

}  // namespace factoryconfig
}  // namespace morvane
