// Volume sets: next-volume names, entries split across volumes, missing and
// damaged volumes.
#include <gtest/gtest.h>

#include "extract/volume.h"
#include "extract_test_support.h"

namespace {

using namespace testarc;

// Checks volume-set handling. nextVolumeName is tested on a table of names in both numbering
// schemes. The other tests build stored multi-volume archives with VolumeSet, write them into a
// Sandbox and run the extractor on the first volume. Each extraction test resets fakeUi first,
// because it collects the reported messages and supplies the answers when a volume is asked for.
// The exit code of runOn, together with whether big.txt and after.txt exist and what they contain,
// shows whether a split entry was joined, dropped or reported.
TEST(Volumes, NextVolumeNames) {
  struct Case {
    const char* name;
    bool oldNumbering;
    const char* next;
  } cases[] = {
      {"setup.part1.exe", false, "setup.part2.kex"},
      {"name.part1.kex", false, "name.part2.kex"},
      {"name.part9.kex", false, "name.part10.kex"},
      {"name.part99.kex", false, "name.part100.kex"},
      {"dir.v2\\name.part09.kex", false, "dir.v2\\name.part10.kex"},
      {"data", true, "data.k00"},
      {"data.kex", true, "data.k00"},
      {"data.k00", true, "data.k01"},
      {"data.k09", true, "data.k10"},
      {"data.k99", true, "data.l00"},
      {"data.999", true, "data.A00"},
      {"setup.exe", true, "setup.k00"},
      {"setup.SFX", true, "setup.k00"},
      {"data.", true, "data.k00"},
  };
  for (const Case& c : cases) {
    char name[NAME_SIZE];
    strCopy(name, c.name);
    // nextVolumeName rewrites the name in place. The NAME_SIZE buffer leaves room for an extra
    // digit, as when part99 becomes part100.
    nextVolumeName(name, c.oldNumbering);
    EXPECT_STREQ(name, c.next) << c.name;
  }
}

// A stored file cut into pieces, one per volume, as a writer lays them out.
struct VolumeSet {
  // One archive image per piece, in order. Index 0 is written as part1.
  std::vector<std::string> volumes;
  // whole split at the given sizes; "after.txt" follows in the last volume.
  VolumeSet(const std::string& whole, std::vector<size_t> cuts) {
    // cuts are increasing end offsets into whole, and n cuts give n+1 pieces. For example, {10,
    // 30} on the 49-character kWhole gives [0,10), [10,30) and [30,49).
    size_t start = 0;
    for (size_t i = 0; i <= cuts.size(); i++) {
      size_t end = i < cuts.size() ? cuts[i] : whole.size();
      bool first = i == 0, last = i == cuts.size();
      std::string data = whole.substr(start, end - start);
      ArchiveBuilder b;
      b.start(0x0010);  // part numbering
      Entry e;
      e.name = "big.txt";
      e.data = data;
      e.unpackedSize = whole.size();
      // Every piece except the first gets 0x0001 and every piece except the last gets 0x0002, so a
      // middle piece carries both.
      e.flags = (first ? 0 : 0x0001) | (last ? 0 : 0x0002);
      // Only the last piece records the CRC of the whole file. Earlier pieces record the CRC of
      // their own bytes.
      e.dataCrc = last ? crc32Of(whole) : crc32Of(data);
      b.file(e);
      if (last) b.stored("after.txt", "after");
      // The end block is flagged 0x0001 in every volume except the last.
      b.end(last ? 0 : 0x0001);
      volumes.push_back(b.bytes);
      start = end;
    }
  }
  // Writes base.part1.kex, base.part2.kex and so on, and returns the first name, which is the one
  // the extractor is started on.
  std::string write(const std::string& folder, const std::string& base = "set") const {
    for (size_t i = 0; i < volumes.size(); i++)
      writeAll(folder + "/" + base + ".part" + std::to_string(i + 1) + ".kex", volumes[i]);
    return folder + "/" + base + ".part1.kex";
  }
};

const std::string kWhole = "the data of a file that runs across three volumes";

TEST(Volumes, SplitEntryIsExtractedAcrossVolumes) {
  Sandbox box;
  fakeUi.reset();
  std::string first = VolumeSet(kWhole, {10, 30}).write(box.root);
  EXPECT_EQ(box.runOn(first), 0);
  EXPECT_EQ(box.read("big.txt"), kWhole);
  EXPECT_EQ(box.read("after.txt"), "after");
  EXPECT_TRUE(fakeUi.errors.empty());
}

TEST(Volumes, MissingVolumeBreaksTheEntryEvenWhenThePiecesReadLookWhole) {
  Sandbox box;
  fakeUi.reset();
  std::string first = VolumeSet(kWhole, {10, 30}).write(box.root);
  fs::remove(box.root + "/set.part2.kex");
  // With part2 gone, the pieces from volumes 1 and 3 give 30 of the 49 bytes, and the expected
  // exit code is 3.
  EXPECT_EQ(box.runOn(first), 3);
  EXPECT_FALSE(box.exists("big.txt")) << "a file cut short is not kept";
  EXPECT_TRUE(wasReported(messageText(MSG_VOLUME_MISSING)));
  EXPECT_TRUE(wasReported(messageText(MSG_CRC, "big.txt")));
}

TEST(Volumes, AMovedVolumeIsAskedFor) {
  Sandbox box;
  fakeUi.reset();
  std::string first = VolumeSet(kWhole, {20}).write(box.root);
  fs::create_directories(box.root + "/elsewhere");
  fs::rename(box.root + "/set.part2.kex", box.root + "/elsewhere/set.part2.kex");
  // This queued path is the answer fakeUi gives when the extractor asks for the volume it did not
  // find next to the first.
  fakeUi.nextVolumes.push_back(box.root + "/elsewhere/set.part2.kex");
  EXPECT_EQ(box.runOn(first), 0);
  EXPECT_EQ(box.read("big.txt"), kWhole);
}

TEST(Volumes, OldNumberingNameIsTakenWithoutAsking) {
  Sandbox box;
  fakeUi.reset();
  VolumeSet set(kWhole, {20});
  // With old numbering, the continuation of set.kex is found as set.k00. No answer is queued, so
  // the run must succeed without asking.
  writeAll(box.root + "/set.kex", set.volumes[0]);
  writeAll(box.root + "/set.k00", set.volumes[1]);
  EXPECT_EQ(box.runOn(box.root + "/set.kex"), 0);
  EXPECT_EQ(box.read("big.txt"), kWhole);
}

TEST(Volumes, DamagedPieceIsReportedAndExtractionGoesOn) {
  Sandbox box;
  fakeUi.reset();
  VolumeSet set(kWhole, {10, 30});
  // The first piece's recorded packed CRC no longer matches its bytes.
  Entry e;
  e.name = "big.txt";
  e.data = kWhole.substr(0, 10);
  e.unpackedSize = kWhole.size();
  e.flags = 0x0002;
  // Only this first piece's recorded CRC is wrong. The expected outcome is a packed-CRC report
  // while exit code 0 and the full file still result.
  e.dataCrc = 0x1234567;
  set.volumes[0] = ArchiveBuilder().start(0x0010).file(e).end(0x0001).bytes;
  std::string first = set.write(box.root);
  EXPECT_EQ(box.runOn(first), 0);
  EXPECT_TRUE(wasReported(messageText(MSG_PACKED_CRC, "big.txt")));
  EXPECT_EQ(box.read("big.txt"), kWhole);
  EXPECT_EQ(box.read("after.txt"), "after");
}

TEST(Volumes, AContinuationOfAnotherEntryIsNotItsData) {
  Sandbox box;
  fakeUi.reset();
  VolumeSet set(kWhole, {20});
  Entry other;
  other.name = "other.txt";
  other.data = kWhole.substr(20);
  other.unpackedSize = kWhole.size();
  // Flag 0x0001 makes this a continuation, but of other.txt rather than big.txt. Neither file may
  // be written.
  other.flags = 0x0001;
  other.dataCrc = crc32Of(kWhole);
  set.volumes[1] = ArchiveBuilder().start(0x0010).file(other).end().bytes;
  EXPECT_EQ(box.runOn(set.write(box.root)), 3);
  EXPECT_FALSE(box.exists("big.txt"));
  EXPECT_FALSE(box.exists("other.txt"));
}

TEST(VolumesDeathTest, ANextVolumeThatIsNoArchiveIsFatal) {
  Sandbox box;
  std::string first = VolumeSet(kWhole, {10, 30}).write(box.root);
  writeAll(box.root + "/set.part2.kex", "not an archive at all");
  // EXPECT_EXIT runs runOn in a child process and checks only the exit code 2. Any output is
  // accepted.
  EXPECT_EXIT(box.runOn(first), ::testing::ExitedWithCode(2), "");
}

}  // namespace
