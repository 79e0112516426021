// ScriptParamParser: counting and reading parameters by position.
#include "helpers.h"

#include <string>

using namespace pellix_test;
using pellix::IScriptParamParser;

namespace {

// Checks a parameter parser through its public interface: each test loads an XML file, then reads
// parameters by zero-based position and compares the HRESULT and every output. SetUp supplies a
// new parser, which answers E_POINTER until a document with parameters has been loaded. ReadAt
// collects the outputs of one call in a Read, whose starting values show which outputs the call
// left alone.
class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params = NewParams();
    ASSERT_TRUE(params);
  }
  HRESULT Load(const std::string& file) {
    Str name(Wide(file));
    return params->Load(name.Get());
  }

  struct Read {
    HRESULT hr;
    Str name, defaultValue, urlPrefix, description;
    // No parameter in these tests has flags 999, so finding 999 after a call proves that flags
    // were not written.
    LONG flags = 999;
  };
  void ReadAt(LONG index, Read& r) {
    r.hr = params->GetParameterByIndex(index, r.name.Out(), &r.flags, r.defaultValue.Out(),
                                       r.urlPrefix.Out(), r.description.Out());
  }

  Ptr<IScriptParamParser> params;
};

TEST_F(ParamsTest, ReadsEveryElementChildAsAParameter) {
  ASSERT_EQ(Load(qxtest::FixturePath("params.xml")), S_OK);
  LONG count = 0;
  EXPECT_EQ(params->GetNumParameters(&count), S_OK);
  EXPECT_EQ(count, 6) << "comments and text are not parameters";

  const struct {
    LONG index;
    const char16_t* name;
    LONG flags;
    const char16_t *defaultValue, *urlPrefix, *description;
  } cases[] = {
      {0, u"User", 3, u"guest", u"http://127.0.0.1/", u"login name"},
      {1, u"Minimal", 12, u"", u"", u""},
      {2, u"Hex", 0, u"", u"", u""},
      {3, u"Negative", -7, u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Read r;
    ReadAt(c.index, r);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.name.Str(), c.name);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.defaultValue.Str(), c.defaultValue);
    EXPECT_EQ(r.urlPrefix.Str(), c.urlPrefix);
    EXPECT_EQ(r.description.Str(), c.description);
    // Absent optional attributes still come back as allocated BSTRs.
    EXPECT_NE(r.defaultValue.Get(), nullptr);
    EXPECT_NE(r.urlPrefix.Get(), nullptr);
    EXPECT_NE(r.description.Get(), nullptr);
  }
}

TEST_F(ParamsTest, MissingRequiredAttributesStopTheRead) {
  ASSERT_EQ(Load(qxtest::FixturePath("params.xml")), S_OK);
  Read noFlags;
  ReadAt(4, noFlags);
  EXPECT_EQ(noFlags.hr, S_FALSE);
  EXPECT_EQ(noFlags.name.Str(), u"NoFlags");
  // Outputs are filled in order, name first: without Flags the name is already set, while flags
  // and the default value stay untouched.
  EXPECT_EQ(noFlags.flags, 999);
  EXPECT_EQ(noFlags.defaultValue.Get(), nullptr);

  Read noName;
  ReadAt(5, noName);
  EXPECT_EQ(noName.hr, S_FALSE);
  EXPECT_EQ(noName.name.Get(), nullptr);
  EXPECT_EQ(noName.flags, 999);

  // Six parameters occupy indexes 0 to 5, so 6 is the first one past the end.
  for (LONG index : {6, -1, 2147483647}) {
    Read outOfRange;
    ReadAt(index, outOfRange);
    EXPECT_EQ(outOfRange.hr, S_FALSE);
    EXPECT_EQ(outOfRange.name.Get(), nullptr);
  }
}

TEST_F(ParamsTest, FlagsClampToThirtyTwoBits) {
  TempDir dir;
  // Leading spaces and a plus sign are accepted, and the trailing x is ignored. An empty Flags
  // reads as 0 with S_OK, unlike an absent one, which gives S_FALSE.
  qxtest::WriteFile(dir.file("big.xml"),
                    "<ParameterSettings><P Name=\"a\" Flags=\"  +99999999999\"/><P Name=\"b\" "
                    "Flags=\"-99999999999x\"/>"
                    "<P Name=\"c\" Flags=\"\"/></ParameterSettings>");
  ASSERT_EQ(Load(dir.file("big.xml")), S_OK);
  // The minimum is written as a subtraction because 2147483648 does not fit in a 32-bit int before
  // it is negated.
  const LONG expected[] = {2147483647, -2147483647 - 1, 0};
  for (LONG i = 0; i < 3; ++i) {
    Read r;
    ReadAt(i, r);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.flags, expected[i]);
  }
}

TEST_F(ParamsTest, WithoutParameterSettingsThereIsNoContext) {
  LONG count = 0;
  EXPECT_EQ(params->GetNumParameters(&count), E_POINTER);
  ASSERT_EQ(Load(qxtest::FixturePath("params.xml")), S_OK);
  EXPECT_NE(Load(qxtest::FixturePath("malformed.xml")), S_OK);
  EXPECT_EQ(params->GetNumParameters(&count), S_OK) << "a failed load keeps the parameters";
  EXPECT_EQ(count, 6);
  // A well-formed document without parameters does replace the loaded one, unlike the malformed
  // file above.
  EXPECT_EQ(Load(qxtest::FixturePath("session.xml")), S_FALSE);
  EXPECT_EQ(params->GetNumParameters(&count), E_POINTER);
  Read r;
  ReadAt(0, r);
  EXPECT_EQ(r.hr, E_POINTER);
}

TEST_F(ParamsTest, NullOutPointersAreRefused) {
  ASSERT_EQ(Load(qxtest::FixturePath("params.xml")), S_OK);
  EXPECT_EQ(params->GetNumParameters(nullptr), E_POINTER);
  BSTR name = nullptr;
  EXPECT_EQ(params->GetParameterByIndex(0, &name, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  // One null output refuses the whole call before the valid name pointer is written.
  EXPECT_EQ(name, nullptr);
}

}  // namespace
