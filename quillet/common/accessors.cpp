// Inline accessors of the host's property containers and specification nodes, exported by
// this library under the host's names.
#include "mosk/properties.h"
#include "reengine/node.h"

// Property lists and sets are read and written here through plain copies of names, items and
// values. A list creates its item vector at the first added item, so a list without one counts as
// 0. A set keeps its values by key, and setting a key again replaces its value. The node accessors
// start from m_node and give null as soon as the node or the wanted parent is missing.
void moskPropertyList::GetName(zu_utf8string& out) const { out = m_name; }
void moskPropertyList::SetName(const zu_utf8string& name) { m_name = name; }
unsigned int moskPropertyList::GetItemsCount() const {
  return m_items ? static_cast<unsigned int>(m_items->size()) : 0u;
}
void moskPropertyList::AddItem(const zu_utf8string& item) {
  if (!m_items) m_items = new std::vector<zu_utf8string>;
  m_items->push_back(item);
}

void moskPropertySet::GetName(zu_utf8string& out) const { out = m_name; }
void moskPropertySet::SetName(const zu_utf8string& name) { m_name = name; }
unsigned int moskPropertySet::GetPListCount() const {
  return static_cast<unsigned int>(m_lists.size());
}
unsigned int moskPropertySet::GetPSetChildrenCount() const {
  return static_cast<unsigned int>(m_children.size());
}
// Only the presence of the key counts, so a key set to an empty text is defined.
bool moskPropertySet::IsValueDefined(const zu_utf8string& key) const {
  return m_values.find(key) != m_values.end();
}
void moskPropertySet::SetValue(const zu_utf8string& key, const zu_utf8string& value) {
  m_values[key] = value;
}

namespace VirEzi {
namespace ReportSpec {

ireDesignElementSpec* reRSNode::getParentElement() const {
  reNode* parent = m_node ? m_node->parentNode() : nullptr;
  return parent ? parent->designElementView() : nullptr;
}
ireDesignElementSpec* reRSNode::getParentOfType(reNode::Type type) const {
  reNode* parent = m_node ? m_node->parentOfType(type) : nullptr;
  return parent ? parent->designElementView() : nullptr;
}
bool reRSNode::isLocked() const { return false; }

reNode::Type reRSPropertyMap::getType() { return reNode::PropertyMap; }

}  // namespace ReportSpec
}  // namespace VirEzi
