// Names and paths: taking names apart, safe relative names, matching.
#include <gtest/gtest.h>

#include <string>

#include "platform/names.h"
#include "platform/text.h"

namespace {

std::u16string toSafeW(const std::u16string& name) {
  std::u16string copy = name;
  return std::u16string(toSafeRelativeW(copy.data(), nullptr));
}

std::string toSafe(const std::string& name) {
  std::string copy = name;
  return std::string(toSafeRelative(copy.data(), nullptr));
}

// The name can be joined to a destination folder without leaving it.
bool staysInside(const std::string& relative) {
  // An empty name stays inside. A leading separator, or a colon at index 1, makes a name absolute.
  if (relative.empty()) return true;
  if (isSeparator(relative[0]) || (relative.size() > 1 && relative[1] == ':')) return false;
  int depth = 0;
  size_t start = 0;
  // Using <= also handles the last part, even an empty one after a trailing separator. When end
  // equals size, start becomes size + 1 and the loop ends. Example "a/../../y": the depth goes 1,
  // 0, -1, so the function returns false.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("\\/", start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (part == "..")
      depth--;
    else if (!part.empty() && part != ".")
      depth++;
    if (depth < 0) return false;
    start = end + 1;
  }
  return true;
}

TEST(PlatformNames, PointToName) {
  struct Case {
    const char* name;
    const char* part;
  } cases[] = {
      {"C:file", "file"}, {"dir/sub\\f", "f"}, {"", ""}, {"x", "x"}, {"\\", "\\"},
      {"C:", ""},         {"a\\b\\", ""},      {"abc", "abc"},
  };
  // pointToName returns the part after the last separator or drive colon. A trailing separator
  // gives "", but a lone "\\" comes back whole.
  for (const Case& c : cases) EXPECT_STREQ(pointToName(c.name), c.part) << c.name;
  EXPECT_EQ(std::u16string(pointToNameW(u"C:file")), u"file");
  EXPECT_EQ(std::u16string(pointToNameW(u"d/\u4e2d\\f")), u"f");
}

TEST(PlatformNames, TakingNamesApart) {
  char out[NAME_SIZE];
  getPathRoot("c:\\x", out);
  EXPECT_STREQ(out, "c:\\");
  // A UNC root keeps the server and share, plus the trailing backslash when one follows.
  // "\\\\server" alone, or a digit before the colon, gives "".
  getPathRoot("\\\\server\\share\\dir\\f", out);
  EXPECT_STREQ(out, "\\\\server\\share\\");
  getPathRoot("\\\\server\\share", out);
  EXPECT_STREQ(out, "\\\\server\\share");
  getPathRoot("\\\\server", out);
  EXPECT_STREQ(out, "");
  getPathRoot("1:\\x", out);
  EXPECT_STREQ(out, "");

  // With a size of 5, "dir\\sub\\" is cut down to "dir\\", which is four characters plus the
  // terminator.
  getDirectoryPart("dir\\sub\\f.txt", out, 5);
  EXPECT_STREQ(out, "dir\\");
  // Only the last part of the name is searched, and its last dot wins: a dot in a folder name
  // gives nullptr.
  EXPECT_STREQ(getExtension("a.b\\c"), nullptr);
  EXPECT_STREQ(getExtension("a.b\\c.d.KEX"), ".KEX");
  EXPECT_TRUE(hasExtension("vol.part1.kex", "kex"));
  // "kex" has no dot, so it has no extension to match.
  EXPECT_FALSE(hasExtension("kex", "kex"));
}

