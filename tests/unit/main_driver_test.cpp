// The driver's calls into the engine, on archives made by kexpack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/error_state.h"
#include "fake_ui.h"
#include "frontend/main_driver.h"
#include "kexpack_test_support.h"
#include "platform/text.h"

namespace {

class MainDriver : public ::testing::Test {
 protected:
  // fakeUi and errorState are not fixture members, so they outlive each test; resetting them first
  // keeps one test's reported errors or error code from showing up in the next. The scratch tree
  // then gets two files, one of them in a subfolder, so extraction has to create a folder too.
  void SetUp() override {
    fakeUi.reset();
    errorState = ErrorState();
    makeDirs(dir / "files/sub");
    writeFile(dir / "files/a.txt", "first file\n");
    writeFile(dir / "files/sub/b.txt", std::string(5000, 'b'));
  }

  // Packs the files folder with kexpack into setup.kex and returns that path. An empty script adds
  // no --script option, so the archive carries no comment. The path is returned even when packing
  // failed; the EXPECT on the exit status reports that failure.
  std::string makeArchive(const std::string& script) {
    std::vector<std::string> args = {"a", "-C", dir / "files"};
    if (!script.empty()) {
      writeFile(dir / "script.txt", script);
      args.push_back("--script=" + (dir / "script.txt"));
    }
    args.push_back(dir / "setup.kex");
    args.push_back(".");
    RunResult result = runKexpack(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return dir / "setup.kex";
  }

  ScratchDir dir;
};

// The returned length equals the script's size, and std::string(comment) stops at the first NUL,
// so the equality also shows that a NUL follows the last comment byte.
TEST_F(MainDriver, CommentComesBackNulTerminated) {
  std::string script = "Title=Demo\r\nText=Hello\r\nOverwrite=1\r\n";
  std::string archive = makeArchive(script);
  char* comment = nullptr;
  int length = -1;
  loadArchiveComment(archive.c_str(), &comment, &length);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(length, (int)script.size());
  EXPECT_EQ(std::string(comment), script);
  memFree(comment);
  EXPECT_TRUE(fakeUi.errors.empty());
}

TEST_F(MainDriver, NoCommentAndNoArchiveGiveNothing) {
  std::string archive = makeArchive("");
  // (char*)1 is a sentinel: the checks below only pass if loadArchiveComment actually writes
  // nullptr and 0 rather than leaving the outputs as they were.
  char* comment = (char*)1;
  int length = -1;
  loadArchiveComment(archive.c_str(), &comment, &length);
  EXPECT_EQ(comment, nullptr);
  EXPECT_EQ(length, 0);

  writeFile(dir / "plain.bin", "not an archive at all");
  comment = (char*)1;
  length = -1;
  loadArchiveComment((dir / "plain.bin").c_str(), &comment, &length);
  EXPECT_EQ(comment, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(fakeUi.errors.empty());  // the reader says why
}

TEST_F(MainDriver, ExtractAllFilesFillsTheCurrentFolder) {
  std::string archive = makeArchive("Title=x\r\n");
  makeDirs(dir / "out");
  // extractAllFiles writes into the current working directory, so the test switches into out/ and
  // switches back before checking anything.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir((dir / "out").c_str()), 0);
  extractAllFiles(archive.c_str());
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(errorState.code, 0);
  EXPECT_EQ(readFile(dir / "out/a.txt"), "first file\n");
  EXPECT_EQ(readFile(dir / "out/sub/b.txt"), std::string(5000, 'b'));
}

}  // namespace
