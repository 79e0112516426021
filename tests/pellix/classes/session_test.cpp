// SessionParser: the default session, step lookup, insertion, reordering, renaming, the step and
// session properties, and saving.
#include "helpers.h"

#include <win/com.h>

#include <map>
#include <string>
#include <vector>

using namespace pellix_test;
using pellix::ISessionParser;

namespace {

// Drives a session parser, an ordered list of named steps kept in an XML document, through its
// public interface. Each test starts from a new session that already holds an empty default
// document, changes it by loading a file or calling edit methods, then checks the HRESULTs, the
// order given by Names or the bytes read back by SaveToText. S_FALSE marks a refused or unmatched
// request, and E_POINTER a null output or a document without a session. Names must be unique
// regardless of ASCII case, yet lookup, renaming and removal match them exactly.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = NewSession();
    ASSERT_TRUE(session);
  }

  HRESULT Load(const std::string& file) {
    Str name(Wide(file));
    return session->Load(name.Get());
  }
  // Fills the remaining attributes with fixed values and returns the HRESULT unchecked, so that
  // callers can also expect refusals.
  HRESULT Insert(LONG index, const std::u16string& name, LONG enable = 1) {
    Str n(name), scenario(u"s.scn"), description(u"d"), warning(u"w"), goalType(u"Users");
    return session->InsertStep(index, n.Get(), enable, scenario.Get(), description.Get(),
                               warning.Get(), goalType.Get(), 10);
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    // Starting at -1 keeps the loop from running if the count cannot be read, so the result is
    // then an empty list.
    LONG count = -1;
    EXPECT_EQ(session->GetNumSteps(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
      Str name;
      EXPECT_EQ(session->GetStepNameByIndex(i, name.Out()), S_OK);
      names.push_back(name.Str());
    }
    return names;
  }
  // Each call writes the same file again, so a text returned earlier does not show later edits.
  std::string SaveToText() {
    Str file(Wide(dir.file("saved.xml")));
    EXPECT_EQ(session->Save(file.Get()), S_OK);
    return qxtest::ReadFile(dir.file("saved.xml"));
  }

  TempDir dir;
  Ptr<ISessionParser> session;
};

using List = std::vector<std::u16string>;

TEST_F(SessionTest, NewObjectHoldsTheDefaultSession) {
  LONG count = -1;
  EXPECT_EQ(session->GetNumSteps(&count), S_OK);
  EXPECT_EQ(count, 0);
  Str global;
  EXPECT_EQ(session->get_GlobalScenarioFilePath(global.Out()), S_OK);
  // The global path exists in the default session as an empty attribute, hence a non-null empty
  // string.
  EXPECT_NE(global.Get(), nullptr);
  EXPECT_EQ(global.Str(), u"");
  Str alerts, value(u"a.xml");
  // The alerts path is absent from the default session, and writing it is refused rather than
  // creating it.
  EXPECT_EQ(session->get_AlertFilePath(alerts.Out()), S_FALSE);
  EXPECT_EQ(session->put_AlertFilePath(value.Get()), S_FALSE);
  EXPECT_EQ(SaveToText(), qxtest::ReadFile(qxtest::FixturePath("expected_default_session.xml")));
}

TEST_F(SessionTest, InsertFollowsTheIndexRules) {
  EXPECT_EQ(Insert(0, u"A"), S_FALSE) << "only -1 inserts into an empty session";
  EXPECT_EQ(Insert(-2, u"A"), S_FALSE);
  EXPECT_EQ(Insert(-1, u"A"), S_OK);
  EXPECT_EQ(Insert(-1, u"B"), S_OK);
  EXPECT_EQ(Names(), (List{u"A", u"B"}));
  // Index 1 is the last of A and B, so C goes after B, not before it. Any earlier index inserts in
  // front of the step now there: E at 2 in D, A, B, C lands before B. With five steps, 5 is
  // already out of range.
  EXPECT_EQ(Insert(1, u"C"), S_OK) << "the last index appends";
  EXPECT_EQ(Names(), (List{u"A", u"B", u"C"}));
  EXPECT_EQ(Insert(0, u"D"), S_OK);
  EXPECT_EQ(Names(), (List{u"D", u"A", u"B", u"C"}));
  EXPECT_EQ(Insert(2, u"E"), S_OK);
  EXPECT_EQ(Names(), (List{u"D", u"A", u"E", u"B", u"C"}));
  EXPECT_EQ(Insert(5, u"F"), S_FALSE);
  EXPECT_EQ(Insert(-7, u"F"), S_FALSE);
  EXPECT_EQ(Names(), (List{u"D", u"A", u"E", u"B", u"C"}));
}

