// Sub-blocks after an extracted entry: security descriptors and streams. The host
// writes neither (no NTFS), but the checks of names and data, and their codes, are
// the same as on Windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "extract_test_support.h"

namespace {

using namespace testarc;

std::string utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) put2(out, c);
  return out;
}

// A name of `parts` folders and a file, each `length` characters, '\\' between them.
std::string deepName(int parts, size_t length) {
  std::string name(length, 'b');
  for (int i = 1; i < parts; i++) name += "\\" + std::string(length, 'b');
  return name;
}

Entry streamBlock(const std::u16string& streamName, const std::string& data) {
  Entry e;
  e.name = "STM";
  e.data = data;
  e.afterName = utf16le(streamName);
  return e;
}

TEST(ServiceBlocks, StreamNamesAreCheckedOnEveryBuild) {
  struct Case {
    const char* title;
    std::u16string name;
    int exitCode;
    std::string base = "base.txt";
  } cases[] = {
      {"a stream of the file", u":info", 0},
      {"a stream that climbs out", u":..\\..\\evil", 0},
      {"no leading colon", u"info", 3},
      {"only a colon", u":", 3},
      {"longer than a name may be", u":" + std::u16string(1100, u'x'), 3},
      {"a long base and a stream that together overflow the name", u":" + std::u16string(40, u'x'), 3,
       deepName(5, 199)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Sandbox box;
    fakeUi.reset();
    std::string bytes =
        ArchiveBuilder().start().stored(c.base, "base").sub(streamBlock(c.name, "stream")).stored("after.txt", "a").end().bytes;
    EXPECT_EQ(box.run(bytes), c.exitCode);
    std::string created = c.base;
    std::replace(created.begin(), created.end(), '\\', '/');
    EXPECT_EQ(box.read(created), "base");
    EXPECT_EQ(box.read("after.txt"), "a") << "extraction goes on";
    std::vector<std::string> contents = box.contents();
    for (const std::string& item : contents) EXPECT_EQ(item.find(':'), std::string::npos) << "no stream file here";
  }
}

TEST(ServiceBlocks, SecurityDataIsReadOnlyWhenAsked) {
  Entry acl;
  acl.name = "ACL";
  acl.data = "not a descriptor";
  acl.dataCrc = 0x1234;  // damaged: reading it fails
  std::string bytes = ArchiveBuilder().start().stored("base.txt", "base").sub(acl).end().bytes;
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore security" : "leave security");
    Sandbox box;
    fakeUi.reset();
    writeAll(box.archive, bytes);
    errorState = ErrorState{};
    std::string saved = fs::current_path();
    fs::current_path(box.dest);
    ExtractSettings settings;
    initInstallerSettings(&settings, COMMAND_EXTRACT, box.archive.c_str(), nullptr);
    settings.restoreSecurity = restore;
    doExtract(&settings);
    releaseExtractSettings(&settings);
    fs::current_path(saved);
    EXPECT_EQ(errorState.code, restore ? 3 : 0);
    EXPECT_EQ(box.read("base.txt"), "base");
  }
}

TEST(ServiceBlocks, OnlyTheEntryJustExtractedGetsThem) {
  // A damaged stream block after an entry that was not extracted is never read.
  Sandbox box;
  fakeUi.reset();
  Entry unknown;
  unknown.name = "packed.bin";
  unknown.data = "x";
  unknown.version = 15;  // a method the decoder does not know: not extracted
  unknown.method = 0x33;
  Entry stream = streamBlock(u"info", "s");  // no colon: code 3 if it were looked at
  EXPECT_EQ(box.run(ArchiveBuilder().start().file(unknown).sub(stream).end().bytes), 1);
}

}  // namespace
