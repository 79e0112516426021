// MGlobal: the per-thread global state of the component (registry of cursor factories, the
// host's message service, the export-field and script-evaluator singletons) and the log line
// writer.  Each thread has its own copy, released by automation::ReleaseThreadState or when
// the thread ends.
#pragma once
#include <memory>

#include "automation/automation.h"
#include "keelson/msgservice.h"

namespace morvane {

class ICursorFactory;
class CExt_ExportField;
class CVBScript;

// Adds the factory under its name; a name already registered raises DuplicateKey.
void RegisterCursorFactory(const std::shared_ptr<ICursorFactory>& factory);
// Replaces the thread's message service (nullptr clears it).
void StoreMsgService(const keelson::MsgServiceRef& service);
// Passes line unchanged to the thread's message service; dropped when none is set.  A failure
// result of the service is raised.
void ShowProcessMsg(const automation::Bstr& line);
// The thread's instances, created on first request.
std::shared_ptr<CExt_ExportField> GetExportFieldFunctions();
std::shared_ptr<CVBScript> GetScriptEvaluator();
// The thread's registry of cursor factories (nullptr until the first registration).
std::shared_ptr<automation::Collection> CursorFactoryRegistry();

}  // namespace morvane
