// Arbitrary event sequences straight into SubParseRSXml's callbacks (start, text, end, nested
// data parts), decoded from the input bytes; reaches the dispatcher, raw UIDATA content and the
// character buffer with sequences well-formed XML cannot produce.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "reengine/engine.h"
#include "qx4m/qx4m.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"
#include "skein/skein.h"

// Input bytes act as a small program for the parser. The first byte decides whether a document
// entry is pushed, then each step reads an operation and a token, with further operands for some
// operations, and makes one callback. Nothing balances the calls, so an end may come without a
// start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reengine::Install();
  qx4m::Install();
  Skein400::TraceLog::SetEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SubParseRSXml parser(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  size_t i = 0;
  // Past the end this gives 0 and leaves i alone, so a truncated step completes with zero operands
  // and the loop then stops.
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  if (next() & 1) parser.PushEntry(RS_DOCUMENT, nullptr);
  std::vector<ZuXmlAttributeValue> atts;
  std::u16string attName, attValue, text;
  try {
    while (i < size) {
      uint8_t op = next();
      // The two values beyond the table select the unknown tag name.
      int32_t token = next() % (RS_TAG_ROWS + 2);
      std::u16string name = token < RS_TAG_ROWS ? parser.GetTagName(token) : u"NOT_A_TAG";
      switch (op % 4) {
        case 0: {
          atts.clear();
          attName = u"A";
          attValue.assign(next() % 8, static_cast<char16_t>(u'a' + next() % 26));
          if (op & 4) atts.push_back({attName.c_str(), attValue.c_str()});
          // The null pair marks the end of the array, since no length is passed.
          atts.push_back({nullptr, nullptr});
          parser.StartElement(name.c_str(), atts.data());
          break;
        }
        case 1: {
          // Bit 8 of op stretches the text: with a length byte of 255, op 1 gives 255 code units
          // and op 9 gives 255 * 97 = 24735.
          size_t n = static_cast<size_t>(next()) * (op & 8 ? 97 : 1);
          text.assign(n, static_cast<char16_t>(next()));
          parser.CharacterData(text.data(), static_cast<int32_t>(text.size()));
          break;
        }
        case 2:
          parser.EndElement(name.c_str());
          break;
        default:
          parser.ParsedIzuElement(izu_ptr<itqXmlElement>());
          break;
      }
    }
  } catch (const std::exception&) {
  }
  parser.Clear();
  return 0;
}
