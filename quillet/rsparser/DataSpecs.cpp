// DATA_SPEC, DATA_CTXT and DATA_EXPR: the data specification of an extended element or of an
// edit command.  Their block ids are kept as given and never enter the block-id maps.
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

// Builds the data specification tree from three nested elements: a spec under an extended element
// or a command, a context under the spec, and expressions under the context. Each handler creates
// its object through the factory, finds the father's interface from the stack entry, attaches the
// new object and pushes it as the father of the next level. Attaching comes before the push,
// because the handler's own reference ends when it returns. The two inner levels read their block
// id through one shared helper.
const SubParseRSXml::HandlerRow* SubParseRSXml::DataSpecHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_DATA_SPEC, &SubParseRSXml::StartDataSpec},
      {RS_DATA_CTXT, &SubParseRSXml::StartDataContext},
      {RS_DATA_EXPR, &SubParseRSXml::StartDataExpr},
  };
  count = sizeof(rows) / sizeof(rows[0]);
  return rows;
}

// The father's tag decides which interface is asked for: the extended element and the command each
// have their own setDataSpec. A father without an object fails in the same way as one that refuses
// the spec.
void SubParseRSXml::StartDataSpec(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_XELEMENT, RS_RSCOMMAND});
  izu_ptr<ireDataSpec> spec;
  if (!m_specFactory || m_specFactory->createDataSpec(spec) < 0 || !spec)
    Fail("cannot create DATA_SPEC");
  if (father.tag == RS_XELEMENT) {
    izu_ptr<ireXElementSpec> xelement;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireXElementSpec>(), xelement) < 0 ||
        !xelement || xelement->setDataSpec(spec.get()) < 0)
      Fail("cannot set data spec on extended element");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_ptr<ireRSCommandSpec> command;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 ||
        !command || command->setDataSpec(spec.get()) < 0)
      Fail("Failed to set data spec into rscommand");
  } else {
    Fail("Unable to nest DATA_SPEC in father");
  }
  PushEntry(RS_DATA_SPEC, spec.get());
}

// An absent BID and BID="0" both give 0, so callers can't tell them apart. BID="7" gives 7, and
// BID="-3" fails.
int32_t SubParseRSXml::ReadDataBlockId(int32_t token, const ZuXmlAttributeValue* atts) {
  int32_t bid = 0;
  bool found = false;
  FindOptionalAttributeInt(u"BID", atts, token, bid, &found);
  if (found && bid < 0) Fail("Negative BID not allowed");
  return found ? bid : 0;
}

// The block id is checked before anything is created, so a negative one fails with no context
// made. The id and the name are set before the context is attached to its spec.
void SubParseRSXml::StartDataContext(int32_t token, const ElementEntry& father,
                                     const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_DATA_SPEC});
  const int32_t bid = ReadDataBlockId(token, atts);
  izu_ptr<ireDataContextSpec> context;
  if (!m_specFactory || m_specFactory->createDataContext(context) < 0 || !context)
    Fail("cannot create DATA_CTXT");
  if (context->setBlockId(bid) < 0) Fail("cannot set bid on data context");
  // NAME is optional: when absent, setName isn't called, while an empty value is still passed on.
  if (const char16_t* name = FindAttribute(u"NAME", atts);
      name && context->setName(ucs2string(name)) < 0)
    Fail("cannot set name on data context");
  if (father.tag != RS_DATA_SPEC) Fail("Unable to nest DATA_CTXT in father");
  izu_ptr<ireDataSpec> spec;
  if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireDataSpec>(), spec) < 0 || !spec ||
      spec->setDataContext(context.get()) < 0)
    Fail("cannot set data context on data spec");
  PushEntry(RS_DATA_CTXT, context.get());
}

// Mirrors StartDataContext one level down, but without a name. The expression is added to the
// context by addDataExpr, where a context is set on its spec.
void SubParseRSXml::StartDataExpr(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_DATA_CTXT});
  const int32_t bid = ReadDataBlockId(token, atts);
  izu_ptr<ireDataExprSpec> expr;
  if (!m_specFactory || m_specFactory->createDataExpr(expr) < 0 || !expr)
    Fail("cannot create DATA_EXPR");
  if (expr->setBlockId(bid) < 0) Fail("cannot set bid on data expression");
  if (father.tag != RS_DATA_CTXT) Fail("Unable to nest DATA_EXPR in father");
  izu_ptr<ireDataContextSpec> context;
  if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireDataContextSpec>(), context) < 0 ||
      !context || context->addDataExpr(expr.get(), -1) < 0)
    Fail("cannot set data expression on data context");
  PushEntry(RS_DATA_EXPR, expr.get());
}
