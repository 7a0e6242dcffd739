#include "global/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane {
namespace {

// Reading: each text is parsed and written back, which shows what the
// reader made of it in the writer's plain layout.
struct ReadCase {
  const char* name;
  std::string text;
  std::string written;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }


class IniReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsTheTextAsTheRulesSay) {
  EXPECT_EQ(IniFile::parse(GetParam().text).write(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IniReadTest,
    testing::Values(
        ReadCase{"EmptyText", "", "\n"},
        ReadCase{"BlankAndCommentLinesAreDropped",
                 "\n   \n; a comment\n[Main]\n  # indented comment, not a continuation\nA = 1\n\t\n",
                 "\n[Main]\nA = 1\n"},
        ReadCase{"KeysAndValuesAreTrimmed", "[Main]\n  \nKey with blanks   =   some value  \n",
                 "\n[Main]\nKey with blanks = some value\n"},
        ReadCase{"ValueIsEverythingAfterTheFirstEquals", "[Main]\nTrackInfo = eyJ9==\nQuery=a=b&c=d\n",
                 "\n[Main]\nTrackInfo = eyJ9==\nQuery = a=b&c=d\n"},
        ReadCase{"EmptyValue", "[Main]\nGAID =\n", "\n[Main]\nGAID = \n"},
        ReadCase{"IndentedLineContinuesThePreviousOne", "[Main]\nLong = first part\n   second part\n\tthird\n",
                 "\n[Main]\nLong = first partsecond partthird\n"},
        ReadCase{"IndentedFirstLineStandsAlone", "   A = 1\n[Main]\n", "A = 1\n[Main]\n\n"},
        ReadCase{"EntriesBeforeTheFirstHeaderAreInTheDefaultSection", "Top = 1\nSecond=2\n[Main]\nA = b\n",
                 "Top = 1\nSecond = 2\n[Main]\nA = b\n"},
        ReadCase{"HeaderWithBlanksAroundAndInside", "  [  My Section ]  \nA=1\n", "\n[My Section]\nA = 1\n"},
        ReadCase{"SectionNamesAreCaseSensitive", "[Main]\nA=1\n[main]\nA=2\n", "\n[Main]\nA = 1\n[main]\nA = 2\n"},
        ReadCase{"DefaultAsPartOfANameIsAllowed", "[defaults]\n[my default]\n", "\n[defaults]\n\n[my default]\n\n"},
        ReadCase{"RepeatedKeyKeepsItsPlaceAndTheLastValue", "[Main]\nA=1\nB=2\nA=3\n", "\n[Main]\nA = 3\nB = 2\n"},
        ReadCase{"WindowsAndOldMacLineEnds", "[Main]\r\nA = 1\r\nB = 2\rC = 3", "\n[Main]\nA = 1\nB = 2\nC = 3\n"},
        ReadCase{"LeadingByteOrderMarkIsNotText", "\xEF\xBB\xBF[Main]\nA = 1\n", "\n[Main]\nA = 1\n"},
        ReadCase{"NonAsciiTextIsKept", "[Main]\nName = 思维导图\n", "\n[Main]\nName = 思维导图\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Errors: the 1-based line of the original text and the rule broken.
struct ErrorCase {
  const char* name;
  std::string text;
  int line;
  std::string rule;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }


class IniErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(IniErrorTest, ReportsTheLineAndTheRule) {
  try {
    IniFile::parse(GetParam().text);
    FAIL() << "no error for: " << GetParam().text;
  } catch (const IniParseError& error) {
    EXPECT_EQ(error.line(), GetParam().line);
    EXPECT_EQ(error.rule(), GetParam().rule);
    EXPECT_EQ(std::string(error.what()), "line " + std::to_string(GetParam().line) + ": " + GetParam().rule);
  }
}

const std::string kReserved = "a section named \"default\" (in any letter case) is reserved, found ";
const std::string kNotAnEntry = "line is not a section header or key = value";

INSTANTIATE_TEST_SUITE_P(
    Rules, IniErrorTest,
    testing::Values(
        ErrorCase{"DefaultSection", "[default]\n", 1, kReserved + "\"default\""},
        ErrorCase{"DefaultSectionInCapitals", "A = 1\n\n; note\n[ DEFAULT ]\n", 4, kReserved + "\"DEFAULT\""},
        ErrorCase{"RepeatedSection", "[Main]\nA = 1\n[Other]\n[Main]\n", 4, "section \"Main\" appears twice"},
        ErrorCase{"PlainText", "[Main]\nA = 1\njust some words\n", 3, kNotAnEntry},
        ErrorCase{"HeaderWithoutName", "[   ]\n", 1, kNotAnEntry},
        ErrorCase{"HeaderWithTextAfterIt", "[Main] trailing\n", 1, kNotAnEntry},
        ErrorCase{"EmptyKey", "[Main]\n= value\n", 2, "empty key"},
        // The merged line is reported where it started, not where the
        // continuation was.
        ErrorCase{"ContinuedLineReportsItsFirstLine", "[Main]\n# note\nno equals\n   sign here either\nB = 2\n", 3,
                  kNotAnEntry},
        ErrorCase{"LineNumbersCountDroppedLines", "\n\n; c\n[Main]\n\n\nwrong\n", 7, kNotAnEntry},
        ErrorCase{"LineNumbersCountWindowsLineEnds", "[Main]\r\nA = 1\r\n\r\nwrong\r\n", 4, kNotAnEntry}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWriteTest, LaysOutDefaultEntriesThenEachSection) {
  IniFile file;
  EXPECT_EQ(file.write(), "\n");

  file.ensureSection("Main").set("TrackInfo", "abc");
  // Only "Main": an empty first line, the header, one line per key.
  EXPECT_EQ(file.write(), "\n[Main]\nTrackInfo = abc\n");

  file.defaultSection().set("Top", "1");
  file.defaultSection().set("Second", "2");
  file.ensureSection("Empty");
  file.ensureSection("Main").set("GAID", "");
  EXPECT_EQ(file.write(), "Top = 1\nSecond = 2\n[Main]\nTrackInfo = abc\nGAID = \n[Empty]\n\n");
}

TEST(IniWriteTest, RoundTripKeepsOtherSectionsDefaultEntriesAndOrder) {
  const std::string original =
      "; written by hand\n"
      "Owner = someone\n"
      "[Window]\n"
      "Width = 1380\n"
      "[Main]\n"
      "Env = DEV\n"
      "AppType =  edu \n"
      "# a comment\n"
      "Language = Japanese\n"
      "[Extra]\n"
      "Note = a = b\n";
  IniFile file = IniFile::parse(original);
  file.ensureSection("Main").set("AppType", "saas");  // changed: keeps its place
  file.ensureSection("Main").set("TrackInfo", "e30=");  // new: appended to its section

  EXPECT_EQ(file.write(),
            "Owner = someone\n"
            "[Window]\n"
            "Width = 1380\n"
            "[Main]\n"
            "Env = DEV\n"
            "AppType = saas\n"
            "Language = Japanese\n"
            "TrackInfo = e30=\n"
            "[Extra]\n"
            "Note = a = b\n");
  // What was written reads back as the same file.
  EXPECT_EQ(IniFile::parse(file.write()).write(), file.write());
}

TEST(IniWriteTest, RefusesTextsThatWouldReadBackDifferently) {
  // The form has no escapes. A line break inside a value would start a new
  // line that the next start-up rejects (or reads as another key), so such a
  // file is never written.
  const std::vector<std::pair<std::string, std::string>> unwritable{
      {"GAID", "abc\n[Main]"}, {"GAID", "abc\r\nX = 1"}, {"Bad=Key", "v"}, {"", "v"}, {"; key", "v"}, {" Key", "v"},
  };
  for (const auto& [key, value] : unwritable) {
    IniFile file;
    file.ensureSection("Main").set(key, value);
    EXPECT_THROW(file.write(), std::runtime_error) << key << " = " << value;
  }
  // A file that starts with two byte-order marks reads into a first key
  // that starts with one, which the file's start cannot carry back.
  IniFile marked = IniFile::parse("\xEF\xBB\xBF\xEF\xBB\xBFKey = v\n");
  EXPECT_EQ(marked.defaultSection().entries.front().first, "\xEF\xBB\xBFKey");
  EXPECT_THROW(marked.write(), std::runtime_error);
  IniFile file;
  file.ensureSection("Main").set("GAID", "a b&c=d;#[x]");
  EXPECT_EQ(IniFile::parse(file.write()).section("Main")->entries.front().second, "a b&c=d;#[x]");
}

TEST(IniSectionTest, FindsAndSetsEntries) {
  IniFile file = IniFile::parse("[Main]\nA = 1\n");
  EXPECT_EQ(file.section("Other"), nullptr);
  EXPECT_EQ(file.section("default"), nullptr);
  IniSection& main = file.ensureSection("Main");
  EXPECT_EQ(&main, file.section("Main"));
  ASSERT_NE(main.find("A"), nullptr);
  EXPECT_EQ(*main.find("A"), "1");
  EXPECT_EQ(main.find("a"), nullptr);  // keys are case-sensitive
}

}  // namespace
}  // namespace lorvane
