// XPath selection on a node, and the fixed node list it answers with.
#include <string>
#include <vector>

#include "dom_internal.h"

namespace msxml::impl {

namespace {

// A fixed list of nodes, taken when it is made.
class SnapshotList final : public win::ComObject<SnapshotList, IXMLDOMNodeList> {
 public:
  SnapshotList(TreePtr tree, std::vector<xmlNodePtr> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {
    // Each entry takes its own reference, so a node listed twice is counted twice here and dropped
    // twice in the destructor.
    for (xmlNodePtr n : nodes_) core::ref_node(n);
  }
  ~SnapshotList() override {
    for (xmlNodePtr n : nodes_) core::UnrefNode(n);
    // Comes after the loop, once this list's references are gone. tree_ is still valid here
    // because members are destroyed only after the destructor body.
    tree_->released(nodes_.data(), nodes_.size());
  }
  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // Testing for a negative index first keeps the cast from wrapping. With three nodes, -1 and 3
    // both give S_FALSE and a null item.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    MSXML_GUARD(OutNode(tree_, nodes_[static_cast<size_t>(index)], item))
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** next) override {
    if (!next) return E_POINTER;
    HRESULT hr = get_item(pos_, next);
    // Moves on only after success. With two nodes, the third call returns S_FALSE and pos_ stays
    // at 2 until reset.
    if (hr == S_OK) ++pos_;
    return hr;
  }
  HRESULT reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  TreePtr tree_;
  std::vector<xmlNodePtr> nodes_;
  LONG pos_ = 0;
};

}  // namespace

HRESULT MakeSnapshot(const TreePtr& tree, std::vector<xmlNodePtr> nodes, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return SnapshotList::Create(nullptr, IXMLDOMNodeList::iid, reinterpret_cast<void**>(out), tree,
                              std::move(nodes));
}

HRESULT Ops::select(const NodeRef& r, BSTR query, std::vector<xmlNodePtr>& nodes) {
  std::string message;
  // The message stays local, so callers see only E_FAIL.
  if (!core::select(*r.tree, r.node, BstrUtf8(query), nodes, message)) return E_FAIL;
  return S_OK;
}

HRESULT Ops::selectNodes(const NodeRef& r, BSTR query, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<xmlNodePtr> nodes;
  HRESULT hr = select(r, query, nodes);
  if (FAILED(hr)) return hr;
  // A successful query that leaves nodes empty still yields a list, with length 0.
  return MakeSnapshot(r.tree, std::move(nodes), out);
}

HRESULT Ops::selectSingleNode(const NodeRef& r, BSTR query, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<xmlNodePtr> nodes;
  HRESULT hr = select(r, query, nodes);
  if (FAILED(hr)) return hr;
  // The full query runs even though one node is used. The empty test matters because front() on an
  // empty vector is undefined.
  return OutNode(r.tree, nodes.empty() ? nullptr : nodes.front(), out);
}

}  // namespace msxml::impl
