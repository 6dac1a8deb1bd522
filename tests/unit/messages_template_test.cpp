// `kexpack messages --template` and `kexpack a --messages`: the block a translator starts
// from must be read back by the module's own loader and lookup, key for key.
#include <gtest/gtest.h>
#include <iconv.h>

#include <sstream>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "frontend/localisation.h"
#include "kexpack_test_support.h"
#include "platform/text.h"

namespace {

// Id and default text of every module message, expanded from the same strings.inc list through the
// STR macro, so the tests cover exactly the entries the template has to carry.
struct StringEntry {
  int id;
  const char* text;
};
const StringEntry stringTable[] = {
#define STR(id, text) {id, text},
#include "resources/strings.inc"
#undef STR
};

// Caption and control texts of the six dialogs as the module shows them.
const std::pair<const char*, const char*> dialogTexts[] = {
    {"STARTDLG", "Kexora 自解压文件"},
    {"STARTDLG", "目标文件夹(&D)"},
    {"STARTDLG", "浏览(&W)..."},
    {"STARTDLG", "安装进度"},
    {"STARTDLG", "安装"},
    {"STARTDLG", "取消"},
    {"LICENSEDLG", "许可"},
    {"LICENSEDLG", "接受"},
    {"LICENSEDLG", "拒绝"},
    {"GETPASSWORD1", "输入密码"},
    {"GETPASSWORD1", "为加密文件输入密码(&E):"},
    {"GETPASSWORD1", "确定"},
    {"ASKNEXTVOL", "需要下一压缩卷"},
    {"ASKNEXTVOL", "你必须有下列压缩分卷才能继续解压:"},
    {"ASKNEXTVOL", "插入带有此压缩分卷的磁盘然后单击“确定”按钮重试,或单击“取消”按钮中断解压。"},
    {"REPLACEFILEDLG", "确认文件替换"},
    {"REPLACEFILEDLG", "你是否确实要将已经存在的文件:"},
    {"REPLACEFILEDLG", "全部选是(&A)"},
    {"REPLACEFILEDLG", "全部选否(&L)"},
    {"REPLACEFILEDLG", "取消(&C)"},
    {"RENAMEDLG", "重命名"},
    {"RENAMEDLG", "重命名文件:"},
    {"RENAMEDLG", "为:"},
};
const char* const dialogNames[] = {"STARTDLG",   "LICENSEDLG",     "GETPASSWORD1",
                                   "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG"};

// Converts UTF-8 text into the Windows code page passed as --codepage, using iconv under the name
// "CP" plus the number. 65001 is treated as UTF-8 and returned unchanged. A failed open or
// conversion is reported through EXPECT, and whatever was converted so far is still returned.
std::string inCodePage(const std::string& utf8, int codePage) {
  if (codePage == 65001) return utf8;
  iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  EXPECT_NE(cd, (iconv_t)-1);
  // Output room is twice the input plus 4 bytes, so a short text still has room after conversion.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), (size_t)-1) << utf8;
  iconv_close(cd);
  // outLeft is the part of the buffer iconv did not fill, so this cuts the string down to the
  // bytes actually written.
  out.resize(out.size() - outLeft);
  return out;
}

// Rebuilds a template key: CRC-32 (start value all ones, result inverted) over the kind character,
// then the context, then the text, printed as eight lowercase hex digits. For keyOf('s', "", "错误")
// the CRC runs over 's' followed by the UTF-8 bytes of the text.
std::string keyOf(char kind, const std::string& context, const std::string& text) {
  std::string bytes = kind + context + text;
  char key[9];
  snprintf(key, sizeof key, "%08x", ~crc32Update(0xFFFFFFFF, bytes.data(), bytes.size()));
  return key;
}

// A translation line starts with eight lowercase hex digits, then '=' and an opening quote. The
// 11-character minimum leaves room for at least the closing quote. isxdigit accepts 0-9 and a-f in
// either case, so isupper is what rules out A-F.
bool isTranslationLine(const std::string& line) {
  if (line.size() < 11 || line[8] != '=' || line[9] != '"') return false;
  for (int i = 0; i < 8; i++)
    if (!isxdigit((unsigned char)line[i]) || isupper((unsigned char)line[i])) return false;
  return true;
}

// getline drops each '\n', and a final newline adds no empty last line. Because joinLines puts
// '\n' back after every line, a block that ends in a newline comes out unchanged.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The parameter is the code page passed to kexpack. catalog holds whichever block was loaded last,
// and its text is freed when the test ends.
class MessageTemplateTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { release(); }
  // Called before every load and from TearDown: it frees the previous text and zeroes the catalog,
  // so a second load in the same test starts empty.
  void release() {
    if (catalog.text) memFree(catalog.text);
    catalog = MessageCatalog{};
  }
  std::string templateText() {
    RunResult r = runKexpack({"messages", "--template", "--codepage=" + std::to_string(GetParam())});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The block goes through a file because loadMessageBlock reads from a path. A failed ASSERT here
  // only returns from this helper; the test itself carries on.
  void load(const std::string& block) {
    writeFile(dir / "block.txt", block);
    release();
    loadMessageBlock(&catalog, (dir / "block.txt").c_str());
    ASSERT_NE(catalog.text, nullptr);
  }
  // The catalog holds texts in the test's code page, so the UTF-8 lookup key is converted first.
  // The result buffer is 1024 bytes.
  std::string lookUp(const std::string& utf8Text, const char* context, char kind) {
    std::string text = inCodePage(utf8Text, GetParam());
    char out[1024];
    translate(&catalog, text.c_str(), out, sizeof out, context, kind);
    return out;
  }

  ScratchDir dir;
  MessageCatalog catalog{};
};

TEST_P(MessageTemplateTest, EveryLineIsMarkerCommentOrTranslationWithItsDefaultAbove) {
  std::vector<std::string> lines = splitLines(templateText());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "***messages**");
  int translations = 0;
  for (size_t i = 1; i < lines.size(); i++) {
    const std::string& line = lines[i];
    if (!isTranslationLine(line)) {
      EXPECT_TRUE(line.empty() || line[0] == ';') << "line " << i + 1 << ": " << line;
      continue;
    }
    translations++;
    ASSERT_GE(i, 2u);
    // The line above shows the default, which is what the quotes hold untranslated.
    EXPECT_EQ(lines[i - 1], "; " + line.substr(10, line.size() - 11)) << "line " << i + 1;
  }
  // Nothing but the texts: 6 captions and 28 control texts, no class names or image names.
  EXPECT_EQ(translations, (int)std::size(stringTable) + 6 + 28);
}

