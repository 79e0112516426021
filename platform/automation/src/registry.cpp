#include "automation/registry.h"

#include "automation/com.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace automation {

namespace {

struct Entry {
  const ClassInfo* info;
  std::shared_ptr<const ClassFactory> factory;  // shared, so that a creation holds it cheaply
};

struct Table {
  std::mutex mutex;
  std::unordered_map<Bstr, Entry, NoCaseHash, NoCaseEqual> byName;
  // The name last created by, as it was spelt, and its entry: objects of one class are often
  // created in a row.  Entries stay where they are; a registration updates them in place.
  Bstr lastName;
  const Entry* last = nullptr;
};

Table& table() {
  static Table* t = new Table;  // lives until the process ends; classes register at load time
  return *t;
}

}  // namespace

void RegisterClass(const ClassInfo& info, ClassFactory factory) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Entry e{&info, std::make_shared<const ClassFactory>(factory)};
  if (!info.progId().empty()) t.byName[info.progId()] = e;
  if (!info.clsid().empty()) {
    t.byName[info.clsid()] = e;
    RegisterComClass(info, std::move(factory));
  }
}

const ClassInfo* FindClass(std::u16string_view name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.byName.find(name);
  return it == t.byName.end() ? nullptr : it->second.info;
}

ObjRef CreateObject(std::u16string_view name) {
  std::shared_ptr<const ClassFactory> f;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const bool sameAsLast =
        t.last && name.size() == t.lastName.size() &&
        std::memcmp(name.data(), t.lastName.data(), name.size() * sizeof(char16_t)) == 0;
    if (!sameAsLast) {
      auto it = t.byName.find(name);
      if (it == t.byName.end())
        throw AutomationError(ErrorKind::CannotCreate,
                              Bstr(u"ActiveX component can't create object: ") + Bstr(name));
      t.lastName = name;
      t.last = &it->second;
    }
    f = t.last->factory;
  }
  ObjRef o = (*f)();
  if (!o)
    throw AutomationError(ErrorKind::CannotCreate,
                          Bstr(u"ActiveX component can't create object: ") + Bstr(name));
  return o;
}

}  // namespace automation
