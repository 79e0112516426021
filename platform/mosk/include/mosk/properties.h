#pragma once
// The property containers of mosk.  Their accessors are inline members of the host's headers
// that the report parser library compiles and exports; this library declares them only.
#include <map>
#include <vector>

#include "ver18e/api.h"
#include "ver18e/zu_utf8string.h"

class QX_PLATFORM_API moskPropertyList {
 public:
  virtual ~moskPropertyList() { delete m_items; }
  moskPropertyList() = default;
  moskPropertyList(const moskPropertyList&) = delete;
  moskPropertyList& operator=(const moskPropertyList&) = delete;
  void GetName(zu_utf8string& out) const;
  void SetName(const zu_utf8string& name);
  unsigned int GetItemsCount() const;
  void AddItem(const zu_utf8string& item);
  const std::vector<zu_utf8string>* Items() const { return m_items; }

  zu_utf8string m_name;
  std::vector<zu_utf8string>* m_items = nullptr;  // no storage until the first item

 protected:
  void FreeItems() {
    delete m_items;
    m_items = nullptr;
  }
};

class QX_PLATFORM_API moskPropertySet {
 public:
  virtual ~moskPropertySet() = default;
  void GetName(zu_utf8string& out) const;
  void SetName(const zu_utf8string& name);
  unsigned int GetPListCount() const;
  unsigned int GetPSetChildrenCount() const;
  bool IsValueDefined(const zu_utf8string& key) const;
  void SetValue(const zu_utf8string& key, const zu_utf8string& value);

  zu_utf8string m_name;
  std::map<zu_utf8string, zu_utf8string> m_values;
  std::vector<moskPropertyList*> m_lists;
  std::vector<moskPropertySet*> m_children;
};
