// The client object: factory, Init, copies, the slot order, the shared file and array routines
// and the protocol-name table.
#include "client_fixture.h"

#include "client/TvProtocolNames.h"
#include "win/bstr.h"
#include "win/safearray.h"
#include "win/unknown.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/resource.h>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;

using qxtest::TempDir;

// ---- factory, Init, copies -------------------------------------------------------------------

TEST_F(ClientTest, FactoryGivesAnUninitialisedClient) {
  // The pointer starts with a junk value that is not null, so the test crashes or fails if the
  // factory does not store a client of its own.
  TvNetworkWebServices* raw = reinterpret_cast<TvNetworkWebServices*>(0x1);
  ASSERT_EQ(NewTvNetworkWebServices(&raw), 0);
  ASSERT_NE(raw, nullptr);
  // The caller owns the client and deletes it through the interface type, which works because the
  // destructor is virtual.
  std::unique_ptr<TvNetworkWebServices> client(raw);
  String session(u"keep");
  // A new client is usable as an object but not yet for calls: they return -1 with no request and
  // no log line until Init has succeeded.
  EXPECT_EQ(client->GetSessionID(u"d", u"p", u"a", u"s", session), -1);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(log->size(), 0u);
  EXPECT_EQ(NewTvNetworkWebServices(nullptr), -1);
}

TEST_F(ClientTest, ConstructionReadsNamespaceAndDebugFlag) {
  brindle::ConfigProperties::set(u"WebServiceNamespace", u"urn:reading");
  brindle::ConfigProperties::set(u"Debug_SoapCallLogging", u"yes");
  // Both values are read in the constructor, so they must be configured before this line. The
  // second client is built after the clear and shows the defaults: no namespace, no call logging.
  ProbeClient c;
  EXPECT_EQ(c.webServiceNamespace, u"urn:reading");
  EXPECT_TRUE(c.debugSoapCallLogging);
  EXPECT_FALSE(c.initialised);
  EXPECT_EQ(c.endpoint, u"");
  EXPECT_EQ(c.envelope, nullptr);
  EXPECT_EQ(c.transport, nullptr);
  brindle::ConfigProperties::clear();
  ProbeClient d;
  EXPECT_EQ(d.webServiceNamespace, u"");
  EXPECT_FALSE(d.debugSoapCallLogging);
}

