// Internals of CSarnet shared by its source files.  Not installed, not exported.
#pragma once

#include "sarnet.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace sarnet_detail {

namespace xc = XERCES_CPP_NAMESPACE;

// Entity expansions a document may make before its parse fails.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Counts fatal errors of a parse and stops the parse at the first one.
class FatalErrorCounter : public xc::DOMErrorHandler {
public:
    bool handleError(const xc::DOMError& error) override
    {
        if (error.getSeverity() == xc::DOMError::DOM_SEVERITY_FATAL_ERROR) {
            ++fatal;
            return false;
        }
        return true;
    }
    unsigned fatal = 0;
};

// Resolves no external resource: external entities and DTDs stay unread.
class RefusingResolver : public xc::DOMLSResourceResolver {
public:
    xc::DOMLSInput* resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*,
                                    const XMLCh*) override
    {
        return nullptr;
    }
};

// Indexed nodes of one name, in document order.
using NodesOfName = std::vector<xc::DOMNode*>;

struct State {
    FatalErrorCounter errors;
    RefusingResolver resolver;
    xc::SecurityManager security;

    // The builder that parsed the current document, when `Initial` has since replaced it.
    xc::DOMLSParser* retiredBuilder = nullptr;

    // Name table of nodeList, made at each rebuild.
    std::unordered_map<std::string, NodesOfName> byName;
    // Records that AddElement with a parent record registered, counted by node name.
    std::unordered_map<std::string, int32_t> addedByName;
    // Per record, its first child record of each name along its child chain; made on demand
    // and dropped whenever records' names or links are refreshed.
    std::unordered_map<const element*, std::unordered_map<std::string, element*>> childByName;

    void ClearTables()
    {
        byName.clear();
        addedByName.clear();
        childByName.clear();
    }
};

// Helpers with access to CSarnet's fields; each keeps the class's conventions.
struct Ops {
    // Destroys every record of the index and empties the index and its tables.
    static void ClearIndex(CSarnet& s);
    // Drops the current document: a created one is released, a parsed one is left to its
    // builder (a builder retired by Initial goes with its document).
    static void DropDocument(CSarnet& s);
    // Parses one input with the builder into a fresh document and rebuilds the index.
    static int32_t Parse(CSarnet& s, const xc::DOMLSInput* input);
    // Fills a record from a node as GetElementContent does.
    static void FillContent(CSarnet& s, const xc::DOMNode* node, element& out);
    // First record named `name` along the record's child chain, through the child tables.
    static element* ChildByName(CSarnet& s, const element* record, const std::string& name);
    // Creates the element node that AddElement appends: text node first, then attributes.
    static xc::DOMElement* MakeElement(CSarnet& s, const element& record);
    // Serialises the document to a target; false when the serialiser reports failure.
    static bool Serialize(CSarnet& s, xc::XMLFormatTarget& target);
    // Serialises the document into a memory target; false without a document or on failure.
    static bool SerializeToMemory(CSarnet& s, xc::MemBufFormatTarget& target);
};

// UTF-16 <-> UTF-8.  Ill-formed input becomes U+FFFD.
void AppendNarrow(std::string& out, const XMLCh* text, size_t length);
std::string Narrow(const XMLCh* text);
std::u16string Wide(const std::string& text);

// Text content of a node as the DOM defines it (text and CDATA of the subtree, comments and
// processing instructions left out), gathered without recursion.
std::string TextContent(const xc::DOMNode* node);

// Appends one attribute record per attribute of the node, in the attribute map's order.
void AppendAttributes(const xc::DOMNode* node, attributeList& out);

// Hook for the test suites: replaces the platform initialisation.
using PlatformInitializer = void (*)();
PlatformInitializer& PlatformInitializerHook();

}  // namespace sarnet_detail