// Unchanged, the block gives every default back; with every quoted text edited, every
// string id and dialog text finds exactly its own line.
TEST_P(MessageTemplateTest, EachKeyMapsToItsDefaultText) {
  // First pass: the template as generated. Every lookup must return the default text, converted to
  // the code page.
  std::string block = templateText();
  load(block);
  for (const StringEntry& s : stringTable)
    EXPECT_EQ(lookUp(s.text, nullptr, KIND_STRING), inCodePage(s.text, GetParam())) << s.id;

  // Inserting "T:" at index 10 puts it right after the opening quote, so `xxxxxxxx="取消"` becomes
  // `xxxxxxxx="T:取消"`. A lookup that returns its own text with the prefix proves the key reached
  // its own line, not just some line.
  std::vector<std::string> lines = splitLines(block);
  for (std::string& line : lines)
    if (isTranslationLine(line)) line.insert(10, "T:");
  load(joinLines(lines));
  for (const StringEntry& s : stringTable)
    EXPECT_EQ(lookUp(s.text, nullptr, KIND_STRING), "T:" + inCodePage(s.text, GetParam())) << s.id;
  for (const auto& [dialog, text] : dialogTexts)
    EXPECT_EQ(lookUp(text, dialog, KIND_DIALOG), "T:" + inCodePage(text, GetParam())) << dialog << " " << text;
  // A text of one dialog is not found under another dialog's name.
  EXPECT_EQ(lookUp("接受", "STARTDLG", KIND_DIALOG), inCodePage("接受", GetParam()));
}

// The commented entries carry the right keys: enabling them scales and turns the layout.
TEST_P(MessageTemplateTest, DisabledScaleAndLayoutEntriesWorkOnceEnabled) {
  // In the generated template the scale and text-direction entries are commented out, so no dialog
  // reports a scale and the layout stays left to right.
  std::string block = templateText();
  load(block);
  int h = 0, v = 0;
  for (const char* dialog : dialogNames) EXPECT_FALSE(dialogScale(&catalog, dialog, &h, &v)) << dialog;
  EXPECT_FALSE(translationAsksRightToLeft(&catalog));

  // Uncomments every line that is ';' followed by a valid translation line. It then rewrites two
  // of them, the direction key and the REPLACEFILEDLG scale key (empty text), keeping the
  // 10-character key prefix and adding a new value and closing quote.
  std::vector<std::string> lines = splitLines(block);
  for (std::string& line : lines) {
    if (line.size() < 2 || line[0] != ';' || !isTranslationLine(line.substr(1))) continue;
    line.erase(0, 1);
    if (line.compare(0, 8, keyOf('$', "LTR", "LTR")) == 0) line = line.substr(0, 10) + "RTL\"";
    if (line.compare(0, 8, keyOf('$', "REPLACEFILEDLG", "")) == 0) line = line.substr(0, 10) + "120*90\"";
  }
  load(joinLines(lines));
  EXPECT_TRUE(translationAsksRightToLeft(&catalog));
  // Only REPLACEFILEDLG got a value, so only it reports a scale (120 by 90). For every other
  // dialog the test expects false, with h and v read as 100.
  for (const char* dialog : dialogNames) {
    bool scaled = dialogScale(&catalog, dialog, &h, &v);
    bool replace = std::string(dialog) == "REPLACEFILEDLG";
    EXPECT_EQ(scaled, replace) << dialog;
    EXPECT_EQ(h, replace ? 120 : 100) << dialog;
    EXPECT_EQ(v, replace ? 90 : 100) << dialog;
  }
}

