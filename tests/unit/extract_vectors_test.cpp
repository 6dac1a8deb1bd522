// Every shared vector archive extracted by the engine and compared with what
// its case.json says must come out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <set>

#include "archive/archive_reader.h"
#include "extract/comment.h"
#include "extract_test_support.h"
#include "mini_json.h"

using namespace testarc;

namespace {

// Each subfolder here that holds a case.json is one test case.
const std::string kArchives = std::string(VECTORS_DIR) + "/archives";

// The error_code overload turns a missing archives folder into an empty list instead of an
// exception. The names are sorted so that test order stays stable.
std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (auto& e : fs::directory_iterator(kArchives, error))
    if (fs::exists(e.path() / "case.json")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Swaps every backslash for a slash; for example, "sub\\a.txt" becomes "sub/a.txt".
std::string hostPath(std::string windowsPath) {
  std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
  return windowsPath;
}

// Whether line is text formatted from format, each %s standing for any text.
bool matchesFormat(const std::string& format, const std::string& line) {
  // The text before the first %s must match literally. The rest of the format is then tried
  // against each suffix of the line from that point. For example, with "bad %s here" and "bad x
  // here", the prefix "bad " matches, and " here" is retried at each position until it equals the
  // tail.
  size_t cut = format.find("%s");
  if (cut == std::string::npos) return format == line;
  if (line.compare(0, cut, format, 0, cut) != 0) return false;
  std::string rest = format.substr(cut + 2);
  // Going up to line.size() lets %s stand for empty text, including at the end of the line.
  for (size_t at = cut; at <= line.size(); at++)
    if (matchesFormat(rest, line.substr(at))) return true;
  return false;
}

// The string-table ids whose text the reported lines carry.
std::set<int> reportedIds() {
  std::set<int> ids;
  for (const std::string& line : fakeUi.errors)
    for (int id = 100; id <= 155; id++) {
      std::string format = loadText(id);
      if (!format.empty() && matchesFormat(format, line)) ids.insert(id);
    }
  return ids;
}

// Seconds and nanoseconds since 1970 of a local [Y, M, D, h, m, s, 100-ns] time.
struct timespec localTime(const minijson::Value& t) {
  struct tm tm = {};
  tm.tm_year = (int)t.items[0].number - 1900;
  tm.tm_mon = (int)t.items[1].number - 1;
  tm.tm_mday = (int)t.items[2].number;
  tm.tm_hour = (int)t.items[3].number;
  tm.tm_min = (int)t.items[4].number;
  tm.tm_sec = (int)t.items[5].number;
  // A value of -1 lets mktime decide whether daylight saving applies, so the seconds follow the
  // local zone. The seventh item counts 100-ns units, so 3 becomes 300 ns.
  tm.tm_isdst = -1;
  struct timespec ts;
  ts.tv_sec = mktime(&tm);
  ts.tv_nsec = (long)t.items[6].number * 100;
  return ts;
}

class VectorCase : public ::testing::TestWithParam<std::string> {};

TEST_P(VectorCase, ExtractsAsTheCaseSays) {
  const std::string dir = kArchives + "/" + GetParam();
  minijson::Value c = minijson::parse(readAll(dir + "/case.json"));
  // Cases that carry a password or a layout are skipped rather than failed.
  if (!c["password"].isNull()) GTEST_SKIP() << "encrypted data is not decoded by this build";
  if (!c["layout"].isNull()) GTEST_SKIP() << "layout " << c["layout"].text << " is not exercised here";

  // The reset comes before the run so that only this run's reports are compared.
  fakeUi.reset();
  Sandbox box;
  int code = box.runOn(dir + "/archive.kex");
  EXPECT_EQ(code, (int)c["expected_exit_code"].number);

  std::set<int> expectedIds;
  // Expected ids whose text is empty are dropped, just as reportedIds skips them, so both sets are
  // built the same way.
  for (auto& id : c["expected_message_ids"].items)
    if (*loadText((int)id.number)) expectedIds.insert((int)id.number);
  EXPECT_EQ(reportedIds(), expectedIds);

  for (auto& f : c["expected_files"].items) {
    std::string path = hostPath(f["path"].text);
    SCOPED_TRACE(path);
    ASSERT_TRUE(box.exists(path));
    std::string bytes = box.read(path);
    EXPECT_EQ(bytes.size(), (size_t)f["size"].number);
    char crc[9];
    // Eight lowercase hex digits with leading zeros, the form the crc32 text in case.json is
    // compared against.
    snprintf(crc, sizeof crc, "%08x", crc32Of(bytes));
    EXPECT_EQ(crc, f["crc32"].text);
  }
  for (auto& d : c["expected_dirs"].items) EXPECT_TRUE(fs::is_directory(box.path(hostPath(d.text)))) << d.text;
  for (auto& m : c["must_not_exist"].items) EXPECT_FALSE(box.exists(hostPath(m.text))) << m.text;

  for (auto& [name, value] : c["attributes"].fields) {
    // The attributes are hex text. Bit 0x10 must agree with the item being a directory. Bit 0x01
    // must agree with the mode having no write bit for anyone.
    uint32_t attributes = (uint32_t)std::stoul(value.text, nullptr, 16);
    struct stat st;
    ASSERT_EQ(stat(box.path(hostPath(name)).c_str(), &st), 0) << name;
    EXPECT_EQ(S_ISDIR(st.st_mode), (attributes & 0x10) != 0) << name;
    EXPECT_EQ((st.st_mode & 0222) == 0, (attributes & 0x01) != 0) << name;
  }

  for (auto& [name, times] : c["times_local"].fields) {
    struct stat st;
    ASSERT_EQ(stat(box.path(hostPath(name)).c_str(), &st), 0) << name;
    const struct {
      const char* key;
      struct timespec actual;
    } checks[] = {{"mtime", st.st_mtim}, {"atime", st.st_atim}};
    // Each of mtime and atime is checked only when the case gives it, and both seconds and
    // nanoseconds must match exactly.
    for (auto& check : checks) {
      if (times[check.key].isNull()) continue;
      struct timespec expected = localTime(times[check.key]);
      EXPECT_EQ(check.actual.tv_sec, expected.tv_sec) << name << " " << check.key;
      EXPECT_EQ(check.actual.tv_nsec, expected.tv_nsec) << name << " " << check.key;
    }
  }

  // The comment is read by a separate reader opened on the archive itself, independent of the
  // extraction run.
  ArchiveReader reader(nullptr);
  ASSERT_TRUE(reader.openArchive((dir + "/archive.kex").c_str(), nullptr));
  GrowArray<char> comment;
  comment.init();
  bool found = getComment(&reader, &comment, nullptr);
  if (c["expected_comment"].isNull()) {
    EXPECT_FALSE(found);
  } else {
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(comment.items, comment.count), c["expected_comment"].text);
  }
  comment.release();
  // Clears the error state left by the reader so it does not carry into the next test.
  errorState = ErrorState{};
}

// Test mode over the same archives: the same verdict, nothing written.
TEST_P(VectorCase, TestModeWritesNothing) {
  const std::string dir = kArchives + "/" + GetParam();
  minijson::Value c = minijson::parse(readAll(dir + "/case.json"));
  if (!c["password"].isNull()) GTEST_SKIP() << "encrypted data is not decoded by this build";
  fakeUi.reset();
  Sandbox box;
  // Test mode must give the same exit code as extraction and leave dest empty.
  EXPECT_EQ(box.runOn(dir + "/archive.kex", COMMAND_TEST), (int)c["expected_exit_code"].number);
  EXPECT_TRUE(box.contents().empty());
  errorState = ErrorState{};
}

// The case folder names become the test names.
INSTANTIATE_TEST_SUITE_P(SharedVectors, VectorCase, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
