// Public interface of the pellix in-process server: the type library's identifiers, the three
// dual interfaces and the module's entry points.  The interfaces are pure virtual classes, so a
// client needs no symbol of the library besides the four entry points.
#pragma once

#include <pellix/pellix_export.h>

#include <win/bstr.h>
#include <win/com.h>
#include <win/unknown.h>
#include <win/variant.h>

namespace pellix {

// Type library PELLIXLib 1.0, locale 0.
inline constexpr GUID LIBID_PELLIXLib = {
    0xC1C5C8C1, 0xFF57, 0x11D5, {0x8E, 0xC2, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};

// Looked up by DllGetClassObject in kObjectMap, and also the name of the class's key under CLSID
// in the registry. With a different value, clients built earlier and entries already registered
// would point at a class the module no longer answers for.
inline constexpr CLSID CLSID_TopologyParser = {
    0xC1C5C8CF, 0xFF57, 0x11D5, {0x8E, 0xC2, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};
// Names the interface's key under Interface in the registry, written by RegisterTypeLibAt and
// deleted by UnregisterTypeLib. It differs from the class id above only in the last digit of the
// first field, CE against CF, so the two are easily swapped.
inline constexpr IID IID_ITopologyParser = {
    0xC1C5C8CE, 0xFF57, 0x11D5, {0x8E, 0xC2, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};
inline constexpr CLSID CLSID_SessionParser = {
    0x8A4455B2, 0xFF58, 0x11D5, {0x8E, 0xC2, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};
inline constexpr IID IID_ISessionParser = {
    0x8A4455B1, 0xFF58, 0x11D5, {0x8E, 0xC2, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};
inline constexpr CLSID CLSID_ScriptParamParser = {
    0x9B66A5D9, 0x21A3, 0x11D6, {0x8E, 0xCF, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};
inline constexpr IID IID_IScriptParamParser = {
    0x9B66A5D8, 0x21A3, 0x11D6, {0x8E, 0xCF, 0x00, 0x50, 0xDA, 0x60, 0x8A, 0x02}};

// Reads and edits a topology file: TopologyObjects/Servers/server.
struct ITopologyParser : public IDispatch {
  // Ties the id to the type, so code that is given only the interface type can reach the id at
  // compile time.
  static constexpr IID iid = IID_ITopologyParser;
  using interface_base = IDispatch;
  // The declaration order from here down is a binary contract: it fixes the vtable slots that
  // follow those of IDispatch. A method added, removed or moved in the middle makes clients built
  // earlier call the wrong one.
  virtual HRESULT GetDevices(VARIANT* pDevicesArray) = 0;
  virtual HRESULT GetNumServers(LONG* pNumServers) = 0;
  virtual HRESULT Load(BSTR FileName) = 0;
  virtual HRESULT Save(BSTR FileName) = 0;
  // Turns a position into the id that the accessors below take; a client walking the servers by
  // index has to come through here first.
  virtual HRESULT GetServerIdByIndex(LONG ServerIndex, LONG* pServerId) = 0;
  // By COM convention a BSTR handed out through a pointer belongs to the caller, who frees it with
  // SysFreeString, while a BSTR passed in stays the caller's.
  virtual HRESULT get_ServerName(LONG ServerId, BSTR* pVal) = 0;
  virtual HRESULT put_ServerName(LONG ServerId, BSTR newVal) = 0;
  virtual HRESULT get_ServerType(LONG ServerId, BSTR* pVal) = 0;
  virtual HRESULT put_ServerType(LONG ServerId, BSTR newVal) = 0;
  virtual HRESULT get_ServerProduct(LONG ServerId, BSTR* pVal) = 0;
  virtual HRESULT put_ServerProduct(LONG ServerId, BSTR newVal) = 0;
  virtual HRESULT get_ProductVersion(LONG ServerId, BSTR* pVal) = 0;
  virtual HRESULT put_ProductVersion(LONG ServerId, BSTR newVal) = 0;
  virtual HRESULT get_ServerOS(LONG ServerId, BSTR* pVal) = 0;
  virtual HRESULT put_ServerOS(LONG ServerId, BSTR newVal) = 0;
  virtual HRESULT get_ServerIpAddress(LONG ServerId, BSTR* pVal) = 0;
  virtual HRESULT put_ServerIpAddress(LONG ServerId, BSTR newVal) = 0;
  virtual HRESULT GetNumServersWithoutInjectors(LONG* pNumNonInjectors) = 0;

 protected:
  // Protected and not virtual, so a client cannot delete an object through the interface pointer;
  // it gives up its reference with Release.
  ~ITopologyParser() = default;
};

// Reads, builds and edits a session file: Session with its Step children.
struct ISessionParser : public IDispatch {
  static constexpr IID iid = IID_ISessionParser;
  using interface_base = IDispatch;
  virtual HRESULT Load(BSTR FileName) = 0;
  virtual HRESULT Save(BSTR FileName) = 0;
  virtual HRESULT GetNumSteps(LONG* pNumSteps) = 0;
  virtual HRESULT GetStepNameByIndex(LONG StepIndex, BSTR* ppStepName) = 0;
  // Two of the three results are BSTRs, so the caller has two strings to free after one call.
  virtual HRESULT GetStepByIndex(LONG StepIndex, BSTR* ppStepName, LONG* bStepEnabled,
                                 BSTR* ppScenarioFilePath) = 0;
  virtual HRESULT GetStepIndexByName(BSTR StepName, LONG* StepIndex) = 0;
  virtual HRESULT InsertStep(LONG Index, BSTR StepName, LONG Enable, BSTR ScenarioFilePath,
                             BSTR Description, BSTR Warning, BSTR GoalType, LONG GoalValue) = 0;
  virtual HRESULT RemoveStep(BSTR StepName) = 0;
  virtual HRESULT ReorderStep(LONG OldStepIndex, LONG NewStepIndex) = 0;
  // The step name is the key of the per-step get_ and put_ methods, so after a rename callers have
  // to pass the new name.
  virtual HRESULT RenameStep(BSTR StepName, BSTR NewStepName) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT IsStepNameUnique(BSTR StepName, LONG* bUnique) = 0;
  virtual HRESULT get_StepEnabled(BSTR StepName, LONG* pVal) = 0;
  virtual HRESULT put_StepEnabled(BSTR StepName, LONG newVal) = 0;
  virtual HRESULT get_StepScenarioFilePath(BSTR StepName, BSTR* pVal) = 0;
  virtual HRESULT put_StepScenarioFilePath(BSTR StepName, BSTR newVal) = 0;
  virtual HRESULT get_StepDescription(BSTR StepName, BSTR* pVal) = 0;
  virtual HRESULT put_StepDescription(BSTR StepName, BSTR newVal) = 0;
  virtual HRESULT get_StepWarning(BSTR StepName, BSTR* pVal) = 0;
  virtual HRESULT put_StepWarning(BSTR StepName, BSTR newVal) = 0;
  virtual HRESULT get_GoalType(BSTR StepName, BSTR* pVal) = 0;
  virtual HRESULT put_GoalType(BSTR StepName, BSTR newVal) = 0;
  virtual HRESULT get_GoalValue(BSTR StepName, LONG* pVal) = 0;
  virtual HRESULT put_GoalValue(BSTR StepName, LONG newVal) = 0;
  // From here on the accessors take no step name: these values belong to the session, not to one
  // step.
  virtual HRESULT get_GlobalScenarioFilePath(BSTR* pVal) = 0;
  virtual HRESULT put_GlobalScenarioFilePath(BSTR newVal) = 0;
  virtual HRESULT get_TopologyFilePath(BSTR* pVal) = 0;
  virtual HRESULT put_TopologyFilePath(BSTR newVal) = 0;
  virtual HRESULT get_AlertFilePath(BSTR* pVal) = 0;
  virtual HRESULT put_AlertFilePath(BSTR newVal) = 0;

 protected:
  ~ISessionParser() = default;
};

// Reads a script's parameter settings: ParameterSettings with one element per parameter.
struct IScriptParamParser : public IDispatch {
  static constexpr IID iid = IID_IScriptParamParser;
  using interface_base = IDispatch;
  virtual HRESULT Load(BSTR FileName) = 0;
  virtual HRESULT GetNumParameters(LONG* pNumParameters) = 0;
  virtual HRESULT GetParameterByIndex(LONG ParamIndex, BSTR* ppParamName, LONG* ppParamFlags,
                                      BSTR* ppParamDefaultVal, BSTR* ppParamUrlPrefix,
                                      BSTR* ppParamDescription) = 0;

 protected:
  ~IScriptParamParser() = default;
};

}  // namespace pellix

// The module's entry points.
extern "C" {
// S_OK only while the module's lock count is 0; a factory reference or an outstanding
// LockServer(TRUE) is enough for S_FALSE.
PELLIX_API HRESULT DllCanUnloadNow();
PELLIX_API HRESULT DllGetClassObject(const CLSID& rclsid, const IID& riid, void** ppv);
PELLIX_API HRESULT DllRegisterServer();
// Registrations are counted, so S_FALSE, still a success code, tells that the type library has
// registrations left.
PELLIX_API HRESULT DllUnregisterServer();
}
