// TopologyParser: the servers of a topology file, TopologyObjects/Servers/server.
#include "classes.h"
#include "dom.h"
#include "object.h"
#include <pellix/pellix.h>
#include "text.h"

#include <span>
#include <string>

namespace pellix {

namespace {

// Every query starts with "./server" and runs from m_contextNode, so servers are found only when
// that node is the Servers element whose path Load passes on. Methods that need the node return
// E_POINTER while it is null. Public methods run their bodies inside Guarded and report through
// the HRESULT.
class TopologyParser final : public ParserObject<TopologyParser, ITopologyParser> {
 public:
  // A property's get and put entries share one number, 6 to 11, and differ only in being propget
  // or propput. Late-bound callers depend on these names and numbers, so a new member needs an
  // unused number. The table is static, so the returned span stays valid.
  static std::span<const win::DispMember> DispatchMembers() {
    using D = win::DispTable<TopologyParser>;
    using T = TopologyParser;
    static const win::DispMember members[] = {
        D::method<&T::GetDevices>(u"GetDevices", 1, win::retval, {}, u"method GetDevices"),
        D::method<&T::GetNumServers>(u"GetNumServers", 2, win::retval, {}, u"method GetNumServers"),
        D::method<&T::Load>(u"Load", 3, {}, u"method Load"),
        D::method<&T::Save>(u"Save", 4, {}, u"method Save"),
        D::method<&T::GetServerIdByIndex>(u"GetServerIdByIndex", 5, win::retval, {},
                                          u"method GetServerIdByIndex"),
        D::propget<&T::get_ServerName>(u"ServerName", 6, {}, u"property ServerName"),
        D::propput<&T::put_ServerName>(u"ServerName", 6, {}, u"property ServerName"),
        D::propget<&T::get_ServerType>(u"ServerType", 7, {}, u"property ServerType"),
        D::propput<&T::put_ServerType>(u"ServerType", 7, {}, u"property ServerType"),
        D::propget<&T::get_ServerProduct>(u"ServerProduct", 8, {}, u"property ServerProduct"),
        D::propput<&T::put_ServerProduct>(u"ServerProduct", 8, {}, u"property ServerProduct"),
        D::propget<&T::get_ProductVersion>(u"ProductVersion", 9, {}, u"property ProductVersion"),
        D::propput<&T::put_ProductVersion>(u"ProductVersion", 9, {}, u"property ProductVersion"),
        D::propget<&T::get_ServerOS>(u"ServerOS", 10, {}, u"property ServerOS"),
        D::propput<&T::put_ServerOS>(u"ServerOS", 10, {}, u"property ServerOS"),
        D::propget<&T::get_ServerIpAddress>(u"ServerIpAddress", 11, {},
                                            u"property ServerIpAddress"),
        D::propput<&T::put_ServerIpAddress>(u"ServerIpAddress", 11, {},
                                            u"property ServerIpAddress"),
        D::method<&T::GetNumServersWithoutInjectors>(u"GetNumServersWithoutInjectors", 12,
                                                     win::retval, {},
                                                     u"method GetNumServersWithoutInjectors"),
    };
    return members;
  }
  static const char16_t* DispatchTypeName() { return u"ITopologyParser"; }

