/*
 * Tests for the message catalog: each test writes bytes to a temporary file, and the fixture's
 * load releases the previous catalog and calls loadMessageBlock on that file. Results are then
 * checked through translate, dialogScale, translationAsksRightToLeft and loadText. Every key is
 * the lower-case hex CRC-32 of a kind character ('s' for strings, '$' for dialogs), then the
 * context, then the text. An independent bitwise CRC computes these keys. TearDown frees the
 * catalog text and deletes the file.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "crypt/crc32.h"
#include "core/error_state.h"
#include "frontend/localisation.h"
#include "frontend/module_state.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// Bit-by-bit CRC-32, independent of the table code under test.
uint32_t referenceCrc(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is xored in only when a 1 bit shifts out.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string keyOf(const std::string& selectorContextText) {
  char key[9];
  // Nine bytes hold eight hex digits plus the NUL; %08x keeps leading zeros and lower case, which
  // the catalog requires (see the upper-case check below).
  snprintf(key, sizeof key, "%08x", referenceCrc(selectorContextText));
  return key;
}

std::string marker() { return "***" "messages" "**"; }
// The length must be given because the literal holds a NUL byte, where the char* constructor would
// stop.
std::string archivePrefix() { return std::string("Kex!\x1a\x07\x00", 7); }

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", so every key built later
    // rests on a verified CRC.
    ASSERT_EQ(referenceCrc("123456789"), 0xCBF43926u);
    char pattern[] = "/tmp/kex_catalog_XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path = pattern;
  }
  void TearDown() override {
    release();
    unlink(path.c_str());
  }
  void release() {
    // Resetting to an empty catalog before each load means a failed load leaves text null, which
    // the tests check.
    if (catalog.text) memFree(catalog.text);
    catalog = MessageCatalog{};
  }
  // Writes the file and loads it into a fresh catalog.
  void load(const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the data is flushed and
    // closed before loadMessageBlock reads the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    release();
    loadMessageBlock(&catalog, path.c_str());
  }
  std::string lookup(const std::string& text, const char* context = nullptr,
                     char kind = KIND_STRING, size_t size = 256) {
    // Filling with 0xEE makes a missing terminator visible: c_str() then carries the filler bytes
    // into the comparison.
    std::string out(size, '\xee');
    translate(&catalog, text.c_str(), out.data(), size, context, kind);
    return out.c_str();
  }
  std::string path;
  MessageCatalog catalog{};
};

std::string entry(const std::string& key, const std::string& translation) {
  return key + "=\"" + translation + "\"\r\n";
}

// The block is found only before the archive signature, and the signature's first six bytes
// already end the scan. A marker with two leading asterisks is not recognised, and an image with
// no block leaves text null.
TEST_F(CatalogTest, FoundBeforeTheArchiveOnly) {
  const std::string block = marker() + "\r\n" + entry(keyOf("sHello"), "Bonjour");
  const std::string image(3000, 'M');
  struct Case {
    std::string file;
    bool found;
  } cases[] = {
      {image + block + archivePrefix() + "rest", true},
      {image + archivePrefix() + block, false},
      {image + std::string("Kex!\x1a\x07", 6) + "\x01" + block, false},  // six bytes suffice
      {image + "**messages**\r\n" + entry(keyOf("sHello"), "x"), false},  // one asterisk short
      {image, false},
  };
  for (const Case& c : cases) {
    load(c.file);
    EXPECT_EQ(catalog.text != nullptr, c.found);
    // Without a catalog, translate returns the input text unchanged.
    EXPECT_EQ(lookup("Hello"), c.found ? "Bonjour" : "Hello");
  }
}

TEST_F(CatalogTest, MarkerAcrossReadBoundaries) {
  // Reads of 8192 bytes overlap by 16: the second starts at 8176, the third at 16352.
  for (size_t offset : {8170u, 8176u, 8179u, 8180u, 8192u, 16340u, 16350u, 16352u}) {
    SCOPED_TRACE(offset);
    load(std::string(offset, '.') + marker() + "\n" + entry(keyOf("sHello"), "Hallo"));
    EXPECT_EQ(lookup("Hello"), "Hallo");
  }
}

TEST_F(CatalogTest, ScanEndsAfterSixtyFourReads) {
  const std::string block = marker() + "\n" + entry(keyOf("sHello"), "Hallo");
  // The 64th read starts at 63 * 8176 and tests offsets up to 8176 of its bytes.
  load(std::string(64 * 8176, '.') + block);
  EXPECT_NE(catalog.text, nullptr);
  load(std::string(64 * 8176 + 1, '.') + block);
  EXPECT_EQ(catalog.text, nullptr);
}

TEST_F(CatalogTest, EscapesAndLineEnds) {
  // Covers escaped quotes, \t, \n and \\, an unknown escape kept as written, text after the
  // closing quote ignored, a lone CR, blank lines, and an embedded NUL that ends the catalog so
  // "sf" is never seen.
  load(marker() + "\n" +
       entry(keyOf("sa"), "say \\\"hi\\\" now") +
       keyOf("sb") + "=\"tab\\there\\nnew line\\\\n\\x\" and a remark\n" +
       keyOf("sc") + "=\"cr only\"\r" +
       keyOf("sd") + "=\"after \\\"blank\\\" lines\"\r\n\r\n\n" +
       keyOf("se") + "=\"ends at the NUL\"" + std::string(1, '\0') + entry(keyOf("sf"), "hidden"));
  EXPECT_EQ(lookup("a"), "say \"hi\" now");
  EXPECT_EQ(lookup("b"), "tab\there\nnew line\\n\\x");
  EXPECT_EQ(lookup("c"), "cr only");
  EXPECT_EQ(lookup("d"), "after \"blank\" lines");
  EXPECT_EQ(lookup("e"), "ends at the NUL");
  EXPECT_EQ(lookup("f"), "f");
  EXPECT_EQ(catalog.text[catalog.length], 0);
  EXPECT_EQ(strlen(catalog.text), (size_t)catalog.length);
}

TEST_F(CatalogTest, KeysTellKindsAndContextsApart) {
  // The same text "OK" gets a separate key for each kind and context; an unknown context does not
  // fall back to the context-less "$OK".
  load(marker() + "\n" +
       entry(keyOf("sOK"), "string") +
       entry(keyOf("$STARTDLGOK"), "start dialog") +
       entry(keyOf("$LICENSEDLGOK"), "licence dialog") +
       entry(keyOf("$OK"), "dialog without context"));
  EXPECT_EQ(lookup("OK"), "string");
  EXPECT_EQ(lookup("OK", "STARTDLG", KIND_DIALOG), "start dialog");
  EXPECT_EQ(lookup("OK", "LICENSEDLG", KIND_DIALOG), "licence dialog");
  EXPECT_EQ(lookup("OK", nullptr, KIND_DIALOG), "dialog without context");
  EXPECT_EQ(lookup("OK", "RENAMEDLG", KIND_DIALOG), "OK");
  // Keys are lower-case: an upper-case spelling of the same key is no match.
  std::string upper = keyOf("sAbc");
  for (char& c : upper) c = toupper(c);
  ASSERT_NE(upper, keyOf("sAbc"));
  // A trailing space in the key also prevents a match.
  load(marker() + "\n" + entry(upper, "wrong") + entry(keyOf("sAbc") + " ", "wrong too"));
  EXPECT_EQ(lookup("Abc"), "Abc");
}

TEST_F(CatalogTest, TranslationLength) {
  const std::string longText(300, 'x');
  // The last line without its closing quote gives 255 bytes; the NUL still ends it.
  load(marker() + "\n" + keyOf("slast") + "=\"" + longText);
  EXPECT_EQ(lookup("last", nullptr, KIND_STRING, 1024), std::string(255, 'x'));
  load(marker() + "\n" + keyOf("slast") + "=\"short");
  EXPECT_EQ(lookup("last"), "short");
  // The last quote within those 255 bytes ends the text.
  load(marker() + "\n" + keyOf("slast") + "=\"" + std::string(200, 'y') + "\"" + longText);
  EXPECT_EQ(lookup("last", nullptr, KIND_STRING, 1024), std::string(200, 'y'));
  // A longer translation is cut to its caller's buffer, also in place.
  load(marker() + "\n" + entry(keyOf("slong"), longText) + entry(keyOf("sx"), "y"));
  EXPECT_EQ(lookup("long", nullptr, KIND_STRING, 256), std::string(255, 'x'));
  EXPECT_EQ(lookup("long", nullptr, KIND_STRING, 1024), longText);
  char own[16] = "long";
  // Source and destination are the same buffer: the key is read before the result overwrites it,
  // and the output is cut to 15 bytes plus the NUL.
  translate(&catalog, own, own, sizeof own, nullptr, KIND_STRING);
  EXPECT_EQ(std::string(own), std::string(15, 'x'));
}

TEST_F(CatalogTest, WithoutCatalogTheDefaultIsCut) {
  std::string out(8, '\xee');
  // The fixture's catalog is empty here, so the default text is cut to 7 characters plus the NUL;
  // a null catalog pointer behaves the same way.
  translate(&catalog, "abcdefghijk", out.data(), out.size(), nullptr, KIND_STRING);
  EXPECT_STREQ(out.c_str(), "abcdefg");
  translate(nullptr, "abc", out.data(), out.size(), nullptr, KIND_STRING);
  EXPECT_STREQ(out.c_str(), "abc");
}

TEST_F(CatalogTest, ScaleEntries) {
  struct Case {
    const char* entry;  // null: no line for the dialog
    int horizontal, vertical;
    bool scaled;
  } cases[] = {
      {"120*100", 120, 100, true},
      {"100*100", 100, 100, false},
      {"100*90%", 100, 90, true},
      {"110", 100, 100, false},
      {"*", 0, 0, true},
      {nullptr, 100, 100, false},
  };
  // The outputs start at -1 and are always overwritten. "110" without '*' leaves 100 by 100, "%"
  // is ignored, and "*" gives zeros yet counts as scaled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry : "none");
    std::string block = marker() + "\n";
    if (c.entry) block += entry(keyOf("$STARTDLG"), c.entry);
    load(block);
    int horizontal = -1, vertical = -1;
    EXPECT_EQ(dialogScale(&catalog, "STARTDLG", &horizontal, &vertical), c.scaled);
    EXPECT_EQ(horizontal, c.horizontal);
    EXPECT_EQ(vertical, c.vertical);
  }
}

TEST_F(CatalogTest, RightToLeftSwitch) {
  struct Case {
    const char* translation;
    bool rtl;
  } cases[] = {{"RTL", true}, {"rtl", false}, {"RTL ", false}, {"LTR", false}};
  for (const Case& c : cases) {
    // Only a translation that is exactly "RTL" switches direction; case and a trailing space both
    // matter.
    load(marker() + "\n" + entry(keyOf("$LTRLTR"), c.translation));
    EXPECT_EQ(translationAsksRightToLeft(&catalog), c.rtl) << c.translation;
  }
  load("no block");
  EXPECT_FALSE(translationAsksRightToLeft(&catalog));
}

TEST_F(CatalogTest, BareNameIsInTheModuleFolder) {
  const std::string name = path.substr(path.rfind('/') + 1);
  ModuleState saved = moduleState;
  // A bare name is looked up in the folder of moduleState.moduleName, so the module name is
  // pointed at the temporary folder and restored right after the load.
  strcpy(moduleState.moduleName, (path.substr(0, path.rfind('/') + 1) + "kexsfx.exe").c_str());
  std::ofstream(path, std::ios::binary) << marker() << "\n" << entry(keyOf("sHello"), "Ciao");
  loadMessageBlock(&catalog, name.c_str());
  moduleState = saved;
  EXPECT_EQ(lookup("Hello"), "Ciao");
}

TEST_F(CatalogTest, LoadTextTranslatesTheStringTable) {
  char original[256];
  ASSERT_TRUE(loadResourceString(MSG_ERROR_CAPTION, original, sizeof original));
  load(marker() + "\n" + entry(keyOf(std::string("s") + original), "Error"));
  // The fixture's catalog is swapped into the global messageCatalog for loadText and then
  // restored; the fixture still frees the text it owns.
  MessageCatalog saved = messageCatalog;
  messageCatalog = catalog;
  std::string text = loadText(MSG_ERROR_CAPTION);
  messageCatalog = saved;
  EXPECT_EQ(text, "Error");
}

}  // namespace
