// Alerter dictionaries, alerters, items and their actions through real documents.
#include "harness.h"

using rstest::Harness;
using rstest::InCommand;

class Alerters : public rstest::Suite {};

namespace {
// Wraps a fragment in the root element, so that the cases below need to spell out only the part
// under test.
std::string Doc(const std::string& body) {
  return "<DOCUMENT RSVERSION='2.2'>" + body + "</DOCUMENT>";
}
}  // namespace

TEST_F(Alerters, DictionaryItemsAndActionsInDocumentOrder) {
  Harness h;
  const std::string dump = h.ParseFixture("alerters.xml");
  // The comparison covers the whole section, so an additional property or a changed order fails as
  // well. The second item has no conditions or actions in its dump beyond an empty condition list.
  EXPECT_EQ(qxtest::DumpSection(dump, "  alerterdict:", "  report:"),
            "  alerterdict:\n"
            "    ALERTER_DICT\n"
            "      alerter:\n"
            "        ALERTER id=7\n"
            "          prop 70 name = text(\"Late\")\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n"
            "                  COND OP=\"gt\" VALUE=\"10\"\n"
            "              style-action:\n"
            "                STYLE\n"
            "                  prop 5 background-color = color(#FF0000)\n"
            "                  prop 56 font-bold = bool(true)\n"
            "              content-action:\n"
            "                CELL content=1,\"late!\" formatcustom=\"\",number formatnumber=\"\"\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n"
            "      alerter:\n"
            "        ALERTER id=3\n"
            "          prop 45 = text(\"Early ones\")\n");
  // Kinds and order as the engine hands them out.
  izu_ptr<ireAlerterDictSpec> dict;
  ASSERT_EQ(h.Document()->getAlerterDict(dict), 0);
  std::vector<int32_t> ids;
  ASSERT_EQ(dict->getAlerterIds(ids), 0);
  // The ids come back in ascending order, although the dump above lists 7 before 3 as the document
  // does. Code that needs document order can't rely on this call.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 7}));
  izu_ptr<ireAlerterSpec> alerter;
  ASSERT_EQ(dict->getAlerter(7, alerter), 0);
  ASSERT_EQ(alerter->getItemCount(), 2u);
  ireAlerterItemSpec* item = alerter->getItemPointer(0);
  ASSERT_EQ(item->getActionCount(), 2u);
  int32_t kinds[2] = {0, 0};
  for (uint32_t k = 0; k < 2; ++k) {
    izu_ptr<izuUnknown> action;
    ASSERT_EQ(item->getAction(k, kinds[k], action), 0);
  }
  // Kind 2 is the style action and kind 1 the content action. Their positions follow the document,
  // so the numbers are not in ascending order.
  EXPECT_EQ(kinds[0], 2);
  EXPECT_EQ(kinds[1], 1);
  h.last.release();
}

TEST_F(Alerters, AlerterWithoutNameOrDescriptionSetsNoProperty) {
  Harness h;
  // The section has to match to its end, so a property set to an empty text would show up as an
  // additional line.
  EXPECT_EQ(qxtest::DumpSection(h.Parse(Doc("<ALERTER_DICT><ALERTER ID='1'/></ALERTER_DICT>")),
                                "  alerterdict:", "\n\n"),
            "  alerterdict:\n    ALERTER_DICT\n      alerter:\n        ALERTER id=1\n");
}

TEST_F(Alerters, SecondDictionaryReplacesTheFirst) {
  Harness h;
  const std::string dump =
      h.Parse(Doc("<ALERTER_DICT><ALERTER ID='1'/></ALERTER_DICT><ALERTER_DICT><ALERTER "
                  "ID='2'/></ALERTER_DICT>"));
  EXPECT_EQ(dump.find("ALERTER id=1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ALERTER id=2"), std::string::npos) << dump;
  // Two calls show that the second element builds a new dictionary; it doesn't empty and reuse the
  // first.
  EXPECT_EQ(reengine::FaultPlan::Calls("ireSpecFactory::createAlerterDict"), 2);
}