  // Builds a two-dimensional array of variants: the first index is the server's position in the
  // list, the second is 0 for name, 1 for type and 2 for OS. With two servers the bounds are 2 by
  // 3, and element [1,2] is the second server's OS.
  HRESULT GetDevices(VARIANT* pDevicesArray) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !pDevicesArray) return E_POINTER;
      // Sets the result to VT_EMPTY before any step that can fail, so an early return leaves the
      // caller a valid variant. VariantInit does not release an earlier value.
      VariantInit(pDevicesArray);
      ComPtr<IXMLDOMNodeList> servers;
      HRESULT hr = SelectList(m_contextNode.Get(), u"./server", servers);
      // Tested against S_OK rather than with FAILED, so a success code such as S_FALSE also ends
      // the call and reaches the caller unchanged.
      if (hr != S_OK) return hr;
      LONG count = 0;
      hr = ListLength(servers.Get(), count);
      if (hr != S_OK) return hr;
      SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(count), 0}, {3, 0}};
      SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
      if (!array) return E_OUTOFMEMORY;
      // Destroys the array on every early return and when an exception passes through;
      // SafeArrayDestroy also clears the elements already filled.
      struct ArrayGuard {
        SAFEARRAY* a;
        ~ArrayGuard() {
          if (a) SafeArrayDestroy(a);
        }
      } guard{array};
      // The order here fixes the column numbers. The strings are built once and reused for each
      // server.
      const Bstr columnNames[3] = {Bstr(u"name"), Bstr(u"type"), Bstr(u"OS")};
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> item;
        hr = ListItem(servers.Get(), i, item);
        if (hr != S_OK) return hr;
        ComPtr<IXMLDOMElement> element;
        hr = item.Get()->QueryInterface(IID_IXMLDOMElement, element.OutVoid());
        // A list item that is not an element is reported as E_POINTER, not as E_NOINTERFACE.
        if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !element)) return E_POINTER;
        if (hr != S_OK) return hr;
        // Each value is read straight into its element of the array (which starts VT_EMPTY).
        for (LONG c = 0; c < 3; ++c) {
          // SafeArrayPtrOfIndex takes the indexes with the leftmost dimension first, so the server
          // comes before the column.
          LONG index[2] = {i, c};
          void* slot = nullptr;
          hr = SafeArrayPtrOfIndex(array, index, &slot);
          if (hr != S_OK) return hr;
          hr = element->getAttribute(columnNames[c].Get(), static_cast<VARIANT*>(slot));
          // One value that does not come back with S_OK drops the whole array, so the caller
          // receives either a complete table or an empty variant.
          if (hr != S_OK) return hr;
        }
      }
      // The variant takes ownership of the array only here, when every element is filled. Clearing
      // guard.a then keeps the guard from destroying what the caller now owns.
      pDevicesArray->vt = VT_ARRAY | VT_VARIANT;
      pDevicesArray->parray = guard.a;
      guard.a = nullptr;
      return S_OK;
    });
  }

  HRESULT GetNumServers(LONG* pNumServers) override {
    return Guarded([&] { return CountOf(u"./server", pNumServers); });
  }

  // In XPath a comparison with a missing attribute is false even for !=, so a server without a
  // type attribute is not counted. The text comparison is case-sensitive.
  HRESULT GetNumServersWithoutInjectors(LONG* pNumNonInjectors) override {
    return Guarded(
        [&] { return CountOf(u"./server[@type != \"Load Generator\"]", pNumNonInjectors); });
  }

  HRESULT Load(BSTR FileName) override {
    return Guarded([&] { return this->LoadDocument(FileName, u"TopologyObjects/Servers"); });
  }

  // Needs only the document, not the context node. The property setters do not call this, so a
  // caller who wants changes in a file has to save.
  HRESULT Save(BSTR FileName) override {
    return Guarded([&]() -> HRESULT {
      if (!m_document) return E_POINTER;
      return SaveDocument(m_document.Get(), FileName);
    });
  }

  // Turns a position, counted from 0 as in GetDevices, into the identifier that the property
  // methods take. ParseDecimal never fails: id "12b" gives 12 and an id without digits gives 0. On
  // a failed step *pServerId is left untouched.
  HRESULT GetServerIdByIndex(LONG ServerIndex, LONG* pServerId) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !pServerId) return E_POINTER;
      ComPtr<IXMLDOMNodeList> servers;
      HRESULT hr = SelectList(m_contextNode.Get(), u"./server", servers);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> server;
      hr = ListItem(servers.Get(), ServerIndex, server);
      if (hr != S_OK) return hr;
      Bstr id;
      hr = AttributeText(server.Get(), u"id", id);
      if (hr != S_OK) return hr;
      *pServerId = ParseDecimal(id.View());
      return S_OK;
    });
  }

