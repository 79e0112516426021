// quillet's rounds for the thread-safety suites: documents, batches and resource documents
// parsed with parsers and composites of their own, each giving the engine's dump or the error.
#pragma once

#include <qxtest/files.h>

#include <sstream>
#include <string>
#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include <quillet/kreskinparser.h>
#include <quillet/kresubparserFont.h>
#include <quillet/kresubparserMedia.h>
#include <quillet/kresubparserRS.h>
#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/registry.h"

namespace quillet_rounds {

// The engine classes, the query component and the log history, once before any thread.
inline void Install() {
  reengine::Install();
  qx4m::Install();
  skein::LogHistory::Install();
}

using TessaroTools::tqCompositeQuillet;
using VirEzi::ReportSpec::ireSkinManager;

inline std::string TestFile(const std::string& relative) {
  return qxtest::ReadFile(std::string(QX_SOURCE_ROOT) + "/tests/quillet/" + relative);
}

// One parse through a composite parser with `parser` registered: the engine dump, or the error.
template <class SubParser>
inline std::string ParseWith(SubParser& parser, const std::string& xml) {
  tqCompositeQuillet composite;
  if (composite.Register(&parser, false) != 0) return "register failed";
  std::string out;
  try {
    izu_ptr<itqXmlElement> result;
    const int32_t rc = composite.ParseMemory(xml.data(), xml.size(), result);
    out = rc < 0 ? "xml error: " + composite.ErrorText() : reengine::Dump(result.get());
  } catch (const reParseException& e) {
    out = "error: " + parser.LastError();
  }
  composite.ClearAll();
  return out;
}

// The engine's dump of a document or batch, or the signalled error.
inline std::string ParseSpec(const std::string& xml) {
  SubParseRSXml parser(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  return ParseWith(parser, xml);
}

template <class SubParser>
inline std::string ParseResource(const std::string& xml) {
  SubParser parser;
  return ParseWith(parser, xml);
}

// A skin document read into a manager of its own, with the calling thread's scope error text.
inline std::string ParseSkins(const std::string& text) {
  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created) != 0)
    return "no manager";
  izu_ptr<ireSkinManager> manager;
  if (izu_QueryInto(created.get(), izuID(ireSkinManager::izu_iid), manager) < 0)
    return "no manager";
  Skein400::Scope::ResetRootError();
  reSkinParser parser;
  std::istringstream in(text);
  const int32_t rc = parser.Parse(in, manager);
  return std::to_string(rc) + " [" + Skein400::Scope::CurrentErrorText() + "] " +
         reengine::Dump(manager.get());
}

}  // namespace quillet_rounds