TEST(PlatformNames, SafeRelativeExamples) {
  struct Case {
    const char* name;
    const char* safe;
  } cases[] = {
      {"C:\\a\\b", "a\\b"},  {"\\\\srv\\share\\d\\f", "d\\f"}, {"..\\..\\x", "x"},  {"a\\..\\b", "b"},
      {".\\x", "x"},         {"...x", "...x"},                 {"a:b", "b"},        {"a\\..", "a\\.."},
      {"..", ""},            {"\\..", ""},                     {"C:..", ""},        {"/etc/passwd", "etc/passwd"},
      {"C:C:\\x", "x"},      {"x/../../y", "y"},               {"\\\\srv", "srv"},  {"a\\b\\..\\..", ""},
      {"dir\\file", "dir\\file"},
  };
  // Drive, UNC server and share, and leading ".." parts are stripped, and "x\\..\\" pairs
  // collapse. "a\\.." stays as it is, while "a\\b\\..\\.." becomes "".
  for (const Case& c : cases) EXPECT_EQ(toSafe(c.name), c.safe) << c.name;

  char name[] = "C:\\a\\b";
  char out[NAME_SIZE];
  char* result = toSafeRelative(name, out);
  // The result points into the input just past the three-character "C:\\", and out receives a copy
  // of that rest.
  EXPECT_EQ(result, name + 3);
  EXPECT_STREQ(out, "a\\b");
}

TEST(PlatformNames, SafeRelativeWideTurnsParentIntoEmpty) {
  // A lone ".." would name the destination's parent: both forms drop it.
  EXPECT_EQ(toSafeW(u".."), u"");
  EXPECT_EQ(toSafeW(u"\\.."), u"");
  // A UNC prefix that follows a drive letter is also removed.
  EXPECT_EQ(toSafeW(u"C:\\\\srv\\share\\x"), u"x");  // UNC after a drive
  EXPECT_EQ(toSafeW(u"..\\\u4e2d\\f"), u"\u4e2d\\f");
  EXPECT_EQ(toSafeW(u"a\\..\\b"), u"b");
}

TEST(PlatformNames, SafeRelativeNeverEscapes) {
  const char* hostile[] = {
      "..",          "../..",      "..\\..\\..\\win.ini", "\\..\\x",        "C:\\..\\x",       "C:..\\x",
      "\\\\a\\b\\..\\..\\x", "/../x", "a/b/../../../x",    ".\\..\\x",       "..\\.\\..\\x",    "....\\..\\x",
      "C:/x",        "\\\\?\\C:\\x", "\\\\.\\pipe\\x",   "x\\..\\..",       "/\\/..\\/x",      "..//..//x",
      "a\\..\\..\\", "C:\\\\x",    "\\\\srv\\\\..\\x",   "c:c:c:..\\..\\x", "..\\C:\\x",
  };
  for (const char* name : hostile) {
    std::string safe = toSafe(name);
    // Every name must come out, in both the narrow and the wide form, as something staysInside
    // accepts.
    EXPECT_TRUE(staysInside(safe)) << name << " -> " << safe;
    // All hostile names are ASCII, so widening and narrowing byte by byte are exact.
    std::u16string wide(name, name + strlen(name));
    std::u16string safeW = toSafeW(wide);
    EXPECT_TRUE(staysInside(std::string(safeW.begin(), safeW.end()))) << name << " (wide)";
  }
}

TEST(PlatformNames, WildcardMatch) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "abc", true},        {"*.", "abc", true},         {"*.", "a.b", false},       {"*.", "a.", true},
      {"*.txt", "a.b.txt", true},  {"*.txt", "a.txt", true},    {"*.txt", "a.txt.bak", false},
      {"a.", "a", true},           {"*x", "", false},           {"*", "", true},            {"*", "anything", true},
      {"?", "", false},            {"?b", "ab", true},          {"a?c", "abc", true},       {"a?c", "ac", false},
      {"*.TXT", "a.txt", true},    {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},   {"*.t?t", "x.y.tat", true},
      {"abc", "abcd", false},      {"abcd", "abc", false},
  };
  // false selects case-insensitive matching. "*." accepts names with no dot or with a trailing
  // dot, and "?" needs exactly one character.
  for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.mask, c.name, false), c.match) << c.mask << " " << c.name;
  // true makes matching case-sensitive, so these fail.
  EXPECT_FALSE(wildcardMatch("*.TXT", "a.txt", true));
  EXPECT_FALSE(wildcardMatch("A?C", "abc", true));
}