TEST_F(SessionTest, InsertWritesEveryAttributeInOrder) {
  Str name(u"Ramp"), scenario(u"ramp.scn"), description(u"ramp up"), warning(u"careful"),
      goal(u"Hits");
  // The enable argument 5 is saved as "1", while the goal value keeps its number and sign.
  ASSERT_EQ(session->InsertStep(-1, name.Get(), 5, scenario.Get(), description.Get(), warning.Get(),
                                goal.Get(), -5),
            S_OK);
  const std::string saved = SaveToText();
  EXPECT_NE(
      saved.find(
          "<Step Name=\"Ramp\" Enable=\"1\" ScenarioFilePath=\"ramp.scn\" Description=\"ramp up\" "
          "Warning=\"careful\" GoalType=\"Hits\" GoalValue=\"-5\"/>"),
      std::string::npos)
      << saved;
}

TEST_F(SessionTest, NullNameCountsAsEmpty) {
  // A null name is stored as an empty Name attribute, so null and empty text refer to the same
  // step from here on.
  ASSERT_EQ(session->InsertStep(-1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(Names(), (List{u""}));
  Str empty(u"");
  EXPECT_EQ(session->InsertStep(-1, empty.Get(), 0, nullptr, nullptr, nullptr, nullptr, 0), S_FALSE)
      << "an empty name is taken by the step without a name";
  LONG index = 9;
  EXPECT_EQ(session->GetStepIndexByName(nullptr, &index), S_OK);
  EXPECT_EQ(index, 0);
  LONG enabled = 9;
  EXPECT_EQ(session->get_StepEnabled(nullptr, &enabled), S_OK);
  EXPECT_EQ(enabled, 0);
  Str scenario;
  EXPECT_EQ(session->get_StepScenarioFilePath(nullptr, scenario.Out()), S_OK);
  EXPECT_NE(scenario.Get(), nullptr);
  EXPECT_EQ(scenario.Str(), u"");
  EXPECT_NE(SaveToText().find(
                "<Step Name=\"\" Enable=\"0\" ScenarioFilePath=\"\" Description=\"\" Warning=\"\" "
                "GoalType=\"\" GoalValue=\"0\"/>"),
            std::string::npos);
}

TEST_F(SessionTest, NamesAreUniqueIgnoringAsciiCase) {
  ASSERT_EQ(Insert(-1, u"Step1"), S_OK);
  EXPECT_EQ(Insert(-1, u"STEP1"), S_FALSE);
  LONG index = 5;
  Str upper(u"STEP1"), lower(u"step1"), exact(u"Step1"), other(u"Step2");
  // Lookup is case-sensitive although uniqueness is not: STEP1 finds nothing, and the index is set
  // to -1.
  EXPECT_EQ(session->GetStepIndexByName(upper.Get(), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(session->GetStepIndexByName(exact.Get(), &index), S_OK);
  EXPECT_EQ(index, 0);
  // The step being renamed counts too, so changing only the letter case of its own name is
  // refused.
  EXPECT_EQ(session->RenameStep(exact.Get(), upper.Get()), S_FALSE);
  LONG unique = -1;
  EXPECT_EQ(session->IsStepNameUnique(lower.Get(), &unique), S_OK);
  EXPECT_EQ(unique, 0);
  EXPECT_EQ(session->IsStepNameUnique(other.Get(), &unique), S_OK);
  EXPECT_EQ(unique, 1);
  // Only A-Z fold: a non-ASCII letter in another case is a different name.
  ASSERT_EQ(Insert(-1, u"\u00e9t\u00e9"), S_OK);
  EXPECT_EQ(Insert(-1, u"\u00c9T\u00c9"), S_OK);
  EXPECT_EQ(Names(), (List{u"Step1", u"\u00e9t\u00e9", u"\u00c9T\u00c9"}));
}

// After each edit, uniqueness answers for the names present, gone and new: it follows inserts,
// renames, removals, reorders, loads and RemoveAll, in any letter case.
TEST_F(SessionTest, UniquenessFollowsEveryEdit) {
  enum Op { kInsert, kRename, kRemove, kReorder, kLoad, kRemoveAll };
  // All rows act on one session, so each starts from what the previous rows left and their order
  // matters. After each row, the names in taken must be reported as not unique and those in free
  // as unique.
  const struct {
    Op op;
    const char16_t* a;
    const char16_t* b;
    HRESULT hr;
    List taken, free;
  } steps[] = {
      {kInsert, u"Alpha", nullptr, S_OK, {u"alpha", u"ALPHA"}, {u"Beta"}},
      {kInsert, u"Beta", nullptr, S_OK, {u"alpha", u"beta"}, {u"Gamma"}},
      {kInsert, u"bEtA", nullptr, S_FALSE, {u"Beta"}, {u"Gamma"}},
      {kRename, u"Beta", u"Gamma", S_OK, {u"GAMMA", u"Alpha"}, {u"Beta", u"beta"}},
      {kRename, u"Gamma", u"ALPHA", S_FALSE, {u"gamma", u"alpha"}, {u"Beta"}},
      {kRename, u"Missing", u"Delta", S_FALSE, {u"gamma"}, {u"Delta", u"Missing"}},
      {kReorder, nullptr, nullptr, S_OK, {u"gamma", u"alpha"}, {u"Beta"}},
      {kRemove, u"alpha", nullptr, S_FALSE, {u"Alpha"}, {u"Beta"}},
      {kRemove, u"Alpha", nullptr, S_OK, {u"Gamma"}, {u"Alpha", u"alpha"}},
      {kInsert, u"alpha", nullptr, S_OK, {u"ALPHA", u"gamma"}, {u"Beta"}},
      {kLoad,
       u"session.xml",
       nullptr,
       S_OK,
       {u"LOGIN", u"browse", u"Logout"},
       {u"Alpha", u"Gamma"}},
      {kRemove, u"Browse", nullptr, S_OK, {u"login"}, {u"Browse"}},
      {kLoad, u"session_duplicates.xml", nullptr, S_OK, {u"x", u"Y"}, {u"Z", u"Login"}},
      {kRemove, u"X", nullptr, S_OK, {u"X"}, {u"Z"}},  // the second X still holds the name
      {kRemove, u"X", nullptr, S_OK, {u"y"}, {u"X"}},
      {kLoad, u"session_unnamed_child.xml", nullptr, S_OK, {u"A", u"Fresh"}, {}},
      {kRemoveAll, nullptr, nullptr, S_OK, {}, {u"A", u"Login", u"Fresh"}},
      {kInsert, u"Fresh", nullptr, S_OK, {u"fresh"}, {u"A"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
    // Rows leave operands they do not need null; these become empty texts here.
    Str a(step.a ? step.a : u""), b(step.b ? step.b : u"");
    HRESULT hr = E_FAIL;
    switch (step.op) {
      case kInsert:
        hr = Insert(-1, step.a);
        break;
      case kRename:
        hr = session->RenameStep(a.Get(), b.Get());
        break;
      case kRemove:
        hr = session->RemoveStep(a.Get());
        break;
      case kReorder:
        // Moves the first step to the end: Alpha, Gamma becomes Gamma, Alpha, with the same names
        // held.
        hr = session->ReorderStep(0, -1);
        break;
      case kLoad: {
        std::u16string file(step.a);
        // Copying unit by unit to char keeps the file name intact only because these names are
        // plain ASCII.
        hr = Load(qxtest::FixturePath(std::string(file.begin(), file.end())));
        break;
      }
      case kRemoveAll:
        hr = session->RemoveAll();
        break;
    }
    EXPECT_EQ(hr, step.hr);
    for (const auto& name : step.taken) {
      Str n(name);
      LONG unique = -1;
      EXPECT_EQ(session->IsStepNameUnique(n.Get(), &unique), S_OK);
      EXPECT_EQ(unique, 0) << std::string(name.begin(), name.end()) << " is taken";
    }
    // The list is empty for the file with an unnamed child, since no name tested there counts as
    // unique.
    for (const auto& name : step.free) {
      Str n(name);
      LONG unique = -1;
      EXPECT_EQ(session->IsStepNameUnique(n.Get(), &unique), S_OK);
      EXPECT_EQ(unique, 1) << std::string(name.begin(), name.end()) << " is free";
    }
  }
}

// Names short and long, plain ASCII and not, whose units could read alike byte for byte: each
// is taken in every A-Z case and by nothing else, before and after removals and renames.
TEST_F(SessionTest, UniquenessOfShortLongAndWideNames) {
  // The single unit U+6162 consists of the byte values 0x61 and 0x62, which are also the letters a
  // and b. Comparing bytes without regard to unit width could confuse it with "ab". The 15 and 16
  // unit names differ by one in length, and the later ones place a non-ASCII unit at the end or
  // after ASCII text.
  const List names = {u"",
                      u"ab",
                      u"\u6162",
                      u"\u00ff",
                      u"\u00ffab",
                      u"fifteen-chars-x",
                      u"sixteen-chars-xy",
                      u"A name well beyond the length of any short string",
                      u"Ab\u0100",
                      u"seven\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"};
  auto upper = [](std::u16string s) {
    for (char16_t& c : s)
      if (c >= u'a' && c <= u'z') c = char16_t(c - (u'a' - u'A'));
    return s;
  };
  auto unique = [&](const std::u16string& name) {
    Str n(name);
    LONG answer = -1;
    EXPECT_EQ(session->IsStepNameUnique(n.Get(), &answer), S_OK);
    return answer;
  };
  for (const auto& name : names) {
    EXPECT_EQ(unique(name), 1);
    ASSERT_EQ(Insert(-1, name), S_OK);
    // For names without a-z letters, such as the empty one, the upper-case form is the same text,
    // so this is then a plain duplicate.
    EXPECT_EQ(Insert(-1, upper(name)), S_FALSE);
  }
  EXPECT_EQ(Names(), names);
  for (const auto& name : names) {
    EXPECT_EQ(unique(name), 0);
    EXPECT_EQ(unique(upper(name)), 0);
    // A taken name must not block a longer one that begins with it. The extra letter also takes
    // the 15 unit name to 16 units.
    EXPECT_EQ(unique(name + u"x"), 1);
    EXPECT_EQ(unique(name + u"\u00e9"), 1);
  }
  EXPECT_EQ(unique(u"\u6162b"), 1);
  // U+0101 is the lower-case form of U+0100, but only A-Z fold, so this differs from the
  // fourth-last spelling "Ab" plus U+0100 held above.
  EXPECT_EQ(unique(u"ab\u0101"), 1);
  // The escapes spell the same units as the listed name U+00FF followed by "ab", so it is taken.
  EXPECT_EQ(unique(u"\u00ff\u0061\u0062"), 0);

  Str longName(names[7]), renamed(u"SHORT"), wide(names[9]);
  ASSERT_EQ(session->RenameStep(longName.Get(), renamed.Get()), S_OK);
  // Renaming has to release the old name as well as claim the new one; the next line finds SHORT
  // under its lower-case spelling.
  EXPECT_EQ(unique(names[7]), 1);
  EXPECT_EQ(unique(u"short"), 0);
  ASSERT_EQ(session->RemoveStep(wide.Get()), S_OK);
  // Removal frees every spelling at once. Inserting the upper-case form then takes the original
  // spelling again.
  EXPECT_EQ(unique(upper(names[9])), 1);
  ASSERT_EQ(Insert(-1, upper(names[9])), S_OK);
  EXPECT_EQ(unique(names[9]), 0);
}

// Hundreds of names, many sharing their folded form with another, through inserts, renames,
// removals and reorders: every answer matches a count of the folded names kept beside.
TEST_F(SessionTest, UniquenessHoldsOverManyNames) {
  auto fold = [](std::u16string s) {
    for (char16_t& c : s)
      if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
    return s;
  };
  // Multiples of 3 get another letter case and multiples of 7 a non-ASCII ending. So name(1) is
  // Step1, name(3) is sTEP3 and name(7) is Step7 followed by the accented letter.
  auto name = [](int i) {
    std::u16string n = i % 3 ? u"Step" : u"sTEP";
    for (char c : std::to_string(i)) n += char16_t(c);
    if (i % 7 == 0) n += u"É";
    return n;
  };
  // Removal lowers a count to 0 without erasing the entry, so check treats 0 like a missing entry.
  std::map<std::u16string, int> held;  // folded name -> steps carrying it
  // Asks for each name as built, folded, and with an extra x that no inserted name has. Passing a
  // limit above the number inserted also covers names that were never used. The reference capture
  // of held makes each call compare with its current counts.
  auto check = [&](int upTo) {
    for (int i = 0; i < upTo; ++i) {
      for (const std::u16string& n : {name(i), fold(name(i)), name(i) + u"x"}) {
        Str b(n);
        LONG unique = -1;
        ASSERT_EQ(session->IsStepNameUnique(b.Get(), &unique), S_OK);
        auto it = held.find(fold(n));
        ASSERT_EQ(unique, it == held.end() || it->second == 0 ? 1 : 0)
            << std::string(n.begin(), n.end());
      }
    }
  };
  const int count = 700;
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(Insert(-1, name(i)), S_OK);
    ++held[fold(name(i))];
    // Each folded spelling collides with the step just inserted, so the refusal must not disturb
    // what is held.
    ASSERT_EQ(Insert(-1, fold(name(i))), S_FALSE);
  }
  check(count + 20);
  for (int i = 0; i < count; i += 3) {
    // The next name uses the Step spelling, so its folded form never equals it exactly. Removing
    // by that form must fail even while the step itself is present.
    Str exact(name(i)), folded(fold(name(i + 1)));
    ASSERT_EQ(session->RemoveStep(exact.Get()), S_OK);
    --held[fold(name(i))];
    ASSERT_EQ(session->RemoveStep(folded.Get()), S_FALSE) << "removal matches the name exactly";
  }
  check(count + 20);
  for (int i = 1; i < count; i += 5) {
    // The new name lies 700 further on, outside the inserted range, so it is free. The name at i +
    // 3 has the same remainder by 3 as i, so it is present whenever i is. This loop never renames
    // it either, as it visits 1, 6, 11 and so on.
    Str from(name(i)), to(name(i + count)), taken(fold(name(i + 3)));
    // The loop above removed the multiples of 3, so those renames find no step and must fail.
    const bool present = i % 3 != 0;
    if (present) {
      ASSERT_EQ(session->RenameStep(from.Get(), taken.Get()), S_FALSE);
    }
    ASSERT_EQ(session->RenameStep(from.Get(), to.Get()), present ? S_OK : S_FALSE) << i;
    // A failed rename changes no step, so the counts must stay as they are.
    if (!present) continue;
    --held[fold(name(i))];
    ++held[fold(name(i + count))];
  }
  LONG steps = 0;
  ASSERT_EQ(session->GetNumSteps(&steps), S_OK);
  // Sends every ninth position to its mirror place. The resulting order is not compared; the check
  // below shows that uniqueness does not depend on position.
  for (LONG i = 0; i + 1 < steps; i += 9) ASSERT_EQ(session->ReorderStep(i, steps - 1 - i), S_OK);
  // The limit of 1420 takes in the renamed steps, whose numbers start at 701.
  check(2 * count + 20);
  EXPECT_EQ(session->RemoveAll(), S_OK);
  held.clear();
  check(count);
  // Inserting after RemoveAll shows that names are tracked again from an empty state, not just
  // forgotten.
  ASSERT_EQ(Insert(-1, name(5)), S_OK);
  ++held[fold(name(5))];
  check(20);
}

TEST_F(SessionTest, EmptySessionIndexLookupWritesMinusOne) {
  LONG index = 3;
  Str name(u"A");
  EXPECT_EQ(session->GetStepIndexByName(name.Get(), &index), S_FALSE);
  EXPECT_EQ(index, -1);
}

TEST_F(SessionTest, ReorderMovesAStepToTheNewIndex) {
  // The target is the index the step has in the finished list, and -1 stands for the end. Moving A
  // from 0 to 2 first leaves B, C and then gives B, C, A. A source of -1 is refused, as is any
  // index past the last step, and a refused move keeps the order.
  const struct {
    LONG from, to;
    HRESULT hr;
    List result;
  } cases[] = {
      {0, 2, S_OK, {u"B", u"C", u"A"}},
      {2, 0, S_OK, {u"C", u"A", u"B"}},
      {1, -1, S_OK, {u"A", u"C", u"B"}},
      {1, 1, S_OK, {u"A", u"B", u"C"}},
      {0, 1, S_OK, {u"B", u"A", u"C"}},
      {2, 1, S_OK, {u"A", u"C", u"B"}},
      {0, 3, S_FALSE, {u"A", u"B", u"C"}},
      {3, 0, S_FALSE, {u"A", u"B", u"C"}},
      {-1, 0, S_FALSE, {u"A", u"B", u"C"}},
      {2, -2, S_FALSE, {u"A", u"B", u"C"}},
      {0, 2147483647, S_FALSE, {u"A", u"B", u"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    // Each row starts from a new A, B, C, because a successful move would shift the indexes of the
    // next row.
    session = NewSession();
    ASSERT_EQ(Insert(-1, u"A"), S_OK);
    ASSERT_EQ(Insert(-1, u"B"), S_OK);
    ASSERT_EQ(Insert(-1, u"C"), S_OK);
    EXPECT_EQ(session->ReorderStep(c.from, c.to), c.hr);
    EXPECT_EQ(Names(), c.result);
  }
}

TEST_F(SessionTest, NamesWithQuotesAndBracketsAreMatchedLiterally) {
  // The name mixes both kinds of quotes with text shaped like a query condition, so it is found
  // only if it is compared as plain text.
  const std::u16string tricky = u"say \"hi\" it's [1] or @Name!='x'";
  const std::u16string injection = u"\" or \"1\"=\"1";
  // A name of 1500 units and its first 1499 must be told apart, which requires comparing the full
  // length.
  const std::u16string longName(1500, u'n');
  ASSERT_EQ(Insert(-1, u"plain"), S_OK);
  ASSERT_EQ(Insert(-1, tricky), S_OK);
  ASSERT_EQ(Insert(-1, longName), S_OK);

  Str trickyName(tricky), injected(injection), longStr(longName),
      shorter(std::u16string(1499, u'n'));
  Str description;
  EXPECT_EQ(session->get_StepDescription(trickyName.Get(), description.Out()), S_OK);
  EXPECT_EQ(description.Str(), u"d");
  EXPECT_EQ(session->get_StepDescription(injected.Get(), description.Out()), S_FALSE);
  EXPECT_EQ(session->RemoveStep(injected.Get()), S_FALSE);
  LONG index = -5;
  EXPECT_EQ(session->GetStepIndexByName(longStr.Get(), &index), S_OK);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(session->GetStepIndexByName(shorter.Get(), &index), S_FALSE);
  Str value(u"long.scn");
  EXPECT_EQ(session->put_StepScenarioFilePath(longStr.Get(), value.Get()), S_OK);
  EXPECT_EQ(session->put_StepScenarioFilePath(shorter.Get(), value.Get()), S_FALSE);

  Str renamed(u"renamed [x]");
  EXPECT_EQ(session->RenameStep(trickyName.Get(), renamed.Get()), S_OK);
  // Renaming keeps the step in its place, here index 1.
  EXPECT_EQ(Names(), (List{u"plain", u"renamed [x]", longName}));
  EXPECT_EQ(session->RemoveStep(renamed.Get()), S_OK);
  EXPECT_EQ(session->RemoveStep(longStr.Get()), S_OK);
  EXPECT_EQ(Names(), (List{u"plain"}));
}

TEST_F(SessionTest, ChildWithoutNameBlocksUniquenessButNotLookupOfSteps) {
  ASSERT_EQ(Load(qxtest::FixturePath("session_unnamed_child.xml")), S_OK);
  LONG count = 0;
  EXPECT_EQ(session->GetNumSteps(&count), S_OK);
  EXPECT_EQ(count, 2);
  for (const char16_t* name : {u"A", u"B", u""}) {
    Str n(name);
    LONG unique = -1;
    EXPECT_EQ(session->IsStepNameUnique(n.Get(), &unique), S_OK);
    EXPECT_EQ(unique, 0);
    // With an unnamed child present, every name tried is reported as taken, even the empty one, so
    // inserting is refused as well.
    EXPECT_EQ(Insert(-1, name), S_FALSE);
    LONG index = 77;
    EXPECT_EQ(session->GetStepIndexByName(n.Get(), &index), S_FALSE);
    // The unnamed child sits at index 0, ahead of the named step. The lookup by index gives up
    // there without writing, whereas a plain miss writes -1. Reading a property of A by name,
    // below, still works.
    EXPECT_EQ(index, 77) << "the index is not written";
  }
  Str a(u"A"), scenario;
  EXPECT_EQ(session->get_StepScenarioFilePath(a.Get(), scenario.Out()), S_OK);
  EXPECT_EQ(scenario.Str(), u"a.scn");
  Str name;
  EXPECT_EQ(session->GetStepNameByIndex(0, name.Out()), S_FALSE);
}

TEST_F(SessionTest, ReadsStepsOfAFile) {
  ASSERT_EQ(Load(qxtest::FixturePath("session.xml")), S_OK);
  Str name, scenario;
  LONG enabled = -1;
  EXPECT_EQ(session->GetStepByIndex(0, name.Out(), &enabled, scenario.Out()), S_OK);
  EXPECT_EQ(name.Str(), u"Login");
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(scenario.Str(), u"login.scn");
  EXPECT_EQ(session->GetStepByIndex(1, name.Out(), &enabled, scenario.Out()), S_OK);
  EXPECT_EQ(name.Str(), u"Browse");
  EXPECT_EQ(enabled, 0);
  // The file has three steps, so 3 is the first index out of range.
  EXPECT_EQ(session->GetStepByIndex(3, name.Out(), &enabled, scenario.Out()), S_FALSE);

  const struct {
    const char16_t* step;
    LONG enabled;
    LONG goal;
  } steps[] = {{u"Login", 1, 25}, {u"Browse", 0, 12}, {u"Logout", 1, -3}};
  for (const auto& s : steps) {
    Str n(s.step);
    // 99 matches none of the expected values, so a getter that writes nothing is noticed.
    LONG value = 99;
    EXPECT_EQ(session->get_StepEnabled(n.Get(), &value), S_OK);
    EXPECT_EQ(value, s.enabled);
    EXPECT_EQ(session->get_GoalValue(n.Get(), &value), S_OK);
    EXPECT_EQ(value, s.goal);
  }
  Str browse(u"Browse"), warning, goalType;
  EXPECT_EQ(session->get_StepWarning(browse.Get(), warning.Out()), S_OK);
  EXPECT_EQ(warning.Str(), u"slow");
  EXPECT_EQ(session->get_GoalType(browse.Get(), goalType.Out()), S_OK);
  EXPECT_EQ(goalType.Str(), u"Hits");
  Str global, topology, alerts;
  EXPECT_EQ(session->get_GlobalScenarioFilePath(global.Out()), S_OK);
  EXPECT_EQ(global.Str(), u"C:\\scen\\global.scn");
  EXPECT_EQ(session->get_TopologyFilePath(topology.Out()), S_OK);
  EXPECT_EQ(topology.Str(), u"topo.xml");
  EXPECT_EQ(session->get_AlertFilePath(alerts.Out()), S_OK);
  EXPECT_EQ(alerts.Str(), u"alerts.xml");
  Str missing(u"Nope"), text;
  EXPECT_EQ(session->get_StepDescription(missing.Get(), text.Out()), S_FALSE);
  // A step that is not found leaves the output null, not an allocated empty string.
  EXPECT_EQ(text.Get(), nullptr);
}

TEST_F(SessionTest, MissingAttributeStopsGetStepByIndexAfterEarlierOutputs) {
  ASSERT_EQ(Load(qxtest::FixturePath("session_duplicates.xml")), S_OK);
  Str name, scenario;
  LONG enabled = 42;
  EXPECT_EQ(session->GetStepByIndex(2, name.Out(), &enabled, scenario.Out()), S_FALSE);
  EXPECT_EQ(name.Str(), u"Y");
  // Outputs are written in the order name, enabled, scenario. The first two are already set when
  // the missing scenario attribute ends the call, so after S_FALSE a caller may hold partial
  // results.
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(scenario.Get(), nullptr);
}

TEST_F(SessionTest, EnableAndGoalValuePutsWriteTheirText) {
  ASSERT_EQ(Insert(-1, u"A", 0), S_OK);
  Str a(u"A");
  // The value is normalised to "1", as on insertion.
  EXPECT_EQ(session->put_StepEnabled(a.Get(), 5), S_OK);
  EXPECT_EQ(session->put_GoalValue(a.Get(), -5), S_OK);
  std::string saved = SaveToText();
  EXPECT_NE(saved.find("Enable=\"1\""), std::string::npos);
  EXPECT_NE(saved.find("GoalValue=\"-5\""), std::string::npos);
  EXPECT_EQ(session->put_StepEnabled(a.Get(), 0), S_OK);
  // The smallest LONG has no positive counterpart, so it tests that the number survives being
  // turned into text and back without negation.
  EXPECT_EQ(session->put_GoalValue(a.Get(), -2147483647 - 1), S_OK);
  LONG goal = 0;
  EXPECT_EQ(session->get_GoalValue(a.Get(), &goal), S_OK);
  EXPECT_EQ(goal, -2147483647 - 1);
  // The file has to be saved and read again, since the earlier text predates these two edits.
  saved = SaveToText();
  EXPECT_NE(saved.find("Enable=\"0\""), std::string::npos);
  EXPECT_NE(saved.find("GoalValue=\"-2147483648\""), std::string::npos);
  Str none(u"B");
  EXPECT_EQ(session->put_StepEnabled(none.Get(), 1), S_FALSE);
}

TEST_F(SessionTest, RemoveAllKeepsOnlyTheAlertsPath) {
  ASSERT_EQ(Load(qxtest::FixturePath("session.xml")), S_OK);
  EXPECT_EQ(session->RemoveAll(), S_OK);
  LONG count = -1;
  EXPECT_EQ(session->GetNumSteps(&count), S_OK);
  EXPECT_EQ(count, 0);
  Str global, topology, alerts;
  EXPECT_EQ(session->get_GlobalScenarioFilePath(global.Out()), S_OK);
  // The global and topology paths are emptied but still present, so reading them gives S_OK. The
  // alerts path keeps its value.
  EXPECT_EQ(global.Str(), u"");
  EXPECT_EQ(session->get_TopologyFilePath(topology.Out()), S_OK);
  EXPECT_EQ(topology.Str(), u"");
  EXPECT_EQ(session->get_AlertFilePath(alerts.Out()), S_OK);
  EXPECT_EQ(alerts.Str(), u"alerts.xml");
  EXPECT_EQ(SaveToText(),
            qxtest::ReadFile(qxtest::FixturePath("expected_session_removed_all.xml")));
}

TEST_F(SessionTest, RemoveAllCreatesAbsentPathAttributes) {
  ASSERT_EQ(Load(qxtest::FixturePath("session_no_paths.xml")), S_OK);
  EXPECT_EQ(session->RemoveAll(), S_OK);
  Str global;
  // S_OK shows that the attribute now exists; an absent path attribute would give S_FALSE, as the
  // alerts path does in a new session.
  EXPECT_EQ(session->get_GlobalScenarioFilePath(global.Out()), S_OK);
  EXPECT_EQ(global.Str(), u"");
}

TEST_F(SessionTest, RemoveStepRemovesOnlyTheFirstOfTwoNamesakes) {
  // Loading accepts two steps named X, although inserting a second one would be refused, so calls
  // by name must settle on the first match.
  ASSERT_EQ(Load(qxtest::FixturePath("session_duplicates.xml")), S_OK);
  Str x(u"X"), description;
  EXPECT_EQ(session->RemoveStep(x.Get()), S_OK);
  EXPECT_EQ(session->get_StepDescription(x.Get(), description.Out()), S_OK);
  EXPECT_EQ(description.Str(), u"second");
  EXPECT_EQ(session->RemoveStep(x.Get()), S_OK);
  EXPECT_EQ(session->RemoveStep(x.Get()), S_FALSE);
  EXPECT_EQ(Names(), (List{u"Y"}));
}

TEST_F(SessionTest, BuildsEditsAndSavesExactBytes) {
  Str global(u"global.scn"), topology(u"topology.xml");
  EXPECT_EQ(session->put_GlobalScenarioFilePath(global.Get()), S_OK);
  EXPECT_EQ(session->put_TopologyFilePath(topology.Get()), S_OK);
  ASSERT_EQ(Insert(-1, u"Warmup"), S_OK);
  ASSERT_EQ(Insert(-1, u"Peak", 0), S_OK);
  ASSERT_EQ(Insert(0, u"Login"), S_OK);
  // The inserts give Login, Warmup, Peak; moving index 2 to 1 gives Login, Peak, Warmup, and Peak
  // is then renamed in place.
  EXPECT_EQ(session->ReorderStep(2, 1), S_OK);
  // The characters < and & must be escaped in an XML attribute, so this name tests both the
  // writing and the reading back.
  Str peak(u"Peak"), cool(u"Cooldown <&>"), scenario(u"C:\\scn\\cool.scn");
  EXPECT_EQ(session->RenameStep(peak.Get(), cool.Get()), S_OK);
  EXPECT_EQ(session->put_StepScenarioFilePath(cool.Get(), scenario.Get()), S_OK);
  EXPECT_EQ(session->put_GoalValue(cool.Get(), 250), S_OK);
  EXPECT_EQ(Names(), (List{u"Login", u"Cooldown <&>", u"Warmup"}));
  const std::string saved = SaveToText();
  EXPECT_EQ(saved, qxtest::ReadFile(qxtest::FixturePath("expected_built_session.xml")));

  // What was saved loads back with the same steps.
  Ptr<ISessionParser> again = NewSession();
  Str file(Wide(dir.file("saved.xml")));
  ASSERT_EQ(again->Load(file.Get()), S_OK);
  // Names reads the fixture's session, so the reloaded parser takes its place there.
  session = std::move(again);
  EXPECT_EQ(Names(), (List{u"Login", u"Cooldown <&>", u"Warmup"}));
}

TEST_F(SessionTest, FailedLoadChangesNothing) {
  ASSERT_EQ(Load(qxtest::FixturePath("session.xml")), S_OK);
  EXPECT_NE(Load(qxtest::FixturePath("malformed.xml")), S_OK);
  EXPECT_NE(Load(dir.file("missing.xml")), S_OK);
  EXPECT_NE(session->Load(nullptr), S_OK);
  EXPECT_EQ(Names(), (List{u"Login", u"Browse", u"Logout"}));
  // A further insert shows that the kept document can still be edited and saved, not only read.
  ASSERT_EQ(Insert(-1, u"Extra"), S_OK);
  const std::string saved = SaveToText();
  EXPECT_NE(saved.find("Name=\"Extra\""), std::string::npos);
  EXPECT_NE(saved.find("Name=\"Login\""), std::string::npos);
}

TEST_F(SessionTest, LoadOfAnotherDocumentLeavesNoContext) {
  // The file is well formed but holds no session. It still replaces the document, so step calls
  // return E_POINTER while saving writes the new content.
  ASSERT_EQ(Load(qxtest::FixturePath("not_topology.xml")), S_FALSE);
  LONG count = 0;
  EXPECT_EQ(session->GetNumSteps(&count), E_POINTER);
  EXPECT_EQ(session->RemoveAll(), E_POINTER);
  EXPECT_EQ(Insert(-1, u"A"), E_POINTER);
  EXPECT_NE(SaveToText().find("<Other>"), std::string::npos);
}

// The name is allocated before allocations start to fail, and the three results are stored and
// checked only after they work again. The count stays at -1, and the final list shows that the
// failed insert left no partial step behind.
TEST_F(SessionTest, ShortMemoryIsReportedNotThrown) {
  ASSERT_EQ(Insert(-1, u"A"), S_OK);
  Str a(u"A"), text;
  win::FailAllocations(0, -1);
  LONG count = -1;
  const HRESULT steps = session->GetNumSteps(&count);
  const HRESULT insert = session->InsertStep(-1, nullptr, 1, nullptr, nullptr, nullptr, nullptr, 0);
  const HRESULT get = session->get_StepDescription(a.Get(), text.Out());
  win::FailAllocations(0, 0);
  EXPECT_EQ(steps, E_OUTOFMEMORY);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(insert, E_OUTOFMEMORY);
  EXPECT_EQ(get, E_OUTOFMEMORY);
  EXPECT_EQ(Names(), (List{u"A"}));
}

// The session has no steps, so a lookup of A would give S_FALSE. Getting E_POINTER instead shows
// that the null output is checked before the step is searched for.
TEST_F(SessionTest, NullOutPointersAreRefused) {
  Str a(u"A");
  EXPECT_EQ(session->GetNumSteps(nullptr), E_POINTER);
  EXPECT_EQ(session->GetStepNameByIndex(0, nullptr), E_POINTER);
  EXPECT_EQ(session->GetStepByIndex(0, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(session->GetStepIndexByName(a.Get(), nullptr), E_POINTER);
  EXPECT_EQ(session->IsStepNameUnique(a.Get(), nullptr), E_POINTER);
  EXPECT_EQ(session->get_GoalValue(a.Get(), nullptr), E_POINTER);
  EXPECT_EQ(session->get_GlobalScenarioFilePath(nullptr), E_POINTER);
}

}  // namespace
