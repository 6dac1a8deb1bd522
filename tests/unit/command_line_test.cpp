/*
 * Checks parseCommandLine against a table of command lines, each expected to set the destination,
 * password, setup parameters, elevation flag and silent mode fields of the global moduleState. The
 * parameterized fixture zeroes moduleState before each row so a row sees only its own parse. The
 * limit tests zero it themselves and cover overlong tokens, a password longer than its field and
 * an unclosed quote.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "frontend/module_state.h"

namespace {

// One row: the raw line and the field values expected after parsing it, where 0 or an empty string
// means the field was never set.
struct CommandLineCase {
  const char* commandLine;
  std::string destination, password, setupParameters;
  int elevated, silentMode, silentFromCommandLine;
};

// The rows show the rules: a switch letter matches in either case after / or -, its value follows
// with no space, quotes may wrap the token or part of the value and are dropped, a later duplicate
// wins, and /S takes only nothing, 1 or 2 after it, so /S3 and /Sx set nothing.
const CommandLineCase cases[] = {
    {"setup.exe", "", "", "", 0, 0, 0},
    {"", "", "", "", 0, 0, 0},
    {"setup.exe /Dc:\\apps", "c:\\apps", "", "", 0, 0, 0},
    {"setup.exe -dc:\\apps", "c:\\apps", "", "", 0, 0, 0},
    {"setup.exe \"-dC:\\Program Files\\App\"", "C:\\Program Files\\App", "", "", 0, 0, 0},
    {"setup.exe -d\"C:\\Program Files\\App\"", "C:\\Program Files\\App", "", "", 0, 0, 0},
    {"setup.exe -d", "", "", "", 0, 0, 0},
    {"setup.exe /dFirst /dSecond", "Second", "", "", 0, 0, 0},
    {"setup.exe\t/pSecret", "", "Secret", "", 0, 0, 0},
    {"setup.exe /el", "", "", "", 1, 0, 0},
    {"setup.exe -EL", "", "", "", 1, 0, 0},
    {"setup.exe /ELX", "", "", "", 0, 0, 0},
    {"setup.exe /E", "", "", "", 0, 0, 0},
    {"setup.exe /S", "", "", "", 0, 1, 1},
    {"setup.exe -s", "", "", "", 0, 1, 1},
    {"setup.exe /S1", "", "", "", 0, 1, 1},
    {"setup.exe /s2", "", "", "", 0, 2, 1},
    {"setup.exe /S3", "", "", "", 0, 0, 0},
    {"setup.exe /Sx", "", "", "", 0, 0, 0},
    {"setup.exe /SP-q -x", "", "", "-q", 0, 0, 0},
    {"setup.exe \"/SP-q -x\"", "", "", "-q -x", 0, 0, 0},
    {"setup.exe /spa\"b c\"d", "", "", "ab cd", 0, 0, 0},
    // The program path is never a switch, whatever it looks like.
    {"-dC:\\x /S2", "", "", "", 0, 2, 1},
    {"\"C:\\my setup.exe\" -dC:\\x", "C:\\x", "", "", 0, 0, 0},
    // Unknown switches and plain words are ignored.
    {"setup.exe /X /Y plain -- /", "", "", "", 0, 0, 0},
    // What the elevated copy receives.
    {"\"C:\\a b\\setup.exe\" -el -s2 \"-dC:\\Program Files\\App\" \"-ppw 1\" \"-sp/q\"",
     "C:\\Program Files\\App", "pw 1", "/q", 1, 2, 1},
    {"setup.exe \"-d\" \"-p\" \"-sp\"", "", "", "", 0, 0, 0},
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  // Zeroing turns every char field into an empty string and every flag into 0, so values from the
  // previous row cannot leak into the comparisons.
  void SetUp() override { memset(&moduleState, 0, sizeof moduleState); }
};

TEST_P(CommandLine, SetsTheSwitchedFields) {
  const CommandLineCase& c = GetParam();
  parseCommandLine(c.commandLine);
  EXPECT_EQ(moduleState.commandDestination, c.destination);
  EXPECT_EQ(moduleState.commandPassword, c.password);
  EXPECT_EQ(moduleState.setupParameters, c.setupParameters);
  EXPECT_EQ(moduleState.elevatedInstance, c.elevated);
  EXPECT_EQ(moduleState.silentMode, c.silentMode);
  EXPECT_EQ(moduleState.silentFromCommandLine, c.silentFromCommandLine);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(cases));

// There is no space before /S2, so it belongs to the same token; the token is kept to 1023
// characters, and "/D" plus 1021 letters gives the expected destination, while -pKey after the
// space is still parsed.
TEST(CommandLineLimits, LongTokenIsCutAndItsRestConsumed) {
  memset(&moduleState, 0, sizeof moduleState);
  std::string folder(2000, 'a');
  // The part of the token past 1023 characters must not become a switch of its own.
  std::string line = "setup.exe /D" + folder + "/S2 -pKey";
  parseCommandLine(line.c_str());
  EXPECT_EQ(std::string(moduleState.commandDestination), std::string(1021, 'a'));
  EXPECT_EQ(moduleState.silentMode, 0);
  EXPECT_STREQ(moduleState.commandPassword, "Key");
}

// 300 characters after -p leave 127 in commandPassword.
TEST(CommandLineLimits, PasswordIsCutToItsField) {
  memset(&moduleState, 0, sizeof moduleState);
  std::string line = "setup.exe -p" + std::string(300, 'k');
  parseCommandLine(line.c_str());
  EXPECT_EQ(std::string(moduleState.commandPassword), std::string(127, 'k'));
}

// The open quote makes the space and /S part of the value, so silent mode stays 0.
TEST(CommandLineLimits, UnclosedQuoteRunsToTheEnd) {
  memset(&moduleState, 0, sizeof moduleState);
  parseCommandLine("setup.exe \"-dC:\\a b /S");
  EXPECT_STREQ(moduleState.commandDestination, "C:\\a b /S");
  EXPECT_EQ(moduleState.silentMode, 0);
}

}  // namespace