TEST(PlatformNames, MatchMaskMode4) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"dir", "dir\\sub\\f.txt", true},  {"dir", "dir", true},          {"dir", "dirx\\f", false},
      {"DIR", "dir\\f", true},           {"dir\\*.txt", "dir\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false}, {"*", "a\\b\\c.txt", true}, {"*", "x", true},
      {"*.txt", "a.bin", false},         {"d*\\*.txt", "dx\\a.txt", true}, {"a\\b.txt", "a\\b.txt", true},
      {"a\\b.txt", "c\\b.txt", false},   {"*", "__kex_cmt", false},     {"*", "dir\\__KEX_x", false},
      {"*", "__Kex_", false},            {"*", "__kex", true},          {"d*\\*", "dx\\__kex_y", true},
  };
  // In mode 4, a mask without wildcards matches the folder itself or anything under it, and "*"
  // spans folders. Names beginning "__kex_", in any case and in any folder, are refused by "*",
  // but "__kex" and "d*\\*" still match.
  for (const Case& c : cases) EXPECT_EQ(matchMask(c.mask, c.name, 4, false), c.match) << c.mask << " " << c.name;
}

TEST(PlatformNames, ValidNamesAndRepair) {
  struct Case {
    const char* name;
    bool valid;
    const char* strict;
    const char* loose;
  } cases[] = {
      {"a:b", true, "a:b", "a:b"},          {"ab:c", false, "ab_c", "ab_c"},    {"C:x", true, "C:x", "C:x"},
      {"a?b*c", false, "a_b_c", "a_b_c"},   {"<a|b>\"", false, "_a_b__", "<a|b>\""},
      {"a\x01" "b", false, "a_b", "a\x01" "b"}, {"", false, "", ""},        {"plain.txt", true, "plain.txt", "plain.txt"},
  };
  for (const Case& c : cases) {
    // A colon is valid only at index 1. Strict repair turns wildcards, a misplaced colon, <>|" and
    // control characters into '_'. Loose repair changes only wildcards and the colon.
    EXPECT_EQ(isValidName(c.name), c.valid) << c.name;
    char name[64];
    strCopy(name, c.name);
    replaceInvalidChars(name, true);
    EXPECT_STREQ(name, c.strict);
    // An empty name is invalid and stays empty after repair, so only a non-empty result must
    // validate.
    EXPECT_TRUE(*name == 0 || isValidName(name)) << name;
    strCopy(name, c.name);
    replaceInvalidChars(name, false);
    EXPECT_STREQ(name, c.loose);
  }
}

TEST(PlatformNames, SmallHelpers) {
  char src[] = "a/b\\c/d";
  char dst[8];
  // Converts into dst and leaves src untouched. A destination that is too small gets "", and a
  // null destination converts src in place.
  toBackslashes(src, dst, sizeof dst);
  EXPECT_STREQ(dst, "a\\b\\c\\d");
  EXPECT_STREQ(src, "a/b\\c/d");
  char small[4] = "xyz";
  toBackslashes(src, small, sizeof small);
  EXPECT_STREQ(small, "");  // too long: empty, never cut
  toBackslashes(src, nullptr, 0);
  EXPECT_STREQ(src, "a\\b\\c\\d");

  EXPECT_TRUE(containsWildcards("a*", nullptr));
  EXPECT_FALSE(containsWildcards(nullptr, nullptr));
  // When a wide name is given, it alone decides and the narrow one is ignored.
  EXPECT_FALSE(containsWildcards("a*", u"plain"));  // the wide name decides when given
  EXPECT_TRUE(isPlainAscii("a b~"));
  EXPECT_FALSE(isPlainAscii("\xe4\xb8\xad"));
  EXPECT_FALSE(isPlainAsciiW(u"\u4e2d"));
  EXPECT_TRUE(isDriveLetter("z:"));
  EXPECT_FALSE(isDriveLetter("1:"));

  EXPECT_EQ(compareNoCase("ABC", "abc"), 0);
  // The expected result is exactly -1, not just any negative value.
  EXPECT_EQ(compareNoCase("abc", "abd"), -1);
  EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 3), 0);
  // At the third position the terminator of "ab" meets 'c', so the names differ.
  EXPECT_NE(compareNoCaseN("ab", "abc", 3), 0);  // a short name is not a prefix match
  // The comparison stops at the shared terminator even though n is 5.
  EXPECT_EQ(compareExactN("ab", "ab", 5), 0);
  EXPECT_EQ(compareExact("b", "a"), -1);
}

}  // namespace
