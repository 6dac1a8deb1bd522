/*
 * Checks the text helpers behind an HTML viewer: spotting a closing tag, turning plain text into
 * HTML and back, and wrapping a text into the document the browser loads. toHtml and toPlain adapt
 * the in-place conversion and the allocating conversion to std::string. document sizes its buffer
 * with documentSize before buildDocument fills it. Expected strings are built from the style block
 * that plain text gains in front.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlview/html_document.h"
#include "htmlview/html_text.h"
#include "platform/text.h"

namespace {

const std::string style = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string toHtml(const std::string& text) {
  // plainTextToHtml grows the text in place, so the buffer must hold the result. Six bytes per
  // input byte covers a blank turned into &nbsp;, and the zero fill keeps the copied text
  // terminated.
  std::vector<char> buffer(6 * text.size() + 256);
  std::copy(text.begin(), text.end(), buffer.begin());
  plainTextToHtml(buffer.data());
  return buffer.data();
}

std::string toPlain(const std::string& text) {
  // The result is allocated and must go back through memFree, so it is copied out first.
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
  // The '>' must come within reach of the '</'. Offset 19 from the start still counts and offset
  // 20 does not, while a '</' with no '>' never counts.
  for (const Case& c : cases) EXPECT_EQ(hasClosingTag(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlTurnsBlankLinesAndBlankRuns) {
  EXPECT_EQ(toHtml("one\r\ntwo"), style + "one\r\ntwo");
  // Each blank line becomes one <br>: two breaks in a row give one <br> and three give two, while
  // a lone break stays as it is.
  EXPECT_EQ(toHtml("one\r\n\r\ntwo"), style + "one<br>two");
  EXPECT_EQ(toHtml("one\r\n\r\n\r\ntwo"), style + "one<br><br>two");
  // A run of n blanks keeps one space and turns the other n - 1 into &nbsp;.
  EXPECT_EQ(toHtml("a  b   c"), style + "a &nbsp;b &nbsp;&nbsp;c");
  EXPECT_EQ(toHtml(""), style);
}

TEST(HtmlText, PlainToHtmlFitsTheWorstCaseBuffer) {
  std::string blanks(1000, ' ');
  std::string html = toHtml(blanks);
  // 1000 blanks give one space plus 999 six-byte entities, the largest growth per byte that
  // toHtml's buffer must hold.
  EXPECT_EQ(html.size(), style.size() + 1 + 999 * 6);
}

TEST(HtmlText, HtmlToPlainRendersBreaksAndDropsMarkup) {
  EXPECT_EQ(toPlain("<p>First</p>Second<br>Third</b>"), "First\r\n\r\nSecond\r\nThird");
  EXPECT_EQ(toPlain("<P>Up</P><BR>x"), "Up\r\n\r\n\r\nx");
  EXPECT_EQ(toPlain("Tom &amp; Jerry</i>"), "Tom Jerry");
  // An '&' whose ';' lies this far off is kept as text rather than dropped as an entity.
  EXPECT_EQ(toPlain("a & b, c d e f g h i j k l m;</i>"), "a & b, c d e f g h i j k l m;");
  EXPECT_EQ(toPlain("<style>p{color:red}</style>Text</i>"), "Text");
  EXPECT_EQ(toPlain("line\r\nnext</i>"), "line next");
  EXPECT_EQ(toPlain("\nstart</i>"), " start");
  EXPECT_EQ(toPlain("a   b</i>"), "a b");
  EXPECT_EQ(toPlain("<unclosed"), "");
  EXPECT_EQ(toPlain("<style>never closed</i>"), "");
}

TEST(HtmlText, PlainTextKeepsLineBreaksAndEntities) {
  // Without a closing tag the text stays plain: breaks and entities survive and only runs of
  // blanks shrink.
  EXPECT_EQ(toPlain("a\r\nb &amp; c"), "a\r\nb &amp; c");
  EXPECT_EQ(toPlain("a    b"), "a b");
}

TEST(HtmlText, FallbackOfAPlainTextKeepsItsParagraphs) {
  // The viewer's fallback: plain text made HTML, then rendered back.
  std::string shown = toPlain(toHtml("Welcome  to\r\nthe\r\n\r\ninstaller"));
  // The style block holds a closing tag, so the way back reads HTML. The &nbsp; goes and the
  // blanks collapse, the lone break turns into a blank, and the <br> is the only break left.
  EXPECT_EQ(shown, "Welcome to the\r\ninstaller");
}

// The document the browser loads; on the host the ANSI code page is UTF-8 already.
std::string document(const std::string& text, bool declareUtf8) {
  std::vector<char> buffer(documentSize(text.size()), 0);
  buildDocument(buffer.data(), text.c_str(), declareUtf8);
  return buffer.data();
}

const std::string utf8Head =
    "\xEF\xBB\xBF<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

TEST(HtmlDocument, WrapsTheTextAndDeclaresUtf8BehindAMark) {
  struct Case {
    const char* text;
    bool declareUtf8;
    std::string document;
  } cases[] = {
      {"<b>bold</b>", true, utf8Head + "<b>bold</b></html>"},
      {"<b>bold</b>", false, "<html><b>bold</b></html>"},
      // A text that opens the document itself is neither opened again nor closed.
      {"  <HTML><body>x</body>", true, utf8Head + "<body>x</body>"},
      {"<Html><p>x</p>", false, "<html><p>x</p>"},
      {"\xE4\xB8\xAD</b>", true, utf8Head + "\xE4\xB8\xAD</b></html>"},
      // Plain text: the whole document goes through the plain-text markup.
      {"a  b\r\n\r\nc", false, style + "<html>a &nbsp;b<br>c</html>"},
  };
  // A leading <html> in any case, even after blanks, is replaced by the lower-case tag, and no
  // </html> is added then.
  for (const Case& c : cases) EXPECT_EQ(document(c.text, c.declareUtf8), c.document) << c.text;
}

TEST(HtmlDocument, PlainTextMarkupComesBeforeTheUtf8Mark) {
  std::string got = document("one  two", true);
  // The style block lands after the three-byte mark, so the mark stays the first three bytes;
  // substr(3) drops the mark from the head.
  EXPECT_EQ(got, "\xEF\xBB\xBF" + style + utf8Head.substr(3) + "one &nbsp;two</html>");
}

TEST(HtmlDocument, WorstCasePlainTextFitsItsBuffer) {
  std::string blanks(300, ' ');
  std::string got = document(blanks + "\xE4\xB8\xAD", true);
  // The sum is the mark, the style, the head without its mark, one space, 299 entities of six
  // bytes, the three-byte character and the seven bytes of </html>.
  EXPECT_EQ(got.size(), 3 + style.size() + utf8Head.size() - 3 + 1 + 299 * 6 + 3 + 7);
  EXPECT_LT(got.size(), documentSize(blanks.size() + 3));
}

TEST(HtmlDocument, SystemRules) {
  // Platform ids: 1 the non-NT family, 2 NT.
  EXPECT_FALSE(browserAllowed(2, 4));
  EXPECT_FALSE(browserAllowed(2, 1));
  // Among these cases, platform 2 allows the browser from 5 on, while 1 and 4 are refused.
  EXPECT_TRUE(browserAllowed(2, 5));
  EXPECT_TRUE(browserAllowed(1, 4));
  EXPECT_FALSE(declaresUtf8(1, 1997));
  EXPECT_TRUE(declaresUtf8(1, 1998));
  EXPECT_FALSE(declaresUtf8(1, 0x040A0000 | 1997));  // only the low 16 bits are the build
  EXPECT_TRUE(declaresUtf8(2, 1381));
}

}  // namespace