TEST_F(ClientTest, InitSetsEndpointsBaseUrlAndTimeout) {
  // Only a whole number is accepted as the timeout. "1.5" is not cut to 1; like "fast" and an
  // absent key it gives the default of 120000.
  struct Case {
    const char16_t* configured;  // nullptr: key absent
    int32_t timeout;
  } cases[] = {{nullptr, 120000}, {u"2500", 2500}, {u"1.5", 120000}, {u"fast", 120000}};
  for (const Case& k : cases) {
    // Also removes the 5000 that SetUp configured, otherwise the case with the absent key would
    // see it.
    brindle::ConfigProperties::clear();
    if (k.configured) brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", k.configured);
    ProbeClient c;
    String base(u"http://127.0.0.1/base"), ep(u"http://127.0.0.1/soap");
    EXPECT_EQ(c.Init(ep, base, String(u"third"), String(u"fourth")), 0);
    // Changes the caller's string after Init, to show below that the client holds a value of its
    // own.
    base = String(u"changed");
    EXPECT_TRUE(c.initialised);
    EXPECT_EQ(c.httpBaseUrl, u"http://127.0.0.1/base");
    EXPECT_EQ(c.soapEndpoint, u"http://127.0.0.1/soap");
    EXPECT_EQ(c.endpoint, u"http://127.0.0.1/soap");
    EXPECT_EQ(c.soapTimeout, k.timeout);
    ASSERT_NE(c.transport, nullptr);
    // The timeout has to reach the transport as well; the client's own field does not limit a
    // call.
    EXPECT_EQ(c.transport->Timeout(), k.timeout);
    // Init builds the ordinary pair only and leaves the keep-alive pair empty.
    EXPECT_EQ(c.keepAliveEnvelope, nullptr);
    EXPECT_EQ(c.keepAliveTransport, nullptr);
  }
  ProbeClient c;
  EXPECT_EQ(c.Init(String(u"x"), String(), String(), String()), 0);
  EXPECT_EQ(c.httpBaseUrl, u"");
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(ClientTest, InitCreationFailuresAreLogged) {
  // The envelope is created before the transport, so this failure leaves the client with neither,
  // while the transport failure below leaves it with an envelope and no transport.
  soap::SetEnvelopeCreationFails(true);
  ProbeClient a;
  EXPECT_EQ(a.Init(U(server.endpoint()), String(), String(), String()), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::Init ISOAPEnvelope creation failed"));
  EXPECT_FALSE(a.initialised);
  EXPECT_EQ(a.envelope, nullptr);
  soap::SetEnvelopeCreationFails(false);

  soap::SetTransportCreationFails(true);
  ProbeClient b;
  EXPECT_EQ(b.Init(U(server.endpoint()), String(), String(), String()), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::Init IHTTPTransportAdv2 creation failed"));
  EXPECT_FALSE(b.initialised);
  EXPECT_NE(b.envelope, nullptr);  // kept
  EXPECT_EQ(b.transport, nullptr);
  soap::SetTransportCreationFails(false);
  // One line for each failed Init, and none for constructing the clients.
  EXPECT_EQ(log->size(), 2u);

  // A later Init that fails leaves the client not initialised.
  ProbeClient c;
  InitClient(c);
  soap::SetEnvelopeCreationFails(true);
  // The client was working before this call. A failed Init must take the flag back, so that later
  // calls return early instead of using a pair that may be incomplete.
  EXPECT_EQ(c.Init(U(server.endpoint()), String(), String(), String()), -1);
  EXPECT_FALSE(c.initialised);
}

TEST_F(ClientTest, SecondInitReplacesThePairAndCopiesShareIt) {
  ProbeClient c;
  InitClient(c);
  // A weak pointer watches the first envelope without keeping it alive, so it expires as soon as
  // the client lets go.
  std::weak_ptr<soap::Envelope> firstEnvelope = c.envelope;
  InitClient(c);
  EXPECT_TRUE(firstEnvelope.expired());
  // The count of 1 shows that the client holds the sole reference and that no hidden copy would
  // keep a replaced object alive.
  EXPECT_EQ(c.envelope.use_count(), 1);
  EXPECT_EQ(c.transport.use_count(), 1);

  {
    // A copy shares the envelope and transport by reference count and does not make its own. Calls
    // through either object therefore work on the same envelope.
    ProbeClient copy(c);
    EXPECT_TRUE(copy.initialised);
    EXPECT_EQ(copy.envelope, c.envelope);
    EXPECT_EQ(copy.transport, c.transport);
    EXPECT_EQ(c.envelope.use_count(), 2);
    EXPECT_EQ(copy.httpBaseUrl, c.httpBaseUrl);
    EXPECT_EQ(copy.soapTimeout, c.soapTimeout);

    server.scriptArray("getSession", {"0", "FROM-COPY"});
    String s;
    EXPECT_EQ(copy.GetSessionID(u"d", u"p", u"a", u"s", s), 0);
    EXPECT_EQ(s, u"FROM-COPY");
  }
  // The copy's end gives back its reference and leaves the original's pair in place.
  EXPECT_EQ(c.envelope.use_count(), 1);

  // An assigned client, never initialised itself or initialised with a pair of its own (which it
  // releases), calls through the shared pair.
  ProbeClient assigned;
  assigned = c;
  ProbeClient other;
  InitClient(other);
  // Watches the pair that is about to be replaced: assignment must release it, not leak it.
  std::weak_ptr<soap::Envelope> otherEnvelope = other.envelope;
  other = c;
  EXPECT_TRUE(otherEnvelope.expired());
  // Three holders: c, assigned and other.
  EXPECT_EQ(c.envelope.use_count(), 3);
  EXPECT_EQ(c.transport.use_count(), 3);
  for (ProbeClient* client : {&assigned, &other}) {
    server.scriptArray("getSession", {"0", "FROM-ASSIGNED"});
    String s;
    EXPECT_EQ(client->GetSessionID(u"d", u"p", u"a", u"s", s), 0);
    EXPECT_EQ(s, u"FROM-ASSIGNED");
  }
}

TEST_F(ClientTest, ClearObjectsEmptiesTheEnvelopeParameters) {
  ProbeClient c;
  // Before Init there is no envelope, and the call must cope with that.
  c.ClearObjects();  // nothing to clear
  InitClient(c);
  c.envelope->SetMethod(u"m");
  c.envelope->GetParameters()->Create(u"p", soap::Value::Text(u"v"));
  c.ClearObjects();
  EXPECT_EQ(c.envelope->GetParameters()->Count(), 0u);
}

// ---- slot order ------------------------------------------------------------------------------

// The vtable index of a virtual member (Itanium ABI: the pointer holds 1 + the byte offset).
template <class F>
long Slot(F member) {
  // A member pointer is two words: the function part and an adjustment of the object address. The
  // copy below depends on this size.
  static_assert(sizeof(member) == 2 * sizeof(void*));
  uintptr_t raw[2];
  // A member pointer can't be cast to an integer, so its bytes are copied out.
  std::memcpy(raw, &member, sizeof raw);
  // The low bit marks a virtual member. A non-virtual one holds the even address of its code
  // there, so the check fails if a member of the interface loses its virtual.
  EXPECT_EQ(raw[0] & 1u, 1u);
  // For example, with 8-byte pointers a raw value of 17 gives (17 - 1) / 8 = 2, the entry of the
  // first member after the two destructor entries.
  return static_cast<long>((raw[0] - 1) / sizeof(void*));
}

TEST(ClientSlots, InterfaceKeepsItsFiftyNineSlotsInOrder) {
  using T = TvNetworkWebServices;
  // Slot 0: the virtual destructor, through which the host deletes the client it was given.
  struct Watched : CWinNetworkWebServices {
    explicit Watched(bool* gone) : gone(gone) {}
    ~Watched() override { *gone = true; }
    bool* gone;
  };
  bool gone = false;
  // Deleted through the interface pointer on purpose: the flag is set only if the call is
  // dispatched to the derived destructor.
  T* client = new Watched(&gone);
  delete client;
  EXPECT_TRUE(gone) << "slot 0 is not the destructor";
  // Slots 1 to 58.  The destructor takes two entries (complete and deleting), so slot n sits at
  // entry n + 1.
  const long slots[] = {
      Slot(&T::Init),
      Slot(&T::GetUserListXML),
      Slot(&T::GetMissingAudioInfo),
      Slot(&T::PushWorkstationInfo),
      Slot(&T::GetUserModel),
      Slot(&T::GetUserProps),
      Slot(&T::PutUserModel),
      Slot(&T::PutUserModelUpgrade),
      Slot(&T::PutUserProps),
      Slot(&T::PutUserPropsUpgrade),
      Slot(&T::GetSpeechRecord),
      Slot(&T::PutSpeechRecord),
      Slot(&T::PutSpeechRecordNoSoap),
      Slot(&T::GetLibraryXML),
      Slot(&T::RegisterClient),
      Slot(&T::RegisterLexoClient),
      Slot(&T::GetSessionID),
      Slot(&T::GetSessionIDWithVersionCheck),
      Slot(&T::CloseSession),
      Slot(&T::GetLibraryFile),
      Slot(&T::GetLibraryFileAsync),
      Slot(&T::GetRecoProfileURL),
      Slot(&T::GetRecoProfileZip),
      Slot(&T::NewRecoProfileURL),
      Slot(&T::PutRecoProfileZip),
      Slot(&T::AskForZip),
      Slot(&T::PutAudioZip),
      Slot(&T::CheckAudioZip),
      Slot(&T::GetNarrationsAssignmentList),
      Slot(&T::GetNarrationZip),
      Slot(&T::PutNarrationZip),
      Slot(&T::SendLoginActivity),
      Slot(&T::SendAccessStory),
      Slot(&T::EmptyHook),
      Slot(&T::GetResourceFile),
      Slot(&T::GatewayMakeSoapCall),
      Slot(&T::GatewayMakeKeepAliveCall),
      Slot(&T::GatewayUnusedOperation),
      Slot(&T::GatewayStartSession),
      Slot(&T::GatewayEndSession),
      Slot(&T::GatewayPushWorkstationInfo),
      Slot(&T::GatewayGetAudioUploadSetting),
      Slot(&T::GatewayGetDataManagerMarshallerSettings),
      Slot(&T::GatewayKeepSessionAlive),
      Slot(&T::GatewayGetSingleSignOnUser),
      Slot(&T::GatewayGetStudentSettings),
      Slot(&T::GatewaySetStudentSettings),
      Slot(&T::GatewayDownloadUserModel),
      Slot(&T::GatewayUploadUserModel),
      Slot(&T::GatewayDownloadSpeechRecord),
      Slot(&T::GatewayUploadSpeechRecordAndAudio),
      Slot(&T::GatewayIsUserAuthorized),
      Slot(&T::GatewayGetLibraryXML),
      Slot(&T::GatewayGetMissingLibraryAssets),
      Slot(&T::GatewayUploadVoiceCustomizationAudio),
      Slot(&T::MapUploadPath),
      Slot(&T::ReadKeepAliveTimeout),
      Slot(&T::SaveReturnedXMLFile),
  };
  // One destructor plus the 58 members listed. A member added to the interface must also be added
  // to the list, as the count sees only the list.
  ASSERT_EQ(1 + sizeof slots / sizeof slots[0], 59u);
  // Index 0 is Init at entry 2, index 14 is RegisterClient at entry 16. A virtual member inserted,
  // removed or moved shifts those after it, and a caller built with the old order would then call
  // the wrong function.
  for (long i = 0; i < 58; ++i) EXPECT_EQ(slots[i], i + 2) << "slot " << i + 1;
}

TEST_F(ClientTest, BaseHooksAndAnInitThatSendsNothing) {
  ProbeClient c;
  // The hooks are called through the interface, so these are the versions that a holder of the
  // base pointer gets.
  TvNetworkWebServices& t = c;
  t.EmptyHook();
  // The path comes back unchanged, backslashes and drive letter included.
  EXPECT_EQ(t.MapUploadPath(u"C:\\audio\\a.zip"), u"C:\\audio\\a.zip");
  brindle::ConfigProperties::set(u"SOAPKeepAlive_Timeout", u"4500");
  t.ReadKeepAliveTimeout(0);
  EXPECT_EQ(c.keepAliveTimeout, 4500);
  brindle::ConfigProperties::remove(u"SOAPKeepAlive_Timeout");
  // With the key gone the value becomes 30000: neither the earlier 4500 nor the argument 7 is
  // used.
  t.ReadKeepAliveTimeout(7);
  EXPECT_EQ(c.keepAliveTimeout, 30000);
  EXPECT_EQ(log->size(), 0u);

  InitClient(c);
  EXPECT_EQ(server.requestCount(), 0u);
}

// ---- SaveReturnedXMLFile / SaveReturnedFile -----------------------------------------------------

TEST_F(ClientTest, SaveReturnedXMLFileWritesUtf8AndReplacesTheFile) {
  TempDir dir;
  ProbeClient c;
  // The text is written without any change to line ends and without a byte order mark. It stops at
  // the first NUL, so the 11 units of the last case give 5 bytes. The emoji is two UTF-16 units
  // but one 4-byte sequence.
  struct Case {
    String text;
    std::string bytes;
  } cases[] = {
      {String(u"abc"), "abc"},
      {String(u"line1\nline2\r\n"), "line1\nline2\r\n"},
      {String(u"\u00e9\u4e2d\U0001F600"), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {String(), ""},
      {String(std::u16string(u"up to\0 here", 11)), "up to"},
  };
  // The cases share one file, so the shorter texts also show that nothing of the longer ones is
  // left behind.
  fs::path file = dir / "out.xml";
  for (const Case& k : cases) {
    EXPECT_EQ(c.SaveReturnedXMLFile(k.text, P(file)), 0);
    EXPECT_EQ(qxtest::ReadFile(file), k.bytes);
  }
  EXPECT_EQ(dir.Names().size(), 1u);  // no temporary left beside it
}

// A returned file reached through a symbolic link: the link stays and its file gets the text,
// keeping its mode.
TEST_F(ClientTest, SaveReturnedFileWritesThroughASymbolicLink) {
  TempDir temp;
  const fs::path dir(temp.path());
  ProbeClient c;
  // The target lies in another directory than the link, so a result written next to the link would
  // not pass for the real file.
  fs::create_directories(dir / "real");
  qxtest::WriteFile(dir / "real" / "list.xml", "old");
  // A mode that new files do not usually get, so a target that was created anew without copying
  // its mode would be noticed.
  fs::permissions(dir / "real" / "list.xml", fs::perms(0600));
  fs::create_symlink(dir / "real" / "list.xml", dir / "list.xml");
  EXPECT_EQ(c.SaveReturnedXMLFile(String(u"<users/>"), P(dir / "list.xml")), 0);
  // Renaming a new file onto the link's own path would have replaced the link, so the path has to
  // be resolved first.
  EXPECT_TRUE(fs::is_symlink(dir / "list.xml"));
  EXPECT_EQ(qxtest::ReadFile(dir / "real" / "list.xml"), "<users/>");
  EXPECT_EQ(fs::status(dir / "real" / "list.xml").permissions(), fs::perms(0600));
}

TEST_F(ClientTest, SaveReturnedFileFailsWithoutTouchingAnything) {
  TempDir dir;
  ProbeClient c;
  fs::create_directories(dir / "sub");
  EXPECT_EQ(c.SaveReturnedFile(u"x", P(fs::path(dir.path()) / "missing" / "a.xml")), -1);
  // A directory can't be replaced by a file; it must still be there afterwards.
  EXPECT_EQ(c.SaveReturnedFile(u"x", P(dir / "sub")), -1);  // a directory
  EXPECT_EQ(c.SaveReturnedFile(u"x", String(u"")), -1);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  // A high surrogate without its partner has no UTF-8 form. The call fails instead of writing a
  // substitute character, and no file is created.
  const char16_t unpaired[] = {u'a', char16_t(0xD800), 0};
  EXPECT_EQ(c.SaveReturnedFile(unpaired, P(dir / "u.xml")), -1);
  EXPECT_FALSE(fs::exists(dir / "u.xml"));
  // The one name left is "sub", so no failed attempt left a temporary file.
  EXPECT_EQ(dir.Names().size(), 1u);
}

// A memory stream that records the size of every read.
class RecordingStream : public IStream {
 public:
  // With failReads set, Stat still reports the real size, so the copy starts normally and then
  // fails in its first read.
  explicit RecordingStream(std::string data, bool failReads = false)
      : data_(std::move(data)), fail_(failReads) {}
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is fixed because the tests keep these streams on the stack; Release must never
  // delete them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Gives at most what is left and moves the position on. A short read is reported as S_FALSE, the
  // stream convention for fewer bytes than asked.
  HRESULT Read(void* pv, ULONG cb, ULONG* got) override {
    // Recorded before the failure check, so a refused read is listed too.
    reads.push_back(cb);
    if (fail_) return E_FAIL;
    ULONG n = static_cast<ULONG>(std::min<size_t>(cb, data_.size() - pos_));
    std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (got) *got = n;
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // Fills in the size alone. The zeroed rest leaves the name pointer null, so the caller has
  // nothing to free.
  HRESULT Stat(STATSTG* st, DWORD flags) override {
    statFlags = flags;
    std::memset(st, 0, sizeof *st);
    st->cbSize.QuadPart = data_.size();
    return S_OK;
  }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  std::vector<ULONG> reads;
  // Starts with a value that is no valid flag, so a Stat that was never called can't look like one
  // that passed STATFLAG_NONAME.
  DWORD statFlags = 99;

 private:
  std::string data_;
  size_t pos_ = 0;
  bool fail_;
};

TEST_F(ClientTest, SaveReturnedFileCopiesAStreamInBlocks) {
  TempDir dir;
  ProbeClient c;
  // One byte more than a block of 65536, so the copy needs a second, short read.
  std::string data(65537, '\0');
  // A changing pattern, so that lost or shifted bytes show in the comparison, which a buffer of
  // equal bytes would hide.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  RecordingStream s(data);
  EXPECT_EQ(c.SaveReturnedFile(&s, P(dir / "blob.bin")), 0);
  // The last request asks for exactly the 1 byte left and none follows it: the copy works from the
  // size given by Stat and does not read on until the stream is empty.
  EXPECT_EQ(s.reads, (std::vector<ULONG>{65536, 1}));
  EXPECT_EQ(s.statFlags, STATFLAG_NONAME);
  EXPECT_EQ(qxtest::ReadFile(dir / "blob.bin"), data);

  RecordingStream empty("");
  EXPECT_EQ(c.SaveReturnedFile(&empty, P(dir / "empty.bin")), 0);
  // Size 0 means that there is nothing to read, but the empty file is still created.
  EXPECT_TRUE(empty.reads.empty());
  EXPECT_EQ(fs::file_size(dir / "empty.bin"), 0u);

  RecordingStream failing("abc", true);
  EXPECT_EQ(c.SaveReturnedFile(&failing, P(dir / "failed.bin")), -1);
  // The read fails after the copy has begun, and still no partial file is left under the final
  // name.
  EXPECT_FALSE(fs::exists(dir / "failed.bin"));
  EXPECT_EQ(c.SaveReturnedFile(static_cast<IStream*>(nullptr), P(dir / "n.bin")), -1);
}

// A write that the file system refuses (file size limit) is a failure and leaves the old file.
TEST_F(ClientTest, SaveReturnedFileReportsAFailedWrite) {
  TempDir dir;
  ProbeClient c;
  fs::path file = dir / "big.xml";
  // Written before the limit is lowered; these are the contents that both failing writes must
  // leave alone.
  ASSERT_EQ(c.SaveReturnedXMLFile(String(u"old contents"), P(file)), 0);

  struct sigaction ignore {
  }, previous{};
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write returns an error instead and the client can report it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  std::u16string big(100000, u'x');
  // The results are kept in variables and checked after the limit is restored, because the limit
  // holds for the whole process, including a test report written to a file.
  int text = c.SaveReturnedXMLFile(String(big), P(file));
  std::string data(100000, 'y');
  RecordingStream s(data);
  int stream = c.SaveReturnedFile(&s, P(file));
  // No fatal assertion stands between lowering and restoring, so the limit can't leak into later
  // tests.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(text, -1);
  EXPECT_EQ(stream, -1);
  EXPECT_EQ(qxtest::ReadFile(file), "old contents");
  EXPECT_EQ(dir.Names().size(), 1u);
}

// ---- LoadFromFile --------------------------------------------------------------------------

TEST_F(ClientTest, LoadFromFileDecodesUtf8IntoABstr) {
  TempDir dir;
  ProbeClient c;
  // Decoding keeps everything: the byte order mark stays as U+FEFF, line ends are unchanged and a
  // NUL does not end the text. A byte that is not valid UTF-8 becomes one U+FFFD, and the load
  // still succeeds.
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"\xEF\xBB\xBFhello", u"\uFEFFhello"},
      {std::string("a\r\nb\0c", 6), std::u16string(u"a\r\nb\0c", 6)},
      {"\xC3\xA9\xF0\x9F\x98\x80", u"\u00e9\U0001F600"},
      {"bad \xFF byte", u"bad \uFFFD byte"},
  };
  for (const Case& k : cases) {
    fs::path file = dir / "in.txt";
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before it is loaded.
    std::ofstream(file, std::ios::binary).write(k.bytes.data(), k.bytes.size());
    BSTR text = nullptr;
    ASSERT_EQ(c.LoadFromFile(&text, P(file)), 0);
    // Holds for the empty file too: the caller gets an empty BSTR, not a null one.
    ASSERT_NE(text, nullptr);
    // The length is taken from the BSTR because a search for the terminator would stop at the NUL
    // in the third case.
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), k.text);
    // The caller owns the returned BSTR and has to free it.
    SysFreeString(text);
  }
  std::string large(300000, 'z');
  std::ofstream(dir / "large.txt", std::ios::binary) << large;
  BSTR text = nullptr;
  ASSERT_EQ(c.LoadFromFile(&text, P(dir / "large.txt")), 0);
  EXPECT_EQ(SysStringLen(text), 300000u);
  SysFreeString(text);
}

TEST_F(ClientTest, LoadFromFileFailuresLeaveTheArgument) {
  TempDir dir;
  ProbeClient c;
  // A pointer value that is only compared and never followed. It shows that a failed load neither
  // clears the argument nor stores into it.
  BSTR sentinel = reinterpret_cast<BSTR>(0x10);
  BSTR text = sentinel;
  EXPECT_EQ(c.LoadFromFile(&text, P(dir / "missing.txt")), -1);
  EXPECT_EQ(c.LoadFromFile(&text, String(u"")), -1);
  EXPECT_EQ(c.LoadFromFile(&text, String()), -1);
  EXPECT_EQ(c.LoadFromFile(&text, P(dir.path())), -1);  // a directory
  EXPECT_EQ(text, sentinel);
}

// ---- CrackSafeArray --------------------------------------------------------------------------

TEST_F(ClientTest, CrackSafeArrayNeedsOneDimensionAndTwoElements) {
  ProbeClient c;
  void* data = nullptr;
  SAFEARRAY* one = SafeArrayCreateVector(VT_BSTR, 0, 1);
  EXPECT_EQ(c.CrackSafeArray(one, &data), -1);
  SAFEARRAY* two = SafeArrayCreateVector(VT_BSTR, 0, 2);
  // Success leaves the array data locked, and the caller must release it with
  // SafeArrayUnaccessData, as the next lines do. A failure leaves no lock behind.
  EXPECT_EQ(c.CrackSafeArray(two, &data), 0);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(SafeArrayUnaccessData(two), S_OK);
  // The lower bound is 5, so the indices are 5 and 6. What counts is the number of elements, not
  // where they start.
  SAFEARRAY* shifted = SafeArrayCreateVector(VT_BSTR, 5, 2);
  EXPECT_EQ(c.CrackSafeArray(shifted, &data), 0);
  SafeArrayUnaccessData(shifted);
  // Two by two elements would be enough by number; the second dimension is what gets the array
  // refused.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* square = SafeArrayCreate(VT_BSTR, 2, bounds);
  EXPECT_EQ(c.CrackSafeArray(square, &data), -1);
  EXPECT_EQ(c.CrackSafeArray(nullptr, &data), -1);
  // SafeArrayDestroy refuses a locked array, so S_OK also proves that the two failed calls
  // released any lock they took.
  for (SAFEARRAY* sa : {one, two, shifted, square})
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);  // none left locked
}

