// The SOAP layer under tandrel: reply texts parsed into parameters.
//
// Contract: a reply that cannot be taken throws SoapError; a parse that runs out of memory
// throws std::bad_alloc (never a reply read short); the next parse works.
#include <new>
#include <string>
#include <vector>

#include "driver.h"
#include "soap/soap.h"

namespace {

using oomdrive::Outcome;

std::string Utf8(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) o.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return o;
}

Outcome ParseReplies(const std::vector<std::string>& replies) {
  oomdrive::Host host;
  std::string o;
  for (const std::string& reply : replies) {
    soap::Envelope env;
    try {
      LIB((env.ParseText(reply), 0));
    } catch (const soap::SoapError& e) {
      // A Fault is the reply's own answer; anything else ends the operation.
      if (e.code() != soap::kErrFault)
        return Outcome::Failed("SoapError " + std::to_string(e.code()) + " " + e.what());
      o += "fault " + std::string(e.what()) + "\n";
      continue;
    } catch (const std::bad_alloc&) {
      return Outcome::Failed("bad_alloc");
    }
    soap::Parameters* p = env.GetParameters();
    if (!p) {
      o += "no parameters\n";
      continue;
    }
    o += "parameters " + std::to_string(p->Count()) + "\n";
    for (size_t i = 0; i < p->Count(); ++i) {
      const soap::Node* n = p->Item(i);
      const soap::Value& v = n->GetValue();
      o += " " + Utf8(n->Name()) + " kind " + std::to_string(static_cast<int>(v.kind())) +
           (v.isNull() ? " null" : "") + " [" + Utf8(v.text()) + "]";
      for (const auto& item : v.items()) o += " {" + Utf8(item) + "}";
      o += "\n";
    }
  }
  return Outcome::Ok(o);
}

const bool registered = [] {
  std::vector<std::string> replies;
  for (const char* f : {"array-reply.xml", "single-reply.xml", "multiref-reply.xml",
                        "fault-reply.xml", "empty-body.xml"})
    replies.push_back(
        oomdrive::Slurp(oomdrive::Source(std::string("tests/platform/soap/fixtures/") + f)));
  oomdrive::Add({"tandrel_soap", nullptr, [replies] { return ParseReplies(replies); }});
  return true;
}();

}  // namespace
