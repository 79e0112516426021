// ScriptParamParser: the parameters of a script, one element child of ParameterSettings each.
#include "classes.h"
#include "dom.h"
#include "object.h"
#include <pellix/pellix.h>
#include "text.h"

#include <span>

namespace pellix {

namespace {

// Reads a script's parameters from an XML document and hands them out by position. Load has to
// succeed first: the two getters work from m_contextNode and return E_POINTER while it is null.
// Nothing is cached between calls, as each getter selects the element children again, whatever
// their tag name. An index is therefore a position in document order, below the count that
// GetNumParameters reports.
class ScriptParamParser final : public ParserObject<ScriptParamParser, IScriptParamParser> {
 public:
  static std::span<const win::DispMember> DispatchMembers() {
    using D = win::DispTable<ScriptParamParser>;
    using T = ScriptParamParser;
    // Static because the returned span only refers to this array and outlives the call.
    static const win::DispMember members[] = {
        D::method<&T::Load>(u"Load", 1, {}, u"method Load"),
        D::method<&T::GetNumParameters>(u"GetNumParameters", 2, win::retval, {},
                                        u"method GetNumParameters"),
        D::method<&T::GetParameterByIndex>(u"GetParameterByIndex", 3, {},
                                           u"method GetParameterByIndex"),
    };
    return members;
  }
  static const char16_t* DispatchTypeName() { return u"IScriptParamParser"; }

  HRESULT Load(BSTR FileName) override {
    return Guarded([&] { return this->LoadDocument(FileName, u"ParameterSettings"); });
  }

  HRESULT GetNumParameters(LONG* pNumParameters) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !pNumParameters) return E_POINTER;
      ComPtr<IXMLDOMNodeList> children;
      HRESULT hr = SelectList(m_contextNode.Get(), u"./*", children);
      if (hr != S_OK) return hr;
      // Counted into a local, so the caller's variable stays untouched on failure.
      LONG count = 0;
      hr = ListLength(children.Get(), count);
      if (hr != S_OK) return hr;
      *pNumParameters = count;
      return S_OK;
    });
  }

  HRESULT GetParameterByIndex(LONG ParamIndex, BSTR* ppParamName, LONG* ppParamFlags,
                              BSTR* ppParamDefaultVal, BSTR* ppParamUrlPrefix,
                              BSTR* ppParamDescription) override {
    return Guarded([&]() -> HRESULT {
      // Every output is required, even those for optional attributes; the check precedes any
      // write.
      if (!m_contextNode || !ppParamName || !ppParamFlags || !ppParamDefaultVal ||
          !ppParamUrlPrefix || !ppParamDescription)
        return E_POINTER;
      ComPtr<IXMLDOMNodeList> children;
      HRESULT hr = SelectList(m_contextNode.Get(), u"./*", children);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> parameter;
      hr = ListItem(children.Get(), ParamIndex, parameter);
      // Testing against S_OK, not FAILED, also stops on S_FALSE, which goes back to the caller
      // before a missing node is used.
      if (hr != S_OK) return hr;

      ComPtr<IXMLDOMNode> attribute;
      hr = AttributeNode(parameter.Get(), u"Name", attribute);
      if (hr != S_OK) return hr;
      hr = TextTo(attribute.Get(), ppParamName);
      if (hr != S_OK) return hr;

      hr = AttributeNode(parameter.Get(), u"Flags", attribute);
      if (hr != S_OK) return hr;
      // Name and Flags are mandatory: without either, the call ends here with that result. Flags
      // is decimal text, so it passes through a local string before conversion.
      Bstr flags;
      hr = NodeText(attribute.Get(), flags);
      if (hr != S_OK) return hr;
      *ppParamFlags = ParseDecimal(flags.View());

      const struct {
        const char16_t* name;
        BSTR* out;
      } optional[] = {{u"DefaultValue", ppParamDefaultVal},
                      {u"UrlPrefix", ppParamUrlPrefix},
                      {u"Description", ppParamDescription}};
      for (const auto& o : optional) {
        hr = AttributeNode(parameter.Get(), o.name, attribute);
        // Running out of memory is no absent attribute: the text would be lost.
        if (hr == E_OUTOFMEMORY) return hr;
        // An absent attribute becomes an allocated empty string that the caller owns. A parameter
        // with just Name and Flags thus still returns S_OK, with three empty strings.
        if (hr != S_OK) {
          *o.out = Bstr(u"").Detach();
          continue;
        }
        // Once the attribute is found, failing to read its text is an error, not a reason for the
        // empty default.
        hr = TextTo(attribute.Get(), o.out);
        if (hr != S_OK) return hr;
      }
      return S_OK;
    });
  }
};

}  // namespace

HRESULT CreateScriptParamParser(IUnknown* outer, const IID& iid, void** ppv) {
  return ScriptParamParser::Create(outer, iid, ppv);
}

}  // namespace pellix
