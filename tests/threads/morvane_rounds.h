// morvane's rounds for the thread-safety suites: whole export runs with objects, message service
// and output folder of their own, each giving its outcome as text.
#pragma once

#include <gtest/gtest.h>
#include <qxtest/files.h>
#include <qxtest/tempdir.h>

#include <iconv.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "ado/ado.h"
#include "automation/automation.h"
#include <morvane/singleton_global.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include "keelson/msgservice.h"
#include <morvane/excelreader.h>
#include <morvane/sqlreader.h>
#include <morvane/txtreader.h>
#include "scripting/textfile.h"
#include <morvane/excelwriter.h>
#include <morvane/tmplwriter.h>
#include <morvane/xmlwriter.h>

namespace morvane_rounds {

using namespace automation;
using namespace morvane;
namespace fs = std::filesystem;

const std::string kSamples = std::string(QX_SOURCE_ROOT) + "/examples/samples";

template <class T>
inline std::shared_ptr<T> Bind(const std::string& path) {
  auto binder = std::make_shared<CMorvane>();
  Bstr p = FromUtf8(path);
  if (!binder->Init(p)) return nullptr;
  std::shared_ptr<IMorvaneEvent> sink = std::make_shared<CMorvaneEvent_Node2Object>();
  return std::dynamic_pointer_cast<T>(binder->Parser(sink));
}

// The names of the files in a folder, in order, and the bytes of those ending in .xml.
inline std::string Folder(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) {
    out += n + "\n";
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0)
      out += qxtest::ReadFile(dir / n) + "\n";
  }
  return out;
}

inline std::vector<std::shared_ptr<CXBizDataTable>> Tables(
    const std::shared_ptr<CXBizDataSet>& ds) {
  std::vector<std::shared_ptr<CXBizDataTable>> out;
  for (auto& e : *ds->get_BizDataTableList()) out.push_back(e.item.ToObjectOf<CXBizDataTable>());
  return out;
}

// Copies every table from the reader to the writer; the rows as read, as text.
inline std::string Copy(const std::shared_ptr<IDataSetCursor>& reader,
                        const std::shared_ptr<IDataSetWriter>& writer,
                        const std::shared_ptr<CXBizDataSet>& ds, const std::string& csvDir) {
  std::string rows;
  for (auto& table : Tables(ds)) {
    Bstr name = table->get_name();
    auto cursor = reader->CreateDataTableCursor(name);
    if (auto txt = std::dynamic_pointer_cast<CTblCursor_Txt>(cursor)) {
      Bstr path = FromUtf8(csvDir + "/" + ToUtf8(name) + ".csv");
      txt->SetImportFilePath(path);
    }
    cursor->OpenData();
    auto tw = writer->GetTableWriter(name);
    for (VBool more = cursor->MoveFirst(); more; more = cursor->MoveNext()) {
      std::string line;
      for (auto& e : *table->get_ColumnList()) {
        Bstr field = e.item.ToObjectOf<CXColumn>()->get_name();
        Bstr value = cursor->GetFieldValue(field);
        line += (line.empty() ? "" : " | ") + ToUtf8(value);
        tw->SetFieldValue(field, value);
      }
      tw->MoveNext();
      rows += ToUtf8(name) + ": " + line + "\n";
    }
    cursor->CloseData();
  }
  return rows;
}

inline std::string SqliteDriver() {
  glob_t g{};
  std::string found;
  if (glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc)
    found = g.gl_pathv[0];
  globfree(&g);
  return found;
}

