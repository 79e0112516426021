// CSarnet's element index: rebuild, refresh and node <-> record lookups.
#include "detail.h"

using namespace sarnet_detail;

void CSarnet::ArrangeList()
{
    Ops::ClearIndex(*this);
    try {
        if (document != nullptr)
            TraverseNode(document->getDocumentElement());
    } catch (...) {
    }
}

// Makes the records of the subtree under `node` in one pre-order walk without recursion, and
// fills each record as ArrangElementList would: name, leaf flag and text, parent, sibling and
// first-child links, attributes.  The name table of nodeList is filled on the way.
void CSarnet::TraverseNode(xc::DOMNode* node)
{
    if (node == nullptr)
        return;
    try {
        using Bucket = std::pair<const std::string, NodesOfName>;
        // Names of a document are pooled, so one name pointer stands for one name.
        std::unordered_map<const XMLCh*, Bucket*> names;
        auto bucketOf = [&](const XMLCh* nm) -> Bucket* {
            auto it = names.find(nm);
            if (it != names.end())
                return it->second;
            Bucket* b = &*state->byName.try_emplace(Narrow(nm)).first;
            names.emplace(nm, b);
            return b;
        };

        // Per open level: the record of the node whose children are walked (none for a
        // non-element) and the last element record met among those children.
        std::vector<element*> parents;
        std::vector<element*> lastChild{nullptr};
        auto finish = [](const xc::DOMNode* n, element* rec) {
            if (rec != nullptr && rec->isLeaf)
                rec->text = TextContent(n);
        };

        xc::DOMNode* cur = node;
        for (;;) {
            element* rec = nullptr;
            if (cur->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
                auto owned = std::make_unique<element>();
                rec = owned.get();
                Bucket* bucket = bucketOf(cur->getNodeName());
                bucket->second.push_back(cur);
                const auto ordinal = static_cast<int32_t>(bucket->second.size());
                try {
                    nodeList.push_back(cur);
                    elementMap.emplace(cur, IndexEntry{rec, ordinal});
                } catch (...) {
                    if (!nodeList.empty() && nodeList.back() == cur)
                        nodeList.pop_back();
                    bucket->second.pop_back();
                    throw;
                }
                owned.release();
                rec->domNode = cur;
                rec->name = bucket->first;
                rec->isLeaf = true;
                element* parentRec = parents.empty() ? nullptr : parents.back();
                if (parentRec != nullptr) {
                    rec->parent = parentRec;
                    rec->parentName = parentRec->name;
                    parentRec->isLeaf = false;
                    if (parentRec->firstChild == nullptr)
                        parentRec->firstChild = rec;
                }
                if (element* prev = lastChild.back()) {
                    prev->next = rec;
                    rec->previous = prev;
                }
                lastChild.back() = rec;
                AppendAttributes(cur, rec->attributes);
            }
            if (xc::DOMNode* child = cur->getFirstChild()) {
                parents.push_back(rec);
                lastChild.push_back(nullptr);
                cur = child;
                continue;
            }
            finish(cur, rec);
            while (cur != node && cur->getNextSibling() == nullptr) {
                cur = cur->getParentNode();
                element* done = parents.back();
                parents.pop_back();
                lastChild.pop_back();
                finish(cur, done);
            }
            if (cur == node)
                break;
            cur = cur->getNextSibling();
        }
    } catch (...) {
    }
}

void CSarnet::ArrangElementList()
{
    state->childByName.clear();
    for (auto& entry : elementMap) {
        xc::DOMNode* node = const_cast<xc::DOMNode*>(entry.first);
        element* rec = entry.second.record;
        rec->name = Narrow(node->getNodeName());
        rec->isLeaf = IsLeafNode(node);
        rec->text = rec->isLeaf ? TextContent(node) : std::string();
        xc::DOMNode* parentNode = node->getParentNode();
        if (parentNode != nullptr && parentNode->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
            rec->parentName = Narrow(parentNode->getNodeName());
            rec->parent = LocateElementByDomNode(parentNode);
        } else {
            rec->parentName.clear();
            rec->parent = nullptr;
        }
        for (attribute* a : rec->attributes)
            delete a;
        rec->attributes.clear();
        GetAttributeByNode(node, rec->attributes);

        rec->firstChild = nullptr;
        for (xc::DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
            if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
                rec->firstChild = LocateElementByDomNode(c);
                break;
            }
        }
        rec->previous = nullptr;
        for (xc::DOMNode* c = node->getPreviousSibling(); c != nullptr; c = c->getPreviousSibling()) {
            if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
                rec->previous = LocateElementByDomNode(c);
                break;
            }
        }
        rec->next = nullptr;
        for (xc::DOMNode* c = node->getNextSibling(); c != nullptr; c = c->getNextSibling()) {
            if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
                rec->next = LocateElementByDomNode(c);
                break;
            }
        }
    }
}

element* CSarnet::LocateElementByDomNode(xc::DOMNode* node)
{
    try {
        auto it = elementMap.find(node);
        return it == elementMap.end() ? nullptr : it->second.record;
    } catch (...) {
        return nullptr;
    }
}

xc::DOMNode* CSarnet::LocateDOMNodeByElement(const element* record)
{
    return record == nullptr ? nullptr : record->domNode;
}

int32_t CSarnet::GetIndexByDOMNode(const xc::DOMNode* node)
{
    try {
        auto it = elementMap.find(node);
        return it == elementMap.end() ? 0 : it->second.ordinal;
    } catch (...) {
        return -1;
    }
}
