// Time values: MS-DOS date/time, calendar arithmetic and FILETIME with local time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/fs.h"

namespace {

// Sets TZ for one test and restores it afterwards.
class TimeZone {
 public:
  // Saves any TZ value, sets the new zone and calls tzset so the C library's local-time
  // conversions use it.
  explicit TimeZone(const char* zone) {
    const char* old = getenv("TZ");
    hadOld = old != nullptr;
    if (old) saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    // Restores the saved value, or removes TZ if there was none, and calls tzset again so later
    // tests see the host zone.
    if (hadOld)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld;
  std::string saved;
};

// FileTime counts 100-ns units from 1601-01-01 UTC; 11644473600 is the seconds from then to the
// Unix epoch, so Unix second 0 maps to 116444736000000000.
FileTime fileTimeOfUnix(int64 seconds, uint32 subSecond) {
  return (FileTime)(seconds + 11644473600LL) * 10000000 + subSecond;
}

TEST(PlatformTimes, DosTime) {
  TimeRecord zero = {};
  // A zero DOS value unpacks to 1980 with month and day 0, and packs back to 0.
  unpackDosTime(&zero, 0);
  EXPECT_EQ(zero.year, 1980);
  EXPECT_EQ(zero.month, 0);
  EXPECT_EQ(zero.day, 0);
  EXPECT_EQ(packDosTime(&zero), 0u);

  TimeRecord late = {2007, 12, 31, 23, 59, 59, 0, 0, 0};
  // Seconds are stored in two-second units, so 59 packs as 29 and unpacks as 58; the year field
  // holds 2007 - 1980 = 27.
  uint32 dos = packDosTime(&late);
  EXPECT_EQ(dos & 0x1F, 29u);
  EXPECT_EQ(dos, (27u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  TimeRecord back = {};
  back.weekday = 5;
  unpackDosTime(&back, dos);
  EXPECT_EQ(back.second, 58);
  EXPECT_EQ(back.year, 2007);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 31);
  EXPECT_EQ(back.weekday, 5);  // left as it was
}

TEST(PlatformTimes, Calendar) {
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_TRUE(isLeapYear(2024));
  EXPECT_FALSE(isLeapYear(2023));
  // dayOfYear counts from 0: March 1 is 31 + 28 = 59 in 2023 and 60 in the leap year 2024.
  EXPECT_EQ(dayOfYear(2023, 3, 1), 59);
  EXPECT_EQ(dayOfYear(2024, 3, 1), 60);
  EXPECT_EQ(dayOfYear(2024, 1, 1), 0);
  EXPECT_EQ(dayOfYear(2024, 12, 31), 365);
}

// The calendar fields a split must give.
struct Calendar {
  int year, month, day, hour, minute, second, subSecond, weekday;
};

void expectCalendar(const TimeRecord& r, const Calendar& want) {
  EXPECT_EQ(r.year, want.year);
  EXPECT_EQ(r.month, want.month);
  EXPECT_EQ(r.day, want.day);
  EXPECT_EQ(r.hour, want.hour);
  EXPECT_EQ(r.minute, want.minute);
  EXPECT_EQ(r.second, want.second);
  EXPECT_EQ(r.subSecond, want.subSecond);
  EXPECT_EQ(r.weekday, want.weekday);
}

TEST(PlatformTimes, FileTimeInAFixedZone) {
  // In POSIX form CST-8 is eight hours ahead of UTC, so 03:04:05 UTC becomes 11:04:05, and January
  // 2 has dayOfYear 1.
  TimeZone zone("CST-8");
  // 2020-01-02 03:04:05.1234567 UTC is 11:04:05 local, a Thursday.
  FileTime utc = fileTimeOfUnix(1577934245, 1234567);
  TimeRecord local;
  timeFromFileTime(&local, utc);
  expectCalendar(local, {2020, 1, 2, 11, 4, 5, 1234567, 4});
  EXPECT_EQ(local.dayOfYear, 1);
  EXPECT_EQ(timeToFileTime(&local), utc);
  EXPECT_EQ(timeToFileTime64(&local), utc);
}

TEST(PlatformTimes, SubSecondCountCarriesIntoSeconds) {
  // An extended time may store up to 24 bits of 100-ns units: 0xCDAB00 is 1.3478656 s.
  TimeZone zone("UTC0");
  TimeRecord r = {2020, 1, 2, 3, 4, 5, 0xCDAB00, 0, 0};
  // The 0xCDAB00 units are added to the whole seconds as they are, not held below one second.
  EXPECT_EQ(timeToFileTime(&r), fileTimeOfUnix(1577934245, 0xCDAB00));
}

TEST(PlatformTimes, FileTimeFollowsSummerTime) {
  // Summer time runs from the last Sunday of March to the last Sunday of October, so July 1 is
  // UTC+2 and January 1 UTC+1, and both convert back exactly.
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  TimeRecord summer, winter;
  timeFromFileTime(&summer, fileTimeOfUnix(1593561600, 0));  // 2020-07-01 00:00 UTC
  timeFromFileTime(&winter, fileTimeOfUnix(1577836800, 0));  // 2020-01-01 00:00 UTC
  EXPECT_EQ(summer.hour, 2);
  EXPECT_EQ(winter.hour, 1);
  EXPECT_EQ(timeToFileTime(&summer), fileTimeOfUnix(1593561600, 0));
  EXPECT_EQ(timeToFileTime(&winter), fileTimeOfUnix(1577836800, 0));
}

TEST(PlatformTimes, LeapDayAndCenturies) {
  TimeZone zone("UTC0");
  // Weekdays count from Sunday as 0, Monday 1, Tuesday 2; the last case is FileTime 0.
  struct Case {
    int64 unixSeconds;
    int year, month, day, weekday, yearDay;
  } cases[] = {
      {951782400, 2000, 2, 29, 2, 59},   // Tuesday
      {-2208988800LL, 1900, 1, 1, 1, 0}, // Monday
      {4107542400LL, 2100, 3, 1, 1, 59}, // 2100 is not a leap year
      {-11644473600LL, 1601, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    TimeRecord r;
    FileTime ft = fileTimeOfUnix(c.unixSeconds, 0);
    timeFromFileTime(&r, ft);
    EXPECT_EQ(r.year, c.year);
    EXPECT_EQ(r.month, c.month);
    EXPECT_EQ(r.day, c.day);
    EXPECT_EQ(r.weekday, c.weekday) << c.year;
    EXPECT_EQ(r.dayOfYear, c.yearDay);
    EXPECT_EQ(timeToFileTime(&r), ft);
  }
}

TEST(PlatformTimes, LastRepresentableFileTime) {
  // The largest FILETIME the system converts: every field of the split must carry.
  TimeZone zone("UTC0");
  TimeRecord r;
  // 0x7FFFFFFFFFFFFFFF is 922337203685 seconds and 4775807 units, which shows as the subSecond;
  // with the top bit set the value is refused and year is 0.
  timeFromFileTime(&r, 0x7FFFFFFFFFFFFFFFull);
  expectCalendar(r, {30828, 9, 14, 2, 48, 5, 4775807, 4});
  timeFromFileTime(&r, 0x8000000000000000ull);
  EXPECT_EQ(r.year, 0);
}

TEST(PlatformTimes, Comparisons) {
  TimeZone zone("UTC0");
  TimeRecord a = {2020, 5, 6, 7, 8, 9, 10, 0, 0};
  TimeRecord b = a;
  // timeIsNewer is strict: equal times are not newer, and one unit of subSecond is enough to be.
  EXPECT_FALSE(timeIsNewer(&a, &b));
  b.subSecond = 11;
  EXPECT_TRUE(timeIsNewer(&b, &a));
  TimeRecord unset = {};
  // An all-zero record converts to 0, so any set time is newer than it.
  EXPECT_EQ(timeToFileTime64(&unset), 0u);
  EXPECT_TRUE(timeIsNewer(&a, &unset));
  TimeRecord invalid = {2020, 2, 30, 0, 0, 0, 0, 0, 0};
  // February 30 is rejected and converts to 0.
  EXPECT_EQ(timeToFileTime(&invalid), 0u);
}

}  // namespace
