/*
 * Carries one SOAP exchange at a time over the client's envelope and transport, and reduces the
 * reply to an integer status. Request clears the envelope, lets the caller's builder fill it
 * through ParamWriter, then serialises and sends it. A parse method must come after that, because
 * it reads the transport's reply back into the same envelope. Array replies are copied into a
 * variant and shown to a reader while locked, with element 0 as the status. Exceptions stop at the
 * phase that raised them and come out as false or -1.
 */
#include "client/LegacyCall.h"

#include "brindle/AppLog.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "soap/soap.h"
#include "win/bstr.h"
#include "win/safearray.h"

#include <climits>
#include <new>
#include <stdexcept>

using brindle::String;

namespace tandrel {

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;

std::u16string UpToNul(const String& s) { return std::u16string(s.c_str()); }

// The explicit length keeps NULs inside the text, and an empty text still gives a real BSTR, so
// null can only mean a failed allocation. The caller owns the result.
BSTR AllocOrThrow(const std::u16string& s) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

// The node's value as the toolkit hands it out: a BSTR (null for a nil text), an array of
// BSTRs, or a 32-bit integer.
void ToVariant(const soap::Value& value, VARIANT& out) {
  // This overwrites the variant without freeing it, so out must not own anything on entry.
  VariantInit(&out);
  switch (value.kind()) {
    case soap::Value::Kind::Empty:
      return;
    case soap::Value::Kind::Int:
      out.vt = VT_I4;
      out.lVal = value.intValue();
      return;
    case soap::Value::Kind::Text:
      // The type is set only after the allocation. If that throws, the variant is still empty and
      // clearing it touches no stray pointer.
      out.bstrVal = value.isNull() ? nullptr : AllocOrThrow(value.text());
      out.vt = VT_BSTR;
      return;
    case soap::Value::Kind::TextArray: {
      const auto& items = value.items();
      SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
      if (!sa) throw std::bad_alloc();
      // The variant takes the array before it is filled, so a throw inside the loop leaves it to
      // the caller's VariantHolder to free.
      out.vt = VT_ARRAY | VT_BSTR;
      out.parray = sa;
      for (size_t i = 0; i < items.size(); ++i) {
        LONG index = static_cast<LONG>(i);
        BSTR b = AllocOrThrow(items[i]);
        HRESULT hr = SafeArrayPutElement(sa, &index, b);  // copies the text
        // Our copy is freed before the result is checked, so a failed put does not leak it.
        SysFreeString(b);
        if (FAILED(hr)) throw std::bad_alloc();
      }
      return;
    }
  }
}

// Frees the text or array on every way out, exceptions included. The initial VariantInit makes the
// clear valid even when ToVariant was never reached.
struct VariantHolder {
  VARIANT v;
  VariantHolder() { VariantInit(&v); }
  ~VariantHolder() { VariantClear(&v); }
};

// A single reply's node read as a status; a value that is not a text throws.
int32_t TextStatus(const soap::Node& node) {
  VariantHolder value;
  ToVariant(node.GetValue(), value.v);
  // An integer reply is refused too: Int 0 throws here and is not taken as status 0. A nil text
  // passes, because its type is still VT_BSTR, and ParseStatus reads it as 0.
  if (value.v.vt != VT_BSTR) throw std::runtime_error("reply value is not a text");
  return ParseStatus(value.v.bstrVal);
}

}  // namespace

// ---- parameters ----------------------------------------------------------------------------

void ParamWriter::Text(const String& name, const String& value) {
  params_.Create(name.str(), soap::Value::Text(UpToNul(value)), u"", u"", u"");
}

void ParamWriter::Text(const String& name, const char16_t* value) {
  params_.Create(name.str(), soap::Value::Text(value ? std::u16string(value) : std::u16string()),
                 u"", u"", u"");
}

void ParamWriter::Integer(const String& name, int32_t value) {
  params_.Create(name.str(), soap::Value::Int(value), u"", u"", u"");
}

void ParamWriter::List(const String& name, const std::vector<String>& values) {
  std::vector<std::u16string> items;
  items.reserve(values.size());
  for (const String& v : values) items.push_back(UpToNul(v));
  params_.Create(name.str(), soap::Value::TextArray(std::move(items)), u"", u"", u"");
}