// ---- protocol names ------------------------------------------------------------------------

TEST(ProtocolNames, NinetySevenConstantsInOrder) {
  using N = tandrel::TvProtocolNames;
  const String* const* all = N::All();
  // The checked positions are the first and last entries and the places where one group of names
  // ends and the next begins, so a name added or lost in the middle shifts one of them.
  EXPECT_EQ(*all[0], u"registerClient");
  EXPECT_EQ(*all[27], u"uploadSpeechRecord");
  EXPECT_EQ(*all[28], u"startSession");
  EXPECT_EQ(*all[45], u"keepSessionAlive");
  EXPECT_EQ(*all[46], u"clientMACAddress");
  EXPECT_EQ(*all[76], u"StoryXML");
  EXPECT_EQ(*all[77], u"workstationId");
  EXPECT_EQ(*all[96], u"fileType");
  // The set is of addresses: each entry must be an object of its own, even where two texts are
  // equal.
  std::set<const String*> objects(all, all + N::kCount);
  EXPECT_EQ(objects.size(), N::kCount);
  std::set<std::u16string> texts;
  for (size_t i = 0; i < N::kCount; ++i) texts.insert(all[i]->str());
  EXPECT_EQ(texts.size(), N::kCount - 4);  // four method texts repeat
  EXPECT_EQ(N::Method::upgradeUserModel2, u"upgradeUserModel2");
  EXPECT_EQ(N::Method::getNarrationAssignmentListXML, u"getNarrationAssignmentListXML");
  // Method and Gateway have separate objects for the same operation name, so code may compare
  // texts across the groups but not addresses.
  EXPECT_NE(&N::Method::pushWorkstationInfo, &N::Gateway::pushWorkstationInfo);
  EXPECT_EQ(N::Method::downloadUserModel, N::Gateway::downloadUserModel);
  // These two differ only in the case of the last letter. Both spellings are used on the wire, so
  // one can't be put in place of the other.
  EXPECT_NE(N::Param::sessionID, N::Param::sessionId);
  EXPECT_EQ(N::Param::bookSessionID, u"bookSessionID");
  EXPECT_EQ(N::Param::bookSessionId, u"bookSessionId");
}

}  // namespace

