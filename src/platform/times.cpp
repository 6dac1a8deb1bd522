// Time values: calendar arithmetic, MS-DOS date/time and FILETIME conversions.
#include "platform/fs.h"
#include "platform/sys.h"

static const uint32 TICKS_PER_SECOND = 10000000;
static const uint32 SECONDS_PER_DAY = 86400;
static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int dayOfYear(int year, int month, int day) {
  int days = day - 1;
  for (int m = 1; m < month && m <= 12; m++) days += monthDays[m - 1];
  if (month > 2 && isLeapYear(year)) days++;
  return days;
}

static int daysInMonth(int year, int month) {
  return month == 2 && isLeapYear(year) ? 29 : monthDays[month - 1];
}

// Days from 1601-01-01 to 1 January of year.
static uint32 daysBeforeYear(int year) {
  uint32 y = year - 1601;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

// Divides *value in place and returns the remainder, a bit at a time: the module then
// needs none of the compiler's 64-bit division routines.
static uint32 divideInPlace(uint64* value, uint32 divisor) {
  uint64 quotient = 0, remainder = 0;
  for (int bit = 63; bit >= 0; bit--) {
    remainder = remainder << 1 | (*value >> bit & 1);
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  *value = quotient;
  return (uint32)remainder;
}

// The calendar fields of a FILETIME, as FileTimeToSystemTime gives them.
static bool splitFileTime(FileTime time, TimeRecord* record) {
  if (time >= 0x8000000000000000ull) return false;
  record->subSecond = (int)divideInPlace(&time, TICKS_PER_SECOND);
  uint32 seconds = divideInPlace(&time, SECONDS_PER_DAY);
  uint32 days = (uint32)time;  // below 2^63 ticks there are fewer than 2^24 days
  record->weekday = (int)((days + 1) % 7);  // 1601-01-01 was a Monday
  // 400 years are exactly 146097 days; inside them step year by year.
  int year = 1601 + (int)(days / 146097) * 400;
  days %= 146097;
  for (;;) {
    uint32 length = isLeapYear(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    year++;
  }
  int month = 1;
  while (days >= (uint32)daysInMonth(year, month)) days -= daysInMonth(year, month++);
  record->year = year;
  record->month = month;
  record->day = (int)days + 1;
  record->hour = (int)(seconds / 3600);
  record->minute = (int)(seconds / 60 % 60);
  record->second = (int)(seconds % 60);
  record->dayOfYear = dayOfYear(year, month, record->day);
  return true;
}

// SystemTimeToFileTime with milliseconds 0: false for fields out of range.
static bool joinFileTime(const TimeRecord* r, FileTime* time) {
  if (r->year < 1601 || r->year > 30827 || r->month < 1 || r->month > 12 || r->day < 1 ||
      r->day > daysInMonth(r->year, r->month) || r->hour < 0 || r->hour > 23 || r->minute < 0 ||
      r->minute > 59 || r->second < 0 || r->second > 59)
    return false;
  uint32 days = daysBeforeYear(r->year) + dayOfYear(r->year, r->month, r->day);
  uint32 seconds = r->hour * 3600 + r->minute * 60 + r->second;
  *time = ((uint64)days * SECONDS_PER_DAY + seconds) * TICKS_PER_SECOND;
  return true;
}

void timeFromFileTime(TimeRecord* record, FileTime utc) {
  FileTime local;
  if (!sysFileTimeToLocal(utc, &local) || !splitFileTime(local, record)) fillBytes(record, 0, sizeof *record);
}

FileTime timeToFileTime(const TimeRecord* record) {
  FileTime local, utc;
  // The sub-second count is a plain 64-bit addition: a stored count of a second or
  // more (up to 24 bits) carries into the seconds.
  if (!joinFileTime(record, &local) || record->subSecond < 0) return 0;
  if (!sysLocalToFileTime(local + (uint32)record->subSecond, &utc)) return 0;
  return utc;
}

uint64 timeToFileTime64(const TimeRecord* record) { return record->year == 0 ? 0 : timeToFileTime(record); }

bool timeIsNewer(const TimeRecord* a, const TimeRecord* b) { return timeToFileTime64(a) > timeToFileTime64(b); }


uint32 packDosTime(const TimeRecord* r) {
  return ((uint32)(r->year - 1980) << 25) | ((uint32)r->month << 21) | ((uint32)r->day << 16) |
         ((uint32)r->hour << 11) | ((uint32)r->minute << 5) | ((uint32)r->second >> 1);
}

void unpackDosTime(TimeRecord* r, uint32 dos) {
  r->second = (dos & 0x1F) * 2;
  r->minute = (dos >> 5) & 0x3F;
  r->hour = (dos >> 11) & 0x1F;
  r->day = (dos >> 16) & 0x1F;
  r->month = (dos >> 21) & 0x0F;
  r->year = (int)(dos >> 25) + 1980;
  r->subSecond = 0;
}

const FileTime* fileTimeOrNull(const TimeRecord* record, FileTime* storage) {
  if (!record || record->year == 0) return 0;
  *storage = timeToFileTime(record);
  return *storage ? storage : 0;
}