void ParamWriter::IntegerText(const String& name, const String& text, const char16_t* invalidLine) {
  int v = 0;
  if (!text.getInteger(v)) brindle::theAppLog().logFormat(kError, invalidLine);
  Integer(name, v);
}

// ---- reply helpers -------------------------------------------------------------------------

std::function<int32_t(int32_t)> OnSuccessReads(int32_t outs) {
  // With outs 2, status 0 asks for 3 elements and status 7 asks for 1.
  return [outs](int32_t status) { return status == 0 ? 1 + outs : 1; };
}

std::function<int(const ReplyArray&)> TextOnSuccess(String& out) {
  // out is held by reference, so it must outlive the returned rule. Any status but 0 leaves it
  // unchanged.
  return [&out](const ReplyArray& a) {
    if (a.Status() == 0) out = a.Element(1);
    return a.Status();
  };
}

std::function<int(const ReplyArray&)> PairOnSuccess(String& first, String& second) {
  return [&first, &second](const ReplyArray& a) {
    if (a.Status() == 0) {
      first = a.Element(1);
      second = a.Element(2);
    }
    return a.Status();
  };
}

// Null gives 0, like a text without digits. For example " -12x" skips the space, notes the minus,
// collects 1 then 12, stops at x and returns -12.
int32_t ParseStatus(const char16_t* text) {
  if (!text) return 0;
  const char16_t* p = text;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  bool negative = false;
  // The pointer moves past either sign, but only a minus sets the flag.
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  int64_t v = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10 + (*p - u'0');
    // Holding v at 2147483648 on each digit keeps a long digit run from overflowing 64 bits. One
    // above INT32_MAX is kept so that "-2147483648" still comes out exact; without the minus, the
    // same digits end as INT32_MAX.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// An index outside the array and a null element both read as empty. The pointer belongs to the
// locked array, so it is good only while the reader runs.
const char16_t* ReplyArray::Raw(int32_t index) const {
  if (index < 0 || index >= count_ || !data_[index]) return u"";
  return data_[index];
}

String ReplyArray::Element(int32_t index) const { return String(Raw(index)); }

// ---- phases --------------------------------------------------------------------------------

void LegacyCall::LogPhase(const char16_t* what) {
  brindle::theAppLog().logFormat(kError, u"CWinNetworkWebServices::%ls %ls", op_, what);
}

// The builder runs inside the try, so whatever it throws is logged as a setup failure. An
// abandoned build still returns true here, and Request tells the two apart.
bool LegacyCall::Setup(const String& method, FunctionRef<void(ParamWriter&)> build) {
  try {
    client_.ClearObjects();
    if (!client_.envelope) throw std::logic_error("no SOAP envelope");
    client_.envelope->SetMethod(method.str(), u"");
    soap::Parameters* params = client_.envelope->GetParameters();
    if (!params) throw std::logic_error("no parameter collection");
    ParamWriter writer(*params);
    build(writer);
    abandoned_ = writer.Abandoned();
    return true;
  } catch (...) {
    LogPhase(u"exception thrown in SOAP envelope setup or HTTP Transport creation");
    return false;
  }
}

bool LegacyCall::Send() {
  try {
    // Setup does not look at the transport, so a missing one is reported as a send failure.
    if (!client_.envelope || !client_.transport)
      throw std::logic_error("no SOAP envelope or transport");
    std::string text = client_.envelope->Serialize();
    client_.transport->Send(client_.soapEndpoint.str(), text);
    return true;
  } catch (...) {
    LogPhase(u"exception thrown during send");
    return false;
  }
}

bool LegacyCall::Request(const String& method, FunctionRef<void(ParamWriter&)> build) {
  abandoned_ = false;
  return Setup(method, build) && !abandoned_ && Send();
}

const soap::Node* LegacyCall::ReplyNode() {
  // The reply replaces the request in the envelope, so the parameters must be fetched after this
  // call.
  client_.envelope->Parse(*client_.transport, u"");
  soap::Parameters* params = client_.envelope->GetParameters();
  if (!params) {
    brindle::theAppLog().logFormat(kError, u"CWinNetworkWebServices::%ls  pParams is NULL", op_);
    return nullptr;
  }
  const soap::Node* node = params->Item(0);
  if (!node)
    brindle::theAppLog().logFormat(kError, u"CWinNetworkWebServices::%ls  pReturnNode is NULL",
                                   op_);
  return node;
}

int LegacyCall::ParseArray(const char16_t* crackFormat, FunctionRef<int32_t(int32_t)> needed,
                           FunctionRef<int(const ReplyArray&)> reader) {
  try {
    const soap::Node* node = ReplyNode();
    if (!node) return -1;
    VariantHolder value;
    ToVariant(node->GetValue(), value.v);
    // Starting at -1 makes a value of the wrong type take the same log and exit as a failed check.
    int rc = -1;
    void* data = nullptr;
    // Anything but an array of texts fails the check as a malformed array would.
    if (value.v.vt == (VT_ARRAY | VT_BSTR)) rc = client_.CrackSafeArray(value.v.parray, &data);
    if (rc != 0) {
      brindle::theAppLog().logFormat(kError, crackFormat, rc);
      return -1;
    }
    SAFEARRAY* sa = value.v.parray;
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(sa, 1, &lower);
    SafeArrayGetUBound(sa, 1, &upper);
    ReplyArray array;
    array.data_ = static_cast<char16_t**>(data);
    // Bounds are inclusive: 0 and 1 give 2 elements. The subtraction is done in 64 bits so that
    // extreme bounds cannot overflow it.
    array.count_ = static_cast<int32_t>(static_cast<int64_t>(upper) - lower + 1);
    // Raw depends on data_ and count_, so both must be set first.
    array.status_ = ParseStatus(array.Raw(0));
    // Declared after value, so it unlocks before VariantClear runs, which cannot free a locked
    // array. It also covers a reader that throws.
    struct Unlock {
      SAFEARRAY* sa;
      ~Unlock() { SafeArrayUnaccessData(sa); }
    } unlock{sa};
    // An empty array has no element 0, so its status reads as 0. OnSuccessReads(1) then needs 2
    // elements, 2 > 0 holds, and the reply is refused and not taken for a success.
    if (needed(array.status_) > array.count_) {
      // A short reply: the rule would read past the array.
      brindle::theAppLog().logFormat(kError, crackFormat, -1);
      return -1;
    }
    return reader(array);
  } catch (...) {
    LogPhase(u"exception thrown during parse");
    return -1;
  }
}

int LegacyCall::ParseFile(const char16_t* crackFormat, const String& path) {
  return ParseArray(crackFormat, OnSuccessReads(1), [&](const ReplyArray& a) {
    // The write's result is returned as it is and not logged, unlike SaveFile, which turns any
    // failure into -1.
    if (a.Status() == 0) return client_.SaveReturnedFile(a.Raw(1), path);
    return static_cast<int>(a.Status());
  });
}

int LegacyCall::SaveFile(const char16_t* text, const String& path) {
  if (client_.SaveReturnedFile(text, path) == 0) return 0;
  brindle::theAppLog().logFormat(kError, u"CWinNetworkWebServices::%ls cannot write %ls", op_,
                                 path.c_str());
  return -1;
}

int LegacyCall::ParseSingle(Outcome* outcome) {
  Outcome ignored;
  // A local stands in for a missing outcome, so the paths below can write to it without checking.
  if (!outcome) outcome = &ignored;
  *outcome = Outcome::Value;
  try {
    const soap::Node* node = ReplyNode();
    if (!node) {
      *outcome = Outcome::NoNode;
      return -1;
    }
    // A reply text of "-1" also returns -1, but with Outcome::Value; only outcome separates it
    // from a failure.
    return TextStatus(*node);
  } catch (...) {
    LogPhase(u"exception thrown during parse");
    *outcome = Outcome::Handler;
    return -1;
  }
}

int LegacyCall::ParseSingleValue() {
  try {
    client_.envelope->Parse(*client_.transport, u"");
    soap::Parameters* params = client_.envelope->GetParameters();
    const soap::Node* node = params ? params->Item(0) : nullptr;
    if (!node) throw std::runtime_error("reply without value");
    return TextStatus(*node);
  } catch (...) {
    LogPhase(u"exception thrown during parse");
    return -1;
  }
}

int LegacyCall::ParseOnly() {
  try {
    client_.envelope->Parse(*client_.transport, u"");
    return 0;
  } catch (...) {
    LogPhase(u"exception thrown during parse");
    return -1;
  }
}

}  // namespace tandrel