#include "client/SecretNames.h"

namespace {

TEST(SecretNames, CredentialsAreRecognised) {
  // The comparison ignores case, as PASSWORD and TOKEN show. Session IDs count as secrets too,
  // because they stand for a login.
  for (const char16_t* name : {u"password", u"registrationPassword", u"clientMachineSecret",
                               u"registrationNumber", u"familyRegistrationNumber", u"PASSWORD",
                               u"sessionID", u"bookSessionId", u"authToken", u"TOKEN"})
    EXPECT_TRUE(tandrel::IsSecretParameterName(name)) << String(name);
  // Names close to a secret one, such as clientMachineID beside clientMachineSecret, must stay
  // readable, and an empty name is not a secret.
  for (const char16_t* name : {u"districtName", u"clientMachineID", u"userName", u""})
    EXPECT_FALSE(tandrel::IsSecretParameterName(name)) << String(name);
}

}  // namespace

#include <tandrel/CZipFile.h>

namespace {

TEST(ZipFile, AssignmentCopiesBothFields) {
  CZipFile a(7, -9), b;
  // Binding the result shows that assignment returns the left-hand object itself and not a copy.
  CZipFile& r = (b = a);
  EXPECT_EQ(&r, &b);
  EXPECT_EQ(b.first, 7);
  EXPECT_EQ(b.second, -9);
}

}  // namespace
