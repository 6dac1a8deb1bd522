#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/html_text.h"
#include "platform/text.h"

namespace {

const std::string style = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string toHtml(const std::string& text) {
  std::vector<char> buffer(6 * text.size() + 256);
  std::copy(text.begin(), text.end(), buffer.begin());
  plainTextToHtml(buffer.data());
  return buffer.data();
}

std::string toPlain(const std::string& text) {
  char* plain = htmlToPlainText(text.c_str());
  std::string result = plain;
  memFree(plain);
  return result;
}

TEST(HtmlText, ClosingTagNeedsItsBracketWithinReach) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"plain text", false},
      {"a</b>", true},
      {"</>", true},
      {"</x>", true},
      {"<b>bold</b", false},
      {"</123456789012345678>", false},  // '>' at offset 20
      {"</12345678901234567>", true},    // '>' at offset 19
      {"<p>no closing", false},
      {"</", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasClosingTag(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlTurnsBlankLinesAndBlankRuns) {
  EXPECT_EQ(toHtml("one\r\ntwo"), style + "one\r\ntwo");
  EXPECT_EQ(toHtml("one\r\n\r\ntwo"), style + "one<br>two");
  EXPECT_EQ(toHtml("one\r\n\r\n\r\ntwo"), style + "one<br><br>two");
  EXPECT_EQ(toHtml("a  b   c"), style + "a &nbsp;b &nbsp;&nbsp;c");
  EXPECT_EQ(toHtml(""), style);
}

TEST(HtmlText, PlainToHtmlFitsTheWorstCaseBuffer) {
  std::string blanks(1000, ' ');
  std::string html = toHtml(blanks);
  EXPECT_EQ(html.size(), style.size() + 1 + 999 * 6);
}

TEST(HtmlText, HtmlToPlainRendersBreaksAndDropsMarkup) {
  EXPECT_EQ(toPlain("<p>First</p>Second<br>Third</b>"), "First\r\n\r\nSecond\r\nThird");
  EXPECT_EQ(toPlain("<P>Up</P><BR>x"), "Up\r\n\r\n\r\nx");
  EXPECT_EQ(toPlain("Tom &amp; Jerry</i>"), "Tom Jerry");
  EXPECT_EQ(toPlain("a & b, c d e f g h i j k l m;</i>"), "a & b, c d e f g h i j k l m;");
  EXPECT_EQ(toPlain("<style>p{color:red}</style>Text</i>"), "Text");
  EXPECT_EQ(toPlain("line\r\nnext</i>"), "line next");
  EXPECT_EQ(toPlain("\nstart</i>"), " start");
  EXPECT_EQ(toPlain("a   b</i>"), "a b");
  EXPECT_EQ(toPlain("<unclosed"), "");
  EXPECT_EQ(toPlain("<style>never closed</i>"), "");
}

TEST(HtmlText, PlainTextKeepsLineBreaksAndEntities) {
  EXPECT_EQ(toPlain("a\r\nb &amp; c"), "a\r\nb &amp; c");
  EXPECT_EQ(toPlain("a    b"), "a b");
}

TEST(HtmlText, FallbackOfAPlainTextKeepsItsParagraphs) {
  // The viewer's fallback: plain text made HTML, then rendered back.
  std::string shown = toPlain(toHtml("Welcome  to\r\nthe\r\n\r\ninstaller"));
  EXPECT_EQ(shown, "Welcome to the\r\ninstaller");
}

}  // namespace
