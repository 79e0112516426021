/*
 * Holds one GlobalState per thread and is the way to reach it: each function goes through State(),
 * so what one thread registers, stores or creates is not seen by another. The members start out
 * null and are filled on first registration, on first request or by StoreMsgService.
 */
#include "common/mglobal.h"

#include <morvane/export_field.h>
#include <morvane/vbscript.h>
#include <morvane/exchange.h>

namespace morvane {

using namespace automation;

namespace {

struct GlobalState {
  std::shared_ptr<Collection> factories;
  keelson::MsgServiceRef msgService;
  std::shared_ptr<CExt_ExportField> exportFields;
  std::shared_ptr<CVBScript> scriptEvaluator;
};

GlobalState& State() { return ThreadState<GlobalState>(); }

}  // namespace

void RegisterCursorFactory(const std::shared_ptr<ICursorFactory>& factory) {
  if (!factory) throw AutomationError(ErrorKind::ObjectNotSet);
  // The name is read before the state is touched, so a failure here leaves no empty registry
  // behind.
  Bstr key = factory->get_name();
  auto& s = State();
  if (!s.factories) s.factories = Collection::New();
  s.factories->Add(Variant(factory), key);
}

void StoreMsgService(const keelson::MsgServiceRef& service) { State().msgService = service; }

void ShowProcessMsg(const Bstr& line) {
  // Fetched once, so the test and the call concern the same service even if ShowMsg leads back to
  // StoreMsgService.
  keelson::MsgServiceRef service = State().msgService;
  if (!service) return;
  Bstr copy = line;
  int32_t hr = service->ShowMsg(copy);
  if (hr < 0) throw AutomationError::FromHResult(hr, u"The message service failed to show a line");
}

std::shared_ptr<CExt_ExportField> GetExportFieldFunctions() {
  auto& s = State();
  if (!s.exportFields) s.exportFields = std::make_shared<CExt_ExportField>();
  return s.exportFields;
}

std::shared_ptr<CVBScript> GetScriptEvaluator() {
  auto& s = State();
  if (!s.scriptEvaluator) s.scriptEvaluator = std::make_shared<CVBScript>();
  return s.scriptEvaluator;
}

std::shared_ptr<Collection> CursorFactoryRegistry() { return State().factories; }

}  // namespace morvane