class MorvaneRig {
 public:
  static void Start() {
    scripting::SetAnsiCodePage("GB18030");
    PinCharsets();
    temp = new qxtest::TempDir("morvane-threads");
    root = temp->path();
    database = (root / "sales.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc =
        sqlite3_exec(db, qxtest::ReadFile(kSamples + "/morvane-export/sales.sql").c_str(), nullptr,
                     nullptr, &error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << (error ? error : "");
  }
  static void Stop() {
    delete temp;
    temp = nullptr;
    for (iconv_t cd : pinned) iconv_close(cd);
    pinned.clear();
  }

  // glibc loads a charset's gconv module with dlopen when a converter is first opened and
  // unloads it with dlclose soon after the last one is closed.  ThreadSanitizer cannot see the
  // loader's own lock, and while it reports on the loader's memory it can deadlock with it; so
  // the suite keeps one converter of each charset the runs use open from start to end, and no
  // module comes and goes while the threads run.  For the same reason (glibc's tzset lock) TZ
  // names the system's default zone explicitly when it is unset: glibc then keeps the zone it
  // read instead of reading it again on every local-time conversion inside libzip.
  static void PinCharsets() {
    const std::pair<const char*, const char*> pairs[] = {
        {"UTF-16LE", "GB18030"}, {"GB18030", "UTF-16LE"}, {"UTF-16LE", "UTF-8"},
        {"CP936", "UTF-16LE"},   {"GB2312", "UTF-16LE"},  {"UTF-8", "GB2312"},
        {"GB2312", "UTF-8"},     {"UTF-8", "CP936"}};
    for (const auto& [to, from] : pairs) {
      iconv_t cd = iconv_open(to, from);
      if (cd != iconv_t(-1)) pinned.push_back(cd);
    }
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  // The output folder of one round, made empty.
  static fs::path OutDir(const std::string& tag) {
    fs::path d = root / tag;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }

  // Binds both sample configurations: what the bound objects say about themselves.
  static std::string BindRound() {
    std::string out;
    for (const char* f : {"morvane/sales.xml", "morvane/tiny.xml", "morvane-export/data.xml",
                          "morvane-excel/data.xml"}) {
      auto list = Bind<CXBizDataSetList>(kSamples + "/" + f);
      out += f;
      if (!list) {
        out += " not bound\n";
        continue;
      }
      for (auto& e : *list->get_BizDataSetList()) {
        auto ds = e.item.ToObjectOf<CXBizDataSet>();
        out += " " + ToUtf8(ds->get_name()) + "(" + std::to_string(Tables(ds).size()) + ")";
      }
      out += "\n";
    }
    out += Bind<CXBizDataSetList>(kSamples + "/morvane/broken.xml") ? "broken bound\n"
                                                                    : "broken refused\n";
    return out;
  }

  // The SQL reader over SQLite into the XML writer, one data set.
  static std::string SqlToXml(const std::string& set, const std::string& tag) {
    auto log = keelson::CaptureMsgService::New();
    auto global = std::make_shared<CSingletonGlobal>();
    global->SetProcessMsgService(log);
    std::string out;
    {
      auto data = Bind<CXBizDataSetList>(kSamples + "/morvane-export/data.xml");
      auto getters = Bind<CXDataSetGetterList>(kSamples + "/morvane-export/getters.xml");
      if (!data || !getters) return "not bound";
      const fs::path dir = OutDir(tag);
      auto conn = ado::Connection::New();
      conn->put_ConnectionString(
          FromUtf8("Driver=" + SqliteDriver() + ";Database=" + database + ";"));
      auto readers = std::make_shared<CCursorFactory_SqlList>();
      readers->Init(conn, getters, data);
      auto writers = std::make_shared<CWriterFactory_XML>();
      Bstr outDir = FromUtf8(dir.string());
      writers->Init(outDir, data);
      Bstr name = FromUtf8(set);
      auto ds = data->DataSet(name);
      auto reader = readers->CreateDataSetCursor(name);
      auto writer = writers->CreateDataSetWriter(name);
      if (!reader->OpenData()) return "not opened";
      writer->StartWriter();
      out = Copy(reader, writer, ds, "");
      writer->EndWriter();
      reader->CloseData();
      out += Folder(dir);
      fs::remove_all(dir);
    }
    for (auto& l : log->Lines()) out += "log: " + ToUtf8(l) + "\n";
    global->SetProcessMsgService(nullptr);
    ReleaseThreadState();
    return out;
  }

  // Text files into an Excel workbook, the workbook read back into an Excel HTML template.
  static std::string Sheets(const std::string& tag) {
    auto log = keelson::CaptureMsgService::New();
    auto global = std::make_shared<CSingletonGlobal>();
    global->SetProcessMsgService(log);
    std::string out;
    {
      const std::string samples = kSamples + "/morvane-excel";
      auto data = Bind<CXBizDataSetList>(samples + "/data.xml");
      auto getters = Bind<CXDataSetGetterList>(samples + "/getters.xml");
      if (!data || !getters) return "not bound";
      Bstr set = u"Orders";
      auto ds = data->DataSet(set);
      const fs::path dir = OutDir(tag);
      Bstr outDir = FromUtf8(dir.string());

      auto txtFactory = std::make_shared<CCursorFactory_Txt>();
      txtFactory->Init(getters, data);
      auto excelWriters = std::make_shared<CWriterFactory_Excel>();
      excelWriters->Init(outDir, data);
      auto txt = txtFactory->CreateDataSetCursor(set);
      auto xw = excelWriters->CreateDataSetWriter(set);
      txt->OpenData();
      xw->StartWriter();
      out += "text:\n" + Copy(txt, xw, ds, samples);
      xw->EndWriter();
      txt->CloseData();
      excelWriters->CloseMe();

      auto excelFactory = std::make_shared<CCursorFactory_Excel>();
      excelFactory->Init(getters, data);
      auto xr =
          std::dynamic_pointer_cast<CDataSetCursor_Excel>(excelFactory->CreateDataSetCursor(set));
      Bstr workbook = outDir + u"/" + ds->get_caption() + u".xls";
      xr->SetImportFilePath(workbook);
      if (!xr->OpenData()) return out + "workbook not opened";
      auto tmplWriters = std::make_shared<CWriterFactory_ExcelHTmpl>();
      Bstr templates = FromUtf8(samples + "/templates");
      tmplWriters->Init(outDir, templates, data);
      auto tw = std::dynamic_pointer_cast<CDataSetWriter_ExcelHTmpl>(
          tmplWriters->CreateDataSetWriter(set));
      tw->put_OutFileNamePix(u"html_");
      tw->StartWriter();
      out += "workbook:\n" + Copy(xr, tw, ds, samples);
      tw->EndWriter();
      xr->CloseData();
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("html_", 0) == 0) out += n + "\n" + qxtest::ReadFile(e.path()) + "\n";
      }
      fs::remove_all(dir);
    }
    for (auto& l : log->Lines()) out += "log: " + ToUtf8(l) + "\n";
    global->SetProcessMsgService(nullptr);
    ReleaseThreadState();
    return out;
  }

  static inline qxtest::TempDir* temp = nullptr;
  static inline fs::path root;
  static inline std::vector<iconv_t> pinned;
  static inline std::string database;
};
}  // namespace morvane_rounds
