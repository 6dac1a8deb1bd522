/*
 * Tests the self-extractor's script reader and interpreter. It covers line reading with values,
 * CR/LF handling, cutting at the line buffer size, environment expansion, splitting values into
 * quoted items, reading brace blocks, and running a script one pass at a time. The ScriptTest
 * fixture clears moduleState and recordedScriptActions around each test, so each command is judged
 * by the actions it records and the moduleState fields it sets. Each pass runs on its own, which
 * shows which commands act in a single pass and which, like Silent and Overwrite, act in every
 * pass.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/module_state.h"
#include "frontend/sfx_script.h"
#include "platform/text.h"
#include "script_actions_recorder.h"

namespace {

using Actions = std::vector<std::string>;

class ScriptTest : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown frees any script or license text a test left behind and
  // zeroes every moduleState field, so no test sees another's state.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    // The texts are heap strings held by moduleState; they must be freed before memset drops the
    // pointers.
    if (moduleState.scriptText) memFree(moduleState.scriptText);
    if (moduleState.licenseText) memFree(moduleState.licenseText);
    memset(&moduleState, 0, sizeof moduleState);
    recordedScriptActions.clear();
  }
  static Actions run(const std::string& script, ScriptPass pass) {
    recordedScriptActions.clear();
    runScript(nullptr, script.c_str(), pass);
    return recordedScriptActions;
  }
  // Maps a null text to "(null)", so a missing text shows up as a readable string instead of a
  // null pointer.
  static std::string scriptText() { return moduleState.scriptText ? moduleState.scriptText : "(null)"; }
};

// One call's result: the name and value read, whether an '=' was found, whether the line was cut
// at the buffer size, and where the next read starts (null at the end of the text).
struct Line {
  std::string name, value;
  bool hasValue = false, cut = false;
  const char* next = nullptr;
};

Line readLine(const char* position, bool withValue = true) {
  // Every call reuses these buffers, but their contents are copied into the Line before it
  // returns, so a later call does not change an earlier result.
  static char name[SCRIPT_LINE_SIZE], value[SCRIPT_LINE_SIZE];
  Line line;
  // With no value buffer, readScriptLine puts the whole line, '=' included, into the name.
  line.next = readScriptLine(position, name, withValue ? value : nullptr, SCRIPT_LINE_SIZE,
                             &line.cut, &line.hasValue);
  line.name = name;
  if (withValue) line.value = value;
  return line;
}

std::vector<std::string> splitAll(const char* value) {
  std::vector<std::string> items;
  char item[SCRIPT_LINE_SIZE];
  const char* position = value;
  while ((position = splitItem(position, item, sizeof item)) != nullptr) items.push_back(item);
  return items;
}

TEST(ScriptLine, NameValueAndLineEnds) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    bool hasValue;
    const char* rest;  // what the next line starts with
  } cases[] = {
      {"path=C:\\A", "path", "C:\\A", true, ""},
      {"Path =C:\\A", "Path ", "C:\\A", true, ""},  // no trimming on either side
      {"Title= a=b \r\nnext", "Title", " a=b ", true, "next"},
      {"Title=", "Title", "", true, ""},
      {"Text\nnext", "Text", "", false, "next"},
      {"Silent\r\rnext", "Silent", "", false, "next"},  // CR swallows the byte after it
      {"Silent\rXnext", "Silent", "", false, "next"},
      {"a\n\nb", "a", "", false, "\nb"},
      {"\r\nx", "", "", false, "x"},
      {"Text\r", "Text", "", false, ""},  // a final CR does not step over the terminator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Line line = readLine(c.text);
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.value, c.value);
    EXPECT_EQ(line.hasValue, c.hasValue);
    // None of these lines reaches the buffer size, so none is cut.
    EXPECT_FALSE(line.cut);
    ASSERT_NE(line.next, nullptr);
    // A CR takes the byte after it as well, whatever that byte is, while an LF takes only itself;
    // so "a\n\nb" leaves the second LF to be read as an empty line.
    EXPECT_STREQ(line.next, c.rest);
  }
  // An empty or null text has no line to read, so next is null, and that ends the callers' loops.
  EXPECT_EQ(readLine("").next, nullptr);
  EXPECT_EQ(readLine(nullptr).next, nullptr);
}

TEST(ScriptLine, WithoutValueBufferEqualsIsText) {
  Line line = readLine("Setup=x.exe\r\n", false);
  EXPECT_EQ(line.name, "Setup=x.exe");
  EXPECT_FALSE(line.hasValue);
}

TEST(ScriptLine, LongLineIsReadInPieces) {
  std::string text = std::string(5000, 'a') + "\r\nnext";
  Line first = readLine(text.c_str());
  EXPECT_TRUE(first.cut);
  // The first 4095 characters fill the buffer and the line is marked cut; the second read takes
  // the remaining 5000 - 4095 = 905 and then the line end.
  EXPECT_EQ(first.name.size(), 4095u);
  Line second = readLine(first.next);
  EXPECT_FALSE(second.cut);
  EXPECT_EQ(second.name, std::string(905, 'a'));
  EXPECT_STREQ(second.next, "next");

  // Exactly 4095 characters fit; the line end is then read normally.
  std::string exact = std::string(4095, 'b') + "\r\nnext";
  Line whole = readLine(exact.c_str());
  EXPECT_FALSE(whole.cut);
  EXPECT_STREQ(whole.next, "next");

  // The '=' is not counted: the name and the value share the 4095 characters.
  std::string valued = "Title=" + std::string(4095, 'v');
  Line split = readLine(valued.c_str());
  EXPECT_TRUE(split.cut);
  EXPECT_EQ(split.name, "Title");
  // The name Title takes 5 of the 4095 characters, leaving 4090 for the value; the last 5 v's are
  // left for the next read.
  EXPECT_EQ(split.value, std::string(4090, 'v'));
  EXPECT_EQ(std::string(split.next), std::string(5, 'v'));
}

TEST(ScriptLine, ValueIsExpandedAndCut) {
  setenv("KEXSFX_TEST_DIR", "/tmp/kex dir", 1);
  unsetenv("KEXSFX_TEST_UNDEFINED");
  // %NAME% is replaced from the environment, while an undefined name is left as written, percent
  // signs and all.
  Line line = readLine("Path=%KEXSFX_TEST_DIR%\\sub;%KEXSFX_TEST_UNDEFINED%");
  EXPECT_EQ(line.value, "/tmp/kex dir\\sub;%KEXSFX_TEST_UNDEFINED%");

  setenv("KEXSFX_TEST_LONG", std::string(5000, 'L').c_str(), 1);
  Line longValue = readLine("Title=%KEXSFX_TEST_LONG%");
  // Expansion comes before the cut, so the 5000-character value ends at the 4095 characters the
  // buffer holds.
  EXPECT_EQ(longValue.value, std::string(4095, 'L'));
}

TEST(ScriptItems, QuotingRules) {
  struct Case {
    const char* value;
    std::vector<std::string> items;
  } cases[] = {
      {"a,b", {"a", "b"}},
      {" a ,\t  b", {" a ", "b"}},  // leading blank of the first item and trailing blanks kept
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"a\" ,b", {"a ", "b"}},
      {"say \"\"hi\"\"", {"say \"hi\""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\",x", {"", "x"}},
      {"x,\"\"", {"x", ""}},
      {"\"\"", {""}},
      {"a\"b", {"a\"b"}},           // a quote without a partner is a character
      {"\"a,b", {"\"a", "b"}},
      {"a\"b,c\"d", {"ab,cd"}},     // quotes open anywhere, not only at the item start
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(splitAll(c.value), c.items);
  }
}

TEST(ScriptItems, EmptyValueAndCutItem) {
  char item[8] = "junk";
  // An empty value yields no item and returns null, but the buffer is still set to an empty
  // string.
  EXPECT_EQ(splitItem("", item, sizeof item), nullptr);
  EXPECT_STREQ(item, "");
  EXPECT_EQ(splitItem(nullptr, item, sizeof item), nullptr);

  // An item longer than the 8-byte buffer keeps its first 7 characters; the rest up to the comma
  // is skipped, so the returned pointer is at "z".
  const char* rest = splitItem("abcdefghijk,z", item, sizeof item);
  EXPECT_STREQ(item, "abcdefg");
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "z");
}

std::string blockOf(const std::string& text) {
  // readBlock returns a heap string, which is copied here and then freed with memFree.
  char* block = readBlock(text.c_str());
  std::string result = block;
  memFree(block);
  return result;
}

TEST(ScriptBlock, LineRules) {
  struct Case {
    const char* text;
    const char* block;
  } cases[] = {
      {"{\r\nline one   \r\n  two\t\r\n}\r\nafter", "line one\r\n  two\t\r\n"},
      {"{ anything here\nx\n}", "x\r\n"},
      {"\r\n{\r\nx\r\n}", "\r\n{\r\nx\r\n"},  // the text is no longer empty: '{' is kept
      {"one\r\ntwo", "one\r\ntwo\r\n"},         // no braces: to the end of the script
      {"{\r\n{\r\n}", ""},  // every '{' line before the text starts is dropped
      {"a=b\r\n} rest", "a=b\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Trailing spaces are dropped but a trailing tab is kept; every line ends with CRLF even if it
    // was read with LF alone; the opening '{' line is dropped with whatever follows it; and a line
    // starting with '}' ends the block.
    EXPECT_EQ(blockOf(c.text), c.block);
  }
}

TEST(ScriptBlock, CutLineJoinsWithoutLineEnd) {
  std::string text = std::string(4090, 'a') + "     " + "bbb\r\n";
  // The 4090 a's plus 5 spaces make a 4095-character piece that is cut; its trailing spaces are
  // dropped, and the next piece bbb is appended with no CRLF between them.
  EXPECT_EQ(blockOf(text), std::string(4090, 'a') + "bbb\r\n");
}

TEST(ScriptBlock, StopsBeforeExceedingTheLimit) {
  // 16 lines of 4093 characters take 65,520 bytes with their line ends; a further line
  // may bring the text to 65,531 but not beyond.
  std::string lines;
  // Each line is 4093 + 2 = 4095 bytes, so 16 of them make 65,520.
  for (int i = 0; i < 16; i++) lines += std::string(4093, 'x') + "\r\n";
  // 65,520 + 11 = 65,531 is allowed, so the y line goes in with its line end, making 65,533 bytes;
  // the z line would pass the limit, so reading stops.
  std::string fits = blockOf(lines + std::string(11, 'y') + "\r\nz\r\n");
  EXPECT_EQ(fits.size(), 65520u + 11 + 2);
  EXPECT_EQ(fits.substr(fits.size() - 13), std::string(11, 'y') + "\r\n");
  // 65,520 + 12 = 65,532 is over the limit, so neither the y line nor anything after it is taken.
  std::string stops = blockOf(lines + std::string(12, 'y') + "\r\nz\r\n");
  EXPECT_EQ(stops.size(), 65520u);
}

TEST_F(ScriptTest, KeywordsMatchWholeNamesCaseInsensitively) {
  EXPECT_EQ(run("path=C:\\A", PASS_START_DIALOG), Actions{"path:C:\\A"});
  EXPECT_EQ(run("PATH=C:\\A", PASS_START_DIALOG), Actions{"path:C:\\A"});
  // Names are compared whole, so a leading or trailing space or an extra letter makes a different
  // name and nothing is recorded.
  EXPECT_EQ(run("Path =C:\\A", PASS_START_DIALOG), Actions{});
  EXPECT_EQ(run(" Path=C:\\A", PASS_START_DIALOG), Actions{});
  EXPECT_EQ(run("Paths=C:\\A", PASS_START_DIALOG), Actions{});
  // A ';' line is only an unknown name, and plain text without '=' is ignored.
  EXPECT_EQ(run("; Title=comment lines do not exist\r\nplain text", PASS_START_DIALOG), Actions{});
  // Once moduleState.commandDestination holds a destination, Path records nothing.
  strcpy(moduleState.commandDestination, "D:\\given");
  EXPECT_EQ(run("Path=C:\\A", PASS_START_DIALOG), Actions{});
  EXPECT_EQ(run("", PASS_START_DIALOG), Actions{});
  runScript(nullptr, nullptr, PASS_START_DIALOG);  // no comment: nothing to do
}

TEST_F(ScriptTest, EachCommandRunsInItsPass) {
  const std::string script =
      "Delete=old.txt\r\n"
      "Text=hello\r\n"
      "Title=My title\r\n"
      "Path=App\r\n"
      "Setup=app.exe /s\r\n"
      "TempMode=Go on?@Question\r\n"
      "License=Terms\r\n"
      "{\r\nlicence text\r\n}\r\n"
      "Presetup=prepare.bat\r\n"
      "Shortcut=D,app.exe,,Desc,App\r\n"
      "SavePath\r\n";
  // Indexed by pass, with each command appearing in one pass only. Setup keeps its value whole,
  // while Shortcut and TempMode split theirs into the six item slots; the TempMode value has no
  // comma, so it is one item followed by five empty ones.
  const Actions expected[SCRIPT_PASS_COUNT] = {
      {"title:My title", "path:App"},                   // PASS_START_DIALOG
      {"temp:Go on?@Question|Go on?@Question|||||"},    // PASS_TEMP_FOLDER
      {"delete:old.txt"},                               // PASS_DELETE
      {"title:Terms"},                                  // PASS_LICENSE
      {"setup:app.exe /s"},                             // PASS_SETUP
      {"presetup:prepare.bat"},                         // PASS_PRESETUP
      {"shortcut:D|app.exe||Desc|App|"},                // PASS_SHORTCUTS
      {},                                               // PASS_OPTIONS
  };
  for (int n = 0; n < SCRIPT_PASS_COUNT; n++) {
    ScriptPass pass = (ScriptPass)n;
    SCOPED_TRACE(pass);
    EXPECT_EQ(run(script, pass), expected[pass]);
    EXPECT_EQ(moduleState.scriptText != nullptr, pass == PASS_START_DIALOG) << "Text runs in that pass only";
    EXPECT_EQ(moduleState.licenseText != nullptr, pass == PASS_LICENSE) << "License runs in that pass only";
    EXPECT_EQ(moduleState.tempMode != 0, pass == PASS_OPTIONS);
    // Pass 7 is the last one listed above, PASS_OPTIONS, so SavePath acts in the same pass as
    // TempMode's flags.
    EXPECT_EQ(moduleState.savePathEnabled != 0, pass == 7);
    // reset frees any text stored in this pass, so the next pass starts from null texts and zero
    // flags.
    reset();
  }
}

TEST_F(ScriptTest, ValueIsExpandedBeforeItsItemsAreSplit) {
  setenv("KEXSFX_TEST_PAIR", "one,two", 1);
  // The variable's comma makes two items after expansion: D, one, two, x, y and z fill the six
  // slots, and w and seventh are dropped.
  EXPECT_EQ(run("Shortcut=D,%KEXSFX_TEST_PAIR%,x,y,z,w,seventh", PASS_SHORTCUTS),
            Actions{"shortcut:D|one|two|x|y|z"});
}

TEST_F(ScriptTest, TextCommandsAreJoined) {
  // Texts are joined with <br>, and an empty Text still adds the separator.
  run("Text=Hello\r\nText=World\r\n", PASS_START_DIALOG);
  EXPECT_EQ(scriptText(), "Hello<br>World");
  reset();
  run("Text=\r\nText=x", PASS_START_DIALOG);
  EXPECT_EQ(scriptText(), "<br>x");
  reset();
  // A Text without a value takes the block after it; the block keeps its CRLF and loses its
  // trailing spaces.
  run("Text\r\n{\r\nFirst   \r\n}\r\nText=Second\r\n", PASS_START_DIALOG);
  EXPECT_EQ(scriptText(), "First\r\n<br>Second");
}

TEST_F(ScriptTest, BlockLinesAreAlsoCommands) {
  const std::string script =
      "License\r\n{\r\nPlease read.\r\nSetup=x.exe\r\n}\r\nTitle=after\r\n";
  EXPECT_EQ(run(script, PASS_LICENSE), Actions{});  // no title for a License without value
  ASSERT_NE(moduleState.licenseText, nullptr);
  EXPECT_STREQ(moduleState.licenseText, "Please read.\r\nSetup=x.exe\r\n");
  // The block lines are also read as commands, so the Setup=x.exe inside the license text runs in
  // the setup pass.
  EXPECT_EQ(run(script, PASS_SETUP), Actions{"setup:x.exe"});

  // A second License replaces the first.
  reset();
  run("License=One\r\n{\r\nfirst\r\n}\r\nLicense=Two\r\n{\r\nsecond\r\n}\r\n", PASS_LICENSE);
  EXPECT_STREQ(moduleState.licenseText, "second\r\n");
}

TEST_F(ScriptTest, SilentRules) {
  struct Case {
    int before;
    const char* line;
    int after;
  } cases[] = {
      {2, "Silent=1", 1},  // the script overrides /S2
      {1, "Silent=0", 1},  // nothing overrides mode 1
      {2, "Silent=0", 0},
      {0, "Silent", 2},
      {0, "Silent=", 2},
      {0, "Silent=7", 7},
      {0, "Silent=yes", 2},
      {0, "Silent=0\r\nSilent=2", 2},  // a later line wins
      {0, "Silent=1\r\nSilent=2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Silent acts the same in every pass. A value that is not a number, or no value at all, counts
    // as 2, and once mode 1 is set no later line changes it, which is why Silent=1 followed by
    // Silent=2 ends at 1.
    for (int pass = 0; pass < SCRIPT_PASS_COUNT; pass++) {
      moduleState.silentMode = c.before;
      run(c.line, (ScriptPass)pass);
      EXPECT_EQ(moduleState.silentMode, c.after) << "pass " << pass;
    }
  }
}

TEST_F(ScriptTest, OverwriteRules) {
  struct Case {
    const char* line;
    int overwriteAll, skipAll;
  } cases[] = {
      {"Overwrite", 1, 0}, {"Overwrite=", 1, 0}, {"Overwrite=1", 1, 0},
      {"Overwrite=0", 0, 0}, {"Overwrite=2", 0, 1}, {"Overwrite=3", 7, 7},
      {"Overwrite=x", 7, 7}, {"Overwrite=2\r\nOverwrite=1", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (int pass = 0; pass < SCRIPT_PASS_COUNT; pass++) {
      // No Overwrite line sets 7, so 7 shows that nothing changed: the values 3 and x leave both
      // fields alone, and no value counts as 1.
      moduleState.overwriteAll = moduleState.skipAll = 7;  // untouched marker
      run(c.line, (ScriptPass)pass);
      EXPECT_EQ(moduleState.overwriteAll, c.overwriteAll) << "pass " << pass;
      EXPECT_EQ(moduleState.skipAll, c.skipAll) << "pass " << pass;
    }
  }
}

TEST_F(ScriptTest, TempModeFlagsComeBeforeLaterSilentLines) {
  // TempMode sets tempMode to 1 and raises silentMode to 2 at its own line.
  run("TempMode\r\n", PASS_OPTIONS);
  EXPECT_EQ(moduleState.tempMode, 1);
  EXPECT_EQ(moduleState.silentMode, 2);

  reset();
  moduleState.silentMode = 1;
  run("TempMode\r\n", PASS_OPTIONS);
  // Mode 1 is kept here, as it is with Silent.
  EXPECT_EQ(moduleState.silentMode, 1);

  reset();
  run("TempMode\r\nSilent=0\r\n", PASS_OPTIONS);
  // Silent=0 wins because TempMode's flags are set when its line is read, which is before the
  // later line.
  EXPECT_EQ(moduleState.silentMode, 0);

  reset();
  // In the temp folder pass the action gets the raw value and then its items; the quoted first
  // item loses its quotes but keeps its comma.
  EXPECT_EQ(run("TempMode=\"Extract, then run?\",Title\r\n", PASS_TEMP_FOLDER),
            Actions{"temp:\"Extract, then run?\",Title|Extract, then run?|Title||||"});
  EXPECT_EQ(moduleState.tempMode, 0) << "the flags belong to pass 7";
}

}  // namespace