// Each parameterised test runs twice: once with code page 936, once with 65001, which inCodePage
// passes through unchanged.
INSTANTIATE_TEST_SUITE_P(CodePages, MessageTemplateTest, ::testing::Values(936, 65001));

// An installer built with --messages carries the block between module and archive, where
// the module's loader finds it.
TEST(MessageBlockInInstaller, TranslationReachesTheModuleLoader) {
  ScratchDir dir;
  // The module is "MZ" plus 20000 bytes, 20002 in all. The block written after it should therefore
  // start at offset 20002.
  writeFile(dir / "module.exe", std::string("MZ") + std::string(20000, '\x90'));
  writeFile(dir / "payload.txt", "payload");
  RunResult r = runKexpack({"messages", "--template", "--codepage=65001", "-o", dir / "block.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string block = readFile(dir / "block.txt");
  std::string key = keyOf('s', "", "错误");
  const std::string original = key + "=\"错误\"";
  size_t at = block.find(original);
  ASSERT_NE(at, std::string::npos);
  // The new value has escaped inner quotes and text after the closing quote. The expected "Error
  // \"E\"" shows that the loader turns \" into a quote and ignores what follows the closing quote.
  block.replace(at, original.size(), key + "=\"Error \\\"E\\\"\" trailing");
  writeFile(dir / "block.txt", block);

  // Runs in dir.path so that the relative name payload.txt resolves to the file written above.
  r = runKexpack({"a", "--sfx=" + (dir / "module.exe"), "--messages=" + (dir / "block.txt"),
                  dir / "setup.exe", "payload.txt"},
                 dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string installer = readFile(dir / "setup.exe");
  EXPECT_EQ(installer.find("***messages**"), 20002u);

  MessageCatalog catalog{};
  loadMessageBlock(&catalog, (dir / "setup.exe").c_str());
  ASSERT_NE(catalog.text, nullptr);
  char out[256];
  translate(&catalog, "错误", out, sizeof out, nullptr, KIND_STRING);
  EXPECT_STREQ(out, "Error \"E\"");
  memFree(catalog.text);
}

// Each of the five refused setups must end with status 2 and a message on stderr. The final run
// with good.txt succeeds, which shows the refusals come from the missing module or the block, not
// from the module file itself.
TEST(MessageBlockInInstaller, RefusesBlocksTheModuleCouldNotUse) {
  ScratchDir dir;
  writeFile(dir / "module.exe", "MZ");
  writeFile(dir / "payload.txt", "payload");
  writeFile(dir / "good.txt", "***messages**\n");
  // The marker appears only inside a comment line, not as the block's first line.
  writeFile(dir / "no_marker.txt", "; ***messages**\n");
  // The explicit length 16 keeps the embedded NUL: the 14-character marker line, then '\0' and
  // 'x'.
  writeFile(dir / "nul.txt", std::string("***messages**\n\0x", 16));
  writeFile(dir / "huge.txt", "***messages**\n" + std::string(70000, ';'));
  const std::vector<std::vector<std::string>> refused = {
      {"a", "--messages=good.txt", "setup.exe", "payload.txt"},  // no module
      {"a", "--sfx=module.exe", "--messages=no_marker.txt", "setup.exe", "payload.txt"},
      {"a", "--sfx=module.exe", "--messages=nul.txt", "setup.exe", "payload.txt"},
      {"a", "--sfx=module.exe", "--messages=huge.txt", "setup.exe", "payload.txt"},
      {"a", "--sfx=module.exe", "--messages=missing.txt", "setup.exe", "payload.txt"},
  };
  for (const auto& args : refused) {
    RunResult r = runKexpack(args, dir.path);
    // args[1] and args[2] name the failing case, because the first case has no --sfx.
    EXPECT_EQ(r.status, 2) << args[1] << " " << args[2];
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(runKexpack({"a", "--sfx=module.exe", "--messages=good.txt", "setup.exe", "payload.txt"}, dir.path).status, 0);
}

}  // namespace
