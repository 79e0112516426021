// tandrel's rounds for the thread-safety suites: a loopback reading server with its scripts, and
// clients of their own making calls against it, each giving its outcome as text.
#pragma once

#include <gtest/gtest.h>
#include <qxtest/files.h>
#include <qxtest/tandrel.h>
#include <qxtest/tempdir.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include <tandrel/CWinNetworkWebServices.h>
#include <tandrel/TvSoapParameter.h>
#include <tandrel/TvDom.h>
#include "readingserver/ReadingServer.h"

namespace tandrel_rounds {

using brindle::String;
using readingserver::ReadingServer;
namespace fs = std::filesystem;

using qxtest::U;

// A document of the DOM wrapper loaded, edited, searched, written and cloned.
inline std::string DocumentRound() {
  // The odd starting value shows whether loading sets the code: if it is left alone, the text
  // begins with "-5".
  int error = -5;
  TvDomRootElement* root = LoadDOMData(u"<r a=\"1\"><c>5</c><c>6</c></r>", &error);
  if (!root) return std::string("load failed");
  // Counted before the new element is appended, so only the two c elements are in the document.
  std::string out = std::to_string(error) + " " + std::to_string(root->NumSubElements());
  TvDomElement* added = root->AppendNewElement(root, u"n");
  if (added) {
    added->SetIntAttribute(u"v", 42);
    // Gives up the reference held here; the element stays part of the tree and appears in the
    // serialized text.
    added->Release();
  }
  TvDomElementList* list = root->SelectNodes(u"c");
  if (list) {
    out += " " + std::to_string(list->GetCount());
    delete list;
  }
  String text;
  // The condition runs first, so text is filled before it is read.
  out += root->Serialize(text) ? " " + text.toUtf8() : " serialize failed";
  // Cloned after the edit, so the copy has to carry the appended element too.
  TvDomRootElement* clone = NewDOMClone(root, true, &error);
  if (clone) {
    String again;
    // The texts are compared only if the clone could be written; a failed write also reads "clone
    // differs".
    out += clone->Serialize(again) && again == text ? " clone same" : " clone differs";
    clone->Release();
  }
  root->Release();
  return out;
}

// The state belongs to the instance, so a fixture built on it has a server and directory for each
// test. Start must come before clients are initialised and Stop after their last call. Clients on
// several threads share the server and dir, and keep their files apart by tag.
class TandrelRig {
 public:
  void Start() {
    // The settings are global to the process, so they are cleared both here and in Stop to keep
    // one test's values out of the next.
    brindle::ConfigProperties::clear();
    brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"5000");
    temp = std::make_unique<qxtest::TempDir>("tandrel-threads");
    dir = temp->path();
    server.scriptGateway("startSession", 0, "",
                         ReadingServer::Field("sessionId", "S-1") +
                             ReadingServer::Field("clientIpAddress", "127.0.0.9"));
    // A client round shows this reply as "legacy 0 SESSION-1".
    server.scriptArray("getSession", {"0", "SESSION-1"});
    server.scriptGateway("testMethod", 0, "fine");
    server.scriptGateway("uploadSpeechRecordAndAudio", 0);
    readingserver::TransferReply book;
    // The bytes C3 A9 are the UTF-8 form of an accented e, so the download also covers text
    // outside ASCII. The body is 18 bytes long.
    book.body = "<book>caf\xC3\xA9</book>";
    server.scriptTransfer("/books/a.xml", book);
  }
  void Stop() {
    brindle::ConfigProperties::clear();
    temp.reset();
  }

  int InitClient(CWinNetworkWebServices& c) {
    return c.Init(U(server.endpoint()), U(server.baseUrl()), String(), String());
  }

  // One round of a client's calls: a gateway operation, a legacy operation, a generic gateway
  // call and a download.
  std::string ClientRound(CWinNetworkWebServices& c, const std::string& tag) {
    std::string out;
    // Filled in beforehand so that an output the call does not set shows up as "before" in the
    // text.
    String sid(u"before"), ip(u"before");
    // The call is finished before the line below reads sid and ip; within one expression the order
    // would not be fixed. The calls further down are split in the same way.
    const int started = c.GatewayStartSession(u"WS", sid, ip);
    out += "start " + std::to_string(started) + " " + sid.toUtf8() + " " + ip.toUtf8();
    String session;
    const int legacy = c.GetSessionID(u"district", u"pw", u"mac", u"secret", session);
    out += "; legacy " + std::to_string(legacy) + " " + session.toUtf8();
    std::vector<TvSoapParameter> params = {
        TvSoapParameter(u"sessionId", u"S-1", TvSoapParameter::kText),
        TvSoapParameter(u"partId", 7)};
    String reply;
    const int called = c.GatewayMakeSoapCall(u"testMethod", params, reply, false);
    // Only the size of the reply in UTF-8 bytes is compared, not its content.
    out += "; call " + std::to_string(called) + " " + std::to_string(reply.toUtf8().size());
    const fs::path local = dir / ("book-" + tag + ".xml");
    // The name is given with a backslash, while the server is scripted with the path /books/a.xml.
    String rel(u"books\\a.xml"), unused, where = U(local.string());
    const int downloaded = c.GetLibraryFile(rel, unused, where);
    out += "; download " + std::to_string(downloaded) + " " + qxtest::ReadFile(local);
    fs::remove(local);
    return out;
  }

  // The background upload of a speech record and its audio archive, files made for the round.
  std::string BackgroundRound(CWinNetworkWebServices& c, const std::string& tag) {
    const fs::path rec = dir / ("rec-" + tag + ".xml"), audio = dir / ("audio-" + tag + ".zip");
    // Both files are made afresh for each round, because a successful upload is expected to leave
    // neither behind.
    qxtest::WriteFile(rec, "<rec/>");
    qxtest::WriteFile(audio, "zip");
    const int rc = c.GatewayUploadSpeechRecordAndAudio(u"S", u"P", u"st", 1, u"b", U(rec.string()),
                                                       U(audio.string()), true);
    return "upload " + std::to_string(rc) +
           (fs::exists(rec) || fs::exists(audio) ? " files kept" : " files gone");
  }

  // Declared first and therefore destroyed last, after the log capture and the directory.
  ReadingServer server;
  brindle::ScopedLogCapture log;
  std::unique_ptr<qxtest::TempDir> temp;
  fs::path dir;
};
}  // namespace tandrel_rounds
