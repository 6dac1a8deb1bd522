// The error state's precedence, the fatal path and the pacing of the data path.
#include "core/error_state.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "fake_ui.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/system.h"
#include "platform_test_support.h"

namespace {

// Starts from a fresh global errorState and feeds the codes to setErrorCode in the given order. It
// resets the state again before returning, so no code leaks into the next check.
int codeAfter(std::initializer_list<int> codes) {
  errorState = ErrorState{};
  for (int code : codes) setErrorCode(code);
  int result = errorState.code;
  errorState = ErrorState{};
  return result;
}

// The pairs pin an order that is not plain numeric. A 3 is kept over a later 1 or 2, but 9
// replaces 3. A 1 stands against a later 255, yet 255 gives way to a later 5, and 6 replaces 8.
TEST(ErrorState, Precedence) {
  EXPECT_EQ(codeAfter({3, 1}), 3);
  EXPECT_EQ(codeAfter({9, 3}), 3);
  EXPECT_EQ(codeAfter({3, 9}), 9);
  EXPECT_EQ(codeAfter({1, 2}), 2);
  EXPECT_EQ(codeAfter({2, 1}), 2);
  EXPECT_EQ(codeAfter({3, 2}), 3);
  EXPECT_EQ(codeAfter({255}), 255);
  EXPECT_EQ(codeAfter({1, 255}), 1);
  EXPECT_EQ(codeAfter({255, 1}), 255);
  EXPECT_EQ(codeAfter({255, 2}), 255);
  EXPECT_EQ(codeAfter({255, 5}), 5);
  EXPECT_EQ(codeAfter({8, 6}), 6);
  errorState = ErrorState{};
}

TEST(ErrorState, MessagesWithoutTextAddNothing) {
  fakeUi.reset();
  reportOpenError("arc", "a.txt");
  reportCreateError("arc", "b.txt");
  ASSERT_EQ(fakeUi.errors.size(), 2u);
  EXPECT_EQ(fakeUi.errors[0], "无法打开 a.txt");
  EXPECT_EQ(fakeUi.errors[1], "无法创建 b.txt");
  EXPECT_STREQ(loadText(MSG_NOTHING_EXTRACTED), "");
}

TEST(ErrorState, WriteRetryShowsTheFormattedText) {
  // The question keeps the system error code the caller may still read.
  setLastError(112);
  fakeUi.reset();
  fakeUi.retryWrite = true;
  // Because retryWrite is set, the fake answers the question with a retry, so the call returns
  // true. The recorded text is the formatted message with the file name filled in.
  EXPECT_TRUE(askRetryFailedWrite("f.bin"));
  EXPECT_EQ(fakeUi.retryText, "文件 f.bin 写入错误。磁盘可能已满");
  EXPECT_EQ(getLastError(), 112u);
  fakeUi.reset();
}

using ::testing::ExitedWithCode;

// Both files are made inside the child process, and the error code 3 set there does not change the
// exit code given to stopWithCode. Afterwards the parent checks that the file opened for reading
// survives and the file being created does not.
TEST(ErrorStateDeathTest, StopExitsWithTheGivenCodeAndRemovesUnfinishedFiles) {
  ScratchDir dir;
  std::ofstream(dir.host("kept")) << "kept";
  EXPECT_EXIT(
      {
        File* created = new File;
        File* opened = new File;
        created->create(dir.name("partial").c_str(), nullptr);
        created->write("part", 4);
        opened->open(dir.name("kept").c_str(), nullptr);
        setErrorCode(3);
        stopWithCode(255);
      },
      ExitedWithCode(255), "");
  EXPECT_NE(access(dir.host("kept").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir.host("partial").c_str(), F_OK), -1);
}

// The target is opened for reading, so its write fails. That stops the child with code 5 and the
// write-error text on stderr, and it also removes the partial file created just before.
TEST(ErrorStateDeathTest, FatalWriteErrorExitsWith5) {
  ScratchDir dir;
  std::ofstream(dir.host("readonly")) << "x";
  EXPECT_EXIT(
      {
        File* created = new File;
        created->create(dir.name("partial").c_str(), nullptr);
        created->write("part", 4);
        File* target = new File;
        target->open(dir.name("readonly").c_str(), nullptr);  // not open for writing
        target->write("x", 1);
      },
      ExitedWithCode(5), "文件 .*readonly 写入错误");
  EXPECT_EQ(access(dir.host("partial").c_str(), F_OK), -1);
}

// Reading from the write end of a pipe fails, which exits with 2. Asking for half the address
// space cannot be satisfied, which exits with 8, the same code as stopOutOfMemory.
TEST(ErrorStateDeathTest, ReadAndMemoryErrorsAreFatal) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) exit(99);
        File file;
        file.handle = ends[1];
        char buffer[4];
        file.read(buffer, 4);
      },
      ExitedWithCode(2), "读取错误");
  EXPECT_EXIT(stopOutOfMemory(), ExitedWithCode(8), "没有足够的内存");
  EXPECT_EXIT(memAllocOrStop((size_t)-1 / 2), ExitedWithCode(8), "");
}

TEST(ErrorStateDeathTest, CheckUserBreakWaitsThenPumpsThenStops) {
  // A fresh process, so that this is the first call of checkUserBreak.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected stderr shows the sequence. The first call only returns. After 150 ms with no stop
  // requested, one call pumps messages exactly once. The next call, with stopState 1, exits with
  // 255, so exit(0) is never reached.
  EXPECT_EXIT(
      {
        fakeUi.stopState = 1;
        checkUserBreak();  // first call: records the time and returns
        fprintf(stderr, "first returned; ");
        usleep(150000);
        fakeUi.stopState = 0;
        checkUserBreak();
        fprintf(stderr, "pumps %d; ", fakeUi.pumpCount);
        fakeUi.stopState = 1;
        checkUserBreak();
        exit(0);
      },
      ExitedWithCode(255), "first returned; pumps 1; ");
}

}  // namespace
