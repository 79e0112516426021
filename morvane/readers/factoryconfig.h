// What the Excel and text reader factories share: the Automation binding of their
// Init(getterCfg, dataCfg) and the look-up of a data set's configuration when they create
// its cursor.  Internal to the readers.
#pragma once
#include <memory>

#include "automation/automation.h"
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>

namespace morvane {
namespace factoryconfig {

// The class information of builder with the method Init(getterCfg, dataCfg) (dispid
// 0x60030001) added.
template <class Factory>
automation::ClassInfo WithConfigInit(automation::ClassBuilder<Factory> builder) {
  using automation::Args;
  using automation::Variant;
  return builder
      .Method(u"Init", 0x60030001, 2,
              [](Factory& f, Args& a) {
                auto getters = a[0].ToObjectOf<CXDataSetGetterList>();
                auto data = a[1].ToObjectOf<CXBizDataSetList>();
                f.Init(getters, data);
                return Variant();
              })
      .Build();
}

struct DataSetConfig {
  std::shared_ptr<CXBizDataSet> dataSet;
  std::shared_ptr<CXDataSetGetter> getter;
};

// The data set named dataSetName, then its getter; ObjectNotSet when the factory lacks either
// list.
DataSetConfig Find(const std::shared_ptr<CXDataSetGetterList>& getterCfg,
                   const std::shared_ptr<CXBizDataSetList>& dataCfg,
                   const automation::Bstr& dataSetName);

}  // namespace factoryconfig
}  // namespace morvane
