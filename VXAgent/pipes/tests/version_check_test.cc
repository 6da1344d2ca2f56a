#include "VXAgent/pipes/version_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxagent {
namespace {

using records::VersionCheckRequest;

std::string Stored(const char* value) {
  platform::RegKey key;
  std::string out = "<absent>";
  if (key.Open(platform::RootKey::kLocalMachine, kAgentKey, platform::kKeyRead) == 0) key.ReadString(value, &out);
  return out;
}

TEST(VersionCheckTest, RegisterThenCompare) {
  platform::testing::TempHost host;
  // Nothing registered yet: both compares cannot read.
  EXPECT_EQ(AnswerVersionCheck({0, "5.1", "2.0", 0}), "Could not read the client version!");
  EXPECT_EQ(AnswerVersionCheck({1, "5.10", "2.0", 0}), "Success");
  EXPECT_EQ(Stored("ClientVersionNo"), "5.10");
  EXPECT_EQ(Stored("ClientDatabaseVersionNo"), "2.0");

  struct Case {
    const char* console;
    const char* reply;
  } product_cases[] = {
      {"5.1", "Same Versions"},    // 5.1 and 5.10 are the same number
      {"5.1.7", "Same Versions"},  // only the leading number counts
      {"5.2", "5.10"},             // different: the stored text comes back
      {"abc", "5.10"},             // no number reads as 0
  };
  for (const auto& c : product_cases)
    EXPECT_EQ(AnswerVersionCheck({0, c.console, "", 0}), c.reply) << c.console;
}

TEST(VersionCheckTest, DatabaseCompareOverwritesOnce) {
  platform::testing::TempHost host;
  ASSERT_EQ(AnswerVersionCheck({1, "5.1", "2.0", 0}), "Success");
  EXPECT_EQ(AnswerVersionCheck({0, "5.1", "3.0", 1}), "2.0");
  EXPECT_EQ(Stored("ClientDatabaseVersionNo"), "3.0");
  EXPECT_EQ(AnswerVersionCheck({0, "5.1", "3.0", 1}), "Same Versions");
  // The product value is untouched by database checks.
  EXPECT_EQ(Stored("ClientVersionNo"), "5.1");
}

// Texts read as the old C library's atof read them: white space, a sign,
// digits with at most one point, an exponent; hexadecimal, "inf" and "nan"
// are no numbers (0).
TEST(VersionCheckTest, LeadingNumberReadsDecimalsOnly) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"5.1", 5.1},           {"5.10", 5.1},        {"5.1.7", 5.1},     {" \t\n7", 7},
      {"+2.5e1x", 25},        {"-3", -3},           {".5", 0.5},        {"5.", 5},
      {"1e", 1},              {"1e+", 1},           {"1E-2", 0.01},     {"2e3.4", 2000},
      {"", 0},                {".", 0},             {"-", 0},           {"+.e1", 0},
      {"abc", 0},             {"0x10", 0},          {"0X1p4", 0},       {"inf", 0},
      {"-INFINITY", 0},       {"nan", 0},           {"NaN(1)", 0},      {"1e-400", 0},
      {"0.000001e-320", 0},   {"1,5", 1},           {"007", 7},         {"5 .1", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
  // Beyond the range of a double: infinity with its sign, as strtod gives.
  EXPECT_EQ(LeadingNumber("1e400"), HUGE_VAL);
  EXPECT_EQ(LeadingNumber("-12.5e99999999999"), -HUGE_VAL);
}

// Each case registers `stored` and then compares the console's text.
TEST(VersionCheckTest, CompareOnlyDecimalNumbers) {
  platform::testing::TempHost host;
  struct Case {
    const char* stored;
    const char* console;
    const char* reply;
  } cases[] = {
      {"16", "0x10", "16"},             // hexadecimal is no number: 0 against 16
      {"0x10", "0", "Same Versions"},   // both 0
      {"nan", "nan", "Same Versions"},  // no number twice: 0 equals 0
      {"inf", "0", "Same Versions"},
      {"1e400", "2e400", "Same Versions"},  // both too large: both infinite
      {"5.1", " +5.10e0", "Same Versions"},
      {"5.1", "5,1", "5.1"},            // a comma ends the number
  };
  for (const auto& c : cases) {
    ASSERT_EQ(AnswerVersionCheck({1, c.stored, "1", 0}), "Success");
    EXPECT_EQ(AnswerVersionCheck({0, c.console, "", 0}), c.reply)
        << c.stored << " against " << c.console;
  }
}

}  // namespace
}  // namespace vxagent
