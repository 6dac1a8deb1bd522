// Character sets, strings, growable arrays and the string list.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

// Fills the buffer with 0xAAAA first, so the returned string comes out right only if utf8ToWide
// writes its own terminator within units.
std::u16string utf8ToWideString(const char* src, int units) {
  char16_t out[16];
  for (char16_t& c : out) c = 0xAAAA;
  utf8ToWide(src, out, units);
  return std::u16string(out);
}

TEST(PlatformText, Utf8ToWide) {
  EXPECT_EQ(utf8ToWideString("\xF0\x9F\x98\x80", 16), u"\xD83D\xDE00");
  // A lead byte followed by a byte that does not continue it gives an empty result, not a partial
  // one.
  EXPECT_EQ(utf8ToWideString("\xC3\x28", 16), u"");
  // With room for two units, one holds the character and one the terminator, so only "a" is kept.
  EXPECT_EQ(utf8ToWideString("ab", 2), u"a");
  EXPECT_EQ(utf8ToWideString("a\xE4\xB8\xADz", 16), u"a\u4e2dz");
  EXPECT_EQ(utf8ToWideString("ok\x80tail", 16), u"ok");  // a stray continuation byte ends it
  EXPECT_EQ(utf8ToWideString("\xF0\x9F\x98\x80", 2), u"");  // a pair needs two units of room
  EXPECT_EQ(utf8ToWideString("\xF4\x90\x80\x80", 16), u"");  // above U+10FFFF
}

