#include "entry_times.h"

#include <stdio.h>
#include <time.h>

#include <cctype>
#include <stdexcept>

DosStamp toDosStamp(UnixTime t, bool utc) {
  time_t seconds = (time_t)t.seconds;
  struct tm local{};
  bool split = utc ? gmtime_r(&seconds, &local) != nullptr : localtime_r(&seconds, &local) != nullptr;
  // A failed conversion or a year before 1980 yields year field 0, month 1, day 1, midnight, with
  // no odd second and no fraction.
  if (!split || local.tm_year + 1900 < 1980) {
    // Before 1980 the MS-DOS form has nothing: keep its first moment.
    return {(1u << 21) | (1u << 16), false, 0};
  }
  if (local.tm_year + 1900 > 2107) {
    return {(127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u, false, 0};
  }
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second keeps the last one
  DosStamp stamp;
  // Year minus 1980 goes in bits 25..31, month at bit 21, day at 16, hour at 11, minute at 5, and
  // halved seconds in bits 0..4: 14:30:17 gives 14, 30 and 8, with oddSecond set.
  stamp.dos = ((uint32_t)(local.tm_year + 1900 - 1980) << 25) | ((uint32_t)(local.tm_mon + 1) << 21) |
              ((uint32_t)local.tm_mday << 16) | ((uint32_t)local.tm_hour << 11) | ((uint32_t)local.tm_min << 5) |
              (uint32_t)(second >> 1);
  stamp.oddSecond = (second & 1) != 0;
  stamp.subSecond = t.nanoseconds / 100;
  return stamp;
}

static void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

// One time record: [MS-DOS time] then the sub-second bytes, most significant last.
// Low zero bytes are left out; the reader puts the bytes it gets at the top.
static unsigned appendTime(std::vector<uint8_t>& record, UnixTime t, bool withDosTime, bool utc) {
  DosStamp stamp = toDosStamp(t, utc);
  if (withDosTime) appendU32(record, stamp.dos);
  uint32_t fraction = stamp.subSecond;
  unsigned count = 3;
  // Drops low zero bytes: 0x120000 leaves the one byte 0x12 with count 1, and a zero fraction
  // writes nothing.
  while (count > 0 && (fraction & 0xFF) == 0) {
    fraction >>= 8;
    count--;
  }
  for (unsigned i = 0; i < count; i++) record.push_back((uint8_t)(fraction >> (8 * i)));
  // The nibble is 0x8 for a record present, 0x4 for the odd second, and the byte count in the low
  // two bits.
  return 0x8 | (stamp.oddSecond ? 0x4 : 0) | count;
}

void appendExtendedTimes(std::vector<uint8_t>& out, const EntryTimes& times, bool utc) {
  std::vector<uint8_t> records;
  // Modification skips the MS-DOS time the header already holds; its nibble goes in bits 12..15,
  // creation in 8..11 and access in 4..7.
  unsigned flags = appendTime(records, times.modification, false, utc) << 12;
  flags |= appendTime(records, times.creation, true, utc) << 8;
  flags |= appendTime(records, times.access, true, utc) << 4;
  out.push_back((uint8_t)flags);
  out.push_back((uint8_t)(flags >> 8));
  out.insert(out.end(), records.begin(), records.end());
}

void clampEntryTimes(EntryTimes& times, int64_t clamp) {
  if (times.modification.seconds >= clamp) times.modification = {clamp, 0};
  times.creation = times.access = times.modification;
}

std::optional<int64_t> parseClampDate(const std::string& text) {
  if (text.size() > 1 && text[0] == '@') {
    size_t used = 0;
    int64_t seconds = 0;
    try {
      seconds = std::stoll(text.substr(1), &used);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // Refuses trailing text and a sign or blank after '@', all of which stoll would accept.
    if (used + 1 != text.size() || !isdigit((unsigned char)text[1])) return std::nullopt;
    return seconds;
  }
  struct tm parts{};
  char rest[2] = {0, 0};
  int fields = sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%1s", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                      &parts.tm_hour, &parts.tm_min, &parts.tm_sec, rest);
  bool dateOnly = fields == 3 && text.size() == 10;
  bool full = fields == 6 || (fields == 7 && rest[0] == 'Z' && text.back() == 'Z');
  if (!dateOnly && !full) return std::nullopt;
  // Days are bounded only by 31 and seconds allow 60; timegm carries any excess into the next
  // month or minute.
  if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return (int64_t)timegm(&parts);
}