// Defines the getter and setter for one property. ServerId is matched against the id attribute and
// is not a position in the list. The Property part must agree with the get_ and put_ names used in
// DispatchMembers.
#define PELLIX_SERVER_PROPERTY(Property, attribute)                                  \
  HRESULT get_##Property(LONG ServerId, BSTR* pVal) override {                       \
    return Guarded([&] { return GetServerAttribute(ServerId, attribute, pVal); });   \
  }                                                                                  \
  HRESULT put_##Property(LONG ServerId, BSTR newVal) override {                      \
    return Guarded([&] { return SetServerAttribute(ServerId, attribute, newVal); }); \
  }
  // The second argument is the XML attribute name, which is case-sensitive and often differs from
  // the property name, as with ServerIpAddress and IPAddress.
  PELLIX_SERVER_PROPERTY(ServerName, u"name")
  PELLIX_SERVER_PROPERTY(ServerType, u"type")
  PELLIX_SERVER_PROPERTY(ServerProduct, u"product")
  PELLIX_SERVER_PROPERTY(ProductVersion, u"version")
  PELLIX_SERVER_PROPERTY(ServerOS, u"OS")
  PELLIX_SERVER_PROPERTY(ServerIpAddress, u"IPAddress")
#undef PELLIX_SERVER_PROPERTY

 private:
  // Counts the nodes a query selects from the context node. The length goes through a local, so
  // *count changes only on success.
  HRESULT CountOf(const char16_t* query, LONG* count) {
    if (!m_contextNode || !count) return E_POINTER;
    ComPtr<IXMLDOMNodeList> list;
    HRESULT hr = SelectList(m_contextNode.Get(), query, list);
    if (hr != S_OK) return hr;
    LONG length = 0;
    hr = ListLength(list.Get(), length);
    if (hr != S_OK) return hr;
    *count = length;
    return S_OK;
  }

  // The attribute node of the first server whose id text equals the identifier in decimal.
  // The server is selected first and its attribute read from it, so a later server with the
  // same id never lends its attribute to an earlier one that lacks it.
  HRESULT FindServerAttribute(LONG serverId, const char16_t* attribute, ComPtr<IXMLDOMNode>& out) {
    // The comparison is between texts: 7 gives ./server[@id = "7"], which does not match id "07".
    // FormatDecimal yields only digits and a minus sign, so the quoted value needs no escaping.
    const std::u16string query = u"./server[@id = \"" + FormatDecimal(serverId) + u"\"]";
    ComPtr<IXMLDOMNode> server;
    // The context node is not tested here; both callers return E_POINTER for a null one first.
    HRESULT hr = SelectSingle(m_contextNode.Get(), query, server);
    if (hr != S_OK) return hr;
    return AttributeNode(server.Get(), attribute, out);
  }

  HRESULT GetServerAttribute(LONG serverId, const char16_t* attribute, BSTR* value) {
    if (!m_contextNode || !value) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = FindServerAttribute(serverId, attribute, node);
    if (hr != S_OK) return hr;
    return TextTo(node.Get(), value);
  }

  // Writes into the attribute node that the lookup gives. If the lookup returns anything but S_OK,
  // that code goes back to the caller and nothing is written.
  HRESULT SetServerAttribute(LONG serverId, const char16_t* attribute, BSTR value) {
    if (!m_contextNode) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = FindServerAttribute(serverId, attribute, node);
    if (hr != S_OK) return hr;
    return SetNodeText(node.Get(), win::BstrView(value));
  }
};

}  // namespace

// The class sits in an unnamed namespace, so other source files create the object through this
// function.
HRESULT CreateTopologyParser(IUnknown* outer, const IID& iid, void** ppv) {
  return TopologyParser::Create(outer, iid, ppv);
}

}  // namespace pellix