TEST(PlatformText, WideAndUtf8RoundTrip) {
  const char16_t* text = u"\u4e2d\u6587 \xD83D\xDE00 x";
  char utf8[64];
  // The 64-byte buffer takes the whole text, and the trip back must rebuild the same units,
  // surrogate pair included.
  wideToUtf8(text, utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 x");
  char16_t back[32];
  utf8ToWide(utf8, back, 32);
  EXPECT_EQ(std::u16string(back), text);
  // Five bytes hold one three-byte character and a terminator but not a second three-byte
  // character, so the output stops after the first.
  char cut[5];
  wideToUtf8(text, cut, sizeof cut);
  EXPECT_STREQ(cut, "\xE4\xB8\xAD");  // cut at a character, terminated

  // Bytes are read in little-endian pairs: 'A',0 gives 'A', 0x2D,0x4E gives U+4E2D, and the zero
  // pair ends the string.
  const byte bytes[8] = {'A', 0, 0x2D, 0x4E, 0, 0, 0x41, 0};
  char16_t wide[4] = {1, 1, 1, 1};
  bytesLEToWide(bytes, wide, 4);
  EXPECT_EQ(std::u16string(wide), u"A\u4e2d");
}

// The host's ANSI code page is UTF-8 and its OEM code page CP437.
TEST(PlatformText, HostCodePages) {
  initDbcsTable();
  EXPECT_FALSE(dbcsEnabled);
  char ansi[NAME_SIZE];
  ASSERT_TRUE(oemToAnsi("a\x80\x9b\xe1\xb0", ansi));
  EXPECT_STREQ(ansi, "a\xC3\x87\xC2\xA2\xC3\x9F\xE2\x96\x91");  // a Ç ¢ ß ░
  char oem[NAME_SIZE];
  ASSERT_TRUE(ansiToOem(ansi, oem));
  EXPECT_STREQ(oem, "a\x80\x9b\xe1\xb0");
  ansiToOem("\xE4\xB8\xAD!", oem);  // CP437 has no Chinese
  EXPECT_STREQ(oem, "?!");

  // Source and destination may be the same buffer even though the text grows, one byte to two
  // here.
  char inPlace[NAME_SIZE] = "\x80x";
  oemToAnsi(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "\xC3\x87x");
  // The next whole character would not fit, so the conversion stops at 1023 bytes rather than
  // split one.
  std::string longOem(1000, '\xb0');  // every byte grows to three
  oemToAnsi(longOem.c_str(), inPlace);
  EXPECT_EQ(strLength(inPlace), 1023u);  // 341 whole characters, cut to the name buffer

  EXPECT_EQ(toUpperOem(0x69), 0x49);
  EXPECT_EQ(toUpperOem('a'), 'A');
  EXPECT_EQ(toUpperOem(0x87), 0x80);  // ç -> Ç
  EXPECT_EQ(toUpperOem(0xb0), 0xb0);

  char16_t wide[8];
  // Ten characters do not fit in eight units: the call reports failure but still leaves a
  // truncated, terminated string.
  EXPECT_FALSE(ansiToWide("abcdefghij", wide, 8));
  EXPECT_EQ(wide[7], 0);  // still terminated
  EXPECT_TRUE(ansiToWide("\xE4\xB8\xAD", wide, 8));
  EXPECT_EQ(std::u16string(wide), u"\u4e2d");
  char narrow[4];
  // Two three-byte characters need seven bytes with the terminator, more than the four given.
  EXPECT_FALSE(wideToAnsi(u"\u4e2d\u4e2d", narrow, sizeof narrow));
}

TEST(PlatformText, ByteStrings) {
  EXPECT_FALSE(strEqual("abc", "abd"));
  EXPECT_FALSE(strEqual("abd", "abc"));
  EXPECT_TRUE(strEqual("abc", "abc"));
  EXPECT_TRUE(strEqualN("abcX", "abcY", 3));
  EXPECT_FALSE(strEqualN("abcX", "abcY", 4));
  // A count past both strings stops at their terminators and still compares equal.
  EXPECT_TRUE(strEqualN("ab", "ab", 10));
  // bytesEqual goes past the embedded zero, so the fourth byte decides.
  EXPECT_FALSE(bytesEqual("ab\0c", "ab\0d", 4));
  EXPECT_TRUE(bytesEqual("ab\0c", "ab\0c", 4));

  char buffer[8] = "zzzzzzz";
  // A bound of 4 keeps three characters and the terminator.
  strCopyBounded(buffer, "abcdefghij", 4);
  EXPECT_STREQ(buffer, "abc");
  // strCopy returns a pointer to the terminator it wrote.
  char* end = strCopy(buffer, "hello");
  EXPECT_EQ(end, buffer + 5);
  strAppend(buffer, "!!");
  EXPECT_STREQ(buffer, "hello!!");
  EXPECT_EQ(parseDecimal("123abc"), 123u);
  // No sign is accepted: a leading '-' stops parsing at once, giving 0.
  EXPECT_EQ(parseDecimal("-1"), 0u);
  EXPECT_STREQ(strFindAnyOf("abc;d", ";,"), ";d");
  EXPECT_STREQ(strFindLastChar("a.b.c", '.'), ".c");

  char overlap[] = "abcdef";
  // moveBytes handles overlap either way: moving up reads "abcd" before overwriting it, giving
  // "ababcd"; moving down gives "cdef" then the untouched "ef".
  moveBytes(overlap + 2, overlap, 4);
  EXPECT_STREQ(overlap, "ababcd");
  char overlapDown[] = "abcdef";
  moveBytes(overlapDown, overlapDown + 2, 4);
  EXPECT_STREQ(overlapDown, "cdefef");
}

TEST(PlatformText, FormatTextIsCutAt1024) {
  char out[1100];
  // The return value is the length written; the 2000-character argument is cut to 1023 characters
  // and a terminator.
  EXPECT_EQ(formatText(out, "%s=%d", "x", 42), 4);
  EXPECT_STREQ(out, "x=42");
  std::string longText(2000, 'a');
  EXPECT_EQ(formatText(out, "%s", longText.c_str()), 1023);
  EXPECT_EQ(strLength(out), 1023u);
}

TEST(PlatformText, WideStrings) {
  char16_t buffer[16];
  wideCopy(buffer, u"ab");
  wideAppend(buffer, u"c;12");
  EXPECT_EQ(std::u16string(buffer), u"abc;12");
  EXPECT_EQ(wideLength(buffer), 6u);
  EXPECT_EQ(wideParseDecimal(wideFindLastChar(buffer, ';') + 1), 12u);
  EXPECT_EQ(wideFindAnyOf(buffer, u";c"), buffer + 2);
  EXPECT_EQ(*wideOrEmpty(nullptr), 0);
}

TEST(PlatformText, GrowArrayGrowth) {
  GrowArray<int> array;
  array.init();
  int value = 7;
  // The first push allocates 32 items; the 33rd grows the capacity to 72, and the earlier items
  // stay in place.
  array.push(value);
  EXPECT_EQ(array.capacity, 32u);
  for (int i = 1; i < 32; i++) array.push(i);
  EXPECT_EQ(array.capacity, 32u);
  array.push(value);
  EXPECT_EQ(array.capacity, 72u);
  EXPECT_EQ(array.count, 33u);
  EXPECT_EQ(array.items[0], 7);
  EXPECT_EQ(array.items[31], 31);
  array.resize(500);  // a larger need is taken as it is
  EXPECT_EQ(array.capacity, 500u);
  array.release();
  EXPECT_EQ(array.items, nullptr);
}

TEST(PlatformText, StringList) {
  StringList list;
  list.init();
  // add returns where the entry's text starts: the second entry starts at 2, just past "a" and its
  // terminator.
  EXPECT_EQ(list.add("a", u"a"), 0u);
  EXPECT_EQ(list.add("b", nullptr), 2u);
  list.add("c", u"");  // an empty wide form is no wide form
  list.add("d", u"\u4e2d");
  EXPECT_EQ(list.entryCount, 4);

  const char* a;
  const char16_t* w;
  ASSERT_TRUE(list.getNext(&a, &w));
  EXPECT_STREQ(a, "a");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"a");
  ASSERT_TRUE(list.getNext(&a, &w));
  EXPECT_STREQ(a, "b");
  EXPECT_EQ(w, nullptr);
  ASSERT_TRUE(list.getNext(&a, &w));
  EXPECT_STREQ(a, "c");
  EXPECT_EQ(w, nullptr);
  ASSERT_TRUE(list.getNext(&a, &w));
  EXPECT_EQ(std::u16string(w), u"\u4e2d");
  // Past the last entry getNext returns false and sets the text pointer to null.
  EXPECT_FALSE(list.getNext(&a, &w));
  EXPECT_EQ(a, nullptr);

  list.rewind();
  char copy[2];
  char16_t copyW[2];
  // After rewind, getNextCopy copies the first entry into buffers of the given size; two bytes fit
  // "a" and its terminator.
  ASSERT_TRUE(list.getNextCopy(copy, copyW, sizeof copy));
  EXPECT_STREQ(copy, "a");
  list.clear();
  // After clear there is nothing to read, and a null wide pointer is accepted.
  EXPECT_FALSE(list.getNext(&a, nullptr));
  EXPECT_EQ(list.entryCount, 0);
}

}  // namespace