TEST_F(Alerters, Failures) {
  // Leaves four elements open inside the root. The string end closes them again, and a case puts
  // its action element between the two.
  const std::string item = "<ALERTER_DICT><ALERTER ID='1'><ALERTER_ITEM><ALERTER_ACTIONS>";
  const std::string end = "</ALERTER_ACTIONS></ALERTER_ITEM></ALERTER></ALERTER_DICT>";
  // op names the engine call that is made to fail, and an empty op means the document itself is at
  // fault. An empty outcome accepts any text starting with "error: ", whereas the outcome "error:
  // " has to match exactly, that is, an error without a message. A repeated ID needs no injected
  // fault: the dictionary refuses it, with the same message as a failing addAlerter.
  struct Case {
    const char* op;
    std::string xml;
    std::string outcome;
  } cases[] = {
      {"ireSpecFactory::createAlerterDict", Doc("<ALERTER_DICT/>"),
       "error: can't create Alerter Dict"},
      {"ireDocumentSpec::setAlerterDict", Doc("<ALERTER_DICT/>"), "error: can't set Alerter Dict"},
      {"ireSpecFactory::createAlerter", Doc("<ALERTER_DICT><ALERTER ID='1'/></ALERTER_DICT>"),
       "error: can't create alerter spec"},
      {"irePropertyMapSpec::setProperty",
       Doc("<ALERTER_DICT><ALERTER ID='1' NAME='n'/></ALERTER_DICT>"),
       "error: Failed to set name on ALERTER"},
      {"irePropertyMapSpec::setProperty",
       Doc("<ALERTER_DICT><ALERTER ID='1' DESC='d'/></ALERTER_DICT>"),
       "error: Failed to set description on ALERTER"},
      {"ireAlerterDictSpec::addAlerter", Doc("<ALERTER_DICT><ALERTER ID='1'/></ALERTER_DICT>"),
       "error: Failed to set alerter into dictionary"},
      {"", Doc("<ALERTER_DICT><ALERTER ID='1'/><ALERTER ID='1'/></ALERTER_DICT>"),
       "error: Failed to set alerter into dictionary"},
      {"", Doc("<ALERTER_DICT><ALERTER_ITEM/></ALERTER_DICT>"), ""},
      // An alerter that hands out no item: no message of its own.
      {"ireAlerterSpec::addItem",
       Doc("<ALERTER_DICT><ALERTER ID='1'><ALERTER_ITEM/></ALERTER></ALERTER_DICT>"), "error: "},
      {"", Doc("<ALERTER_DICT><ALERTER/></ALERTER_DICT>"), ""},
      {"ireSpecFactory::createStyle", Doc(item + "<STYLE/>" + end),
       "error: can't create style spec"},
      {"ireAlerterItemSpec::addAction", Doc(item + "<CELL/>" + end),
       "error: can't add content action to ALERTERITEM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // Clears the fault of the previous row, which could otherwise still be armed if its call was
    // never reached. It has to come before FailOn, or it would remove the new fault too.
    reengine::FaultPlan::Reset();
    if (*c.op) reengine::FaultPlan::FailOn(c.op);
    // A new harness per row, so that nothing left by a failed parse reaches the next one.
    Harness h;
    const std::string outcome = h.Parse(c.xml);
    if (c.outcome.empty())
      EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << outcome;  // the father check or a required ID
    else
      EXPECT_EQ(outcome, c.outcome);
  }
}

// A style action its item refuses stays alive for its own children (FONT writes into it) and
// the document goes on without it.
TEST_F(Alerters, RefusedStyleActionKeepsItsChildrenSafe) {
  // The fault hits only the first addAction call. The first STYLE, with BOLD, is refused and the
  // second, with ITALIC, is accepted, which is why the dump shows font-italic and no font-bold.
  reengine::FaultPlan::FailOn("ireAlerterItemSpec::addAction");
  Harness h;
  const std::string dump = h.Parse(
      Doc("<ALERTER_DICT><ALERTER ID='1'><ALERTER_ITEM><ALERTER_ACTIONS><STYLE><FONT "
          "BOLD='yes'/></STYLE>"
          "<STYLE><FONT "
          "ITALIC='yes'/></STYLE></ALERTER_ACTIONS></ALERTER_ITEM></ALERTER></ALERTER_DICT>"));
  // The missing bold line is the point of the check: FONT was still processed inside the refused
  // style, but its property must not end up in the accepted one.
  EXPECT_EQ(qxtest::DumpSection(dump, "          item:", "\n\n"),
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              style-action:\n"
            "                STYLE\n"
            "                  prop 55 font-italic = bool(true)\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n");
  h.last.release();
  h.parser.Clear();
}

TEST_F(Alerters, OperandsOfEditCommands) {
  Harness h;
  // The same elements are parsed here as operands of a command, with no document around them, so
  // they are attached through the command's setters instead of the dictionary's or the document's.
  EXPECT_EQ(qxtest::DumpSection(InCommand(h, u"ALERTER_DICT", {}), "  alerterdict:", "\n\n"),
            "  alerterdict:\n    ALERTER_DICT\n");
  EXPECT_EQ(qxtest::DumpSection(InCommand(h, u"ALERTER", {{u"ID", u"5"}, {u"NAME", u"x"}}),
                                "  alerter:", "\n\n"),
            "  alerter:\n    ALERTER id=5\n      prop 70 name = text(\"x\")\n");
  // Armed directly before the call it is meant for. The harness is reused after the error, so a
  // failed command must not spoil the next one.
  reengine::FaultPlan::FailOn("ireRSCommandSpec::setAlerter");
  EXPECT_EQ(InCommand(h, u"ALERTER", {{u"ID", u"5"}}),
            "error: Failed to set alerter spec into rscommand");
  reengine::FaultPlan::FailOn("ireRSCommandSpec::setAlerterDict");
  EXPECT_EQ(InCommand(h, u"ALERTER_DICT", {}), "error: Failed to set alerter dict into rscommand");
}

TEST_F(Alerters, ItemOfAnAlerterEntryWithoutObjectThrowsWithoutMessage) {
  Harness h;
  izu_ptr<ireRSCommandSpec> command;
  ASSERT_EQ(h.parser.SpecFactory()->createCommand(1, ucs2string(u"c"), command), 0);
  // Builds the parser's stack by hand: a command with an alerter entry that has no object behind
  // it. StartElement for the item then finds its parent entry but nothing to add the item to.
  h.parser.PushEntry(RS_RSCOMMAND, command.get());
  h.parser.PushEntry(RS_ALERTER, nullptr);
  // The attribute list ends with a pair of null pointers; this one holds nothing else, so the
  // element has no attributes.
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  EXPECT_THROW(h.parser.StartElement(u"ALERTER_ITEM", none), reParseException);
  // The exception is the only signal in this case. Code that catches it can't count on LastError
  // having any text.
  EXPECT_EQ(h.parser.LastError(), "");
  // Clears the parser while command is still alive. command is declared after h and is destroyed
  // first, and the parser was given its bare pointer.
  h.parser.Clear();
}
