// Entry times as the archive keeps them: a local MS-DOS date/time in the header
// plus an extended-time record that restores the full 100-ns precision.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UnixTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

struct EntryTimes {
  UnixTime modification, creation, access;
};

// A time split the way the header stores it.
struct DosStamp {
  uint32_t dos = 0;         // local MS-DOS date/time (even seconds)
  bool oddSecond = false;   // the second the MS-DOS form drops
  uint32_t subSecond = 0;   // 100-ns units below the second
};

// Local time of t (UTC when utc is set); clamped to the MS-DOS range 1980..2107.
DosStamp toDosStamp(UnixTime t, bool utc = false);

// Appends the flag word and the modification, creation and access records.
// The modification record relies on the header's ModTime = toDosStamp(modification, utc).dos.
void appendExtendedTimes(std::vector<uint8_t>& out, const EntryTimes& times, bool utc = false);

// For reproducible archives: creation and access times become the modification
// time (they tell about this machine, not about the file), and no time is later
// than clamp (seconds since 1970 UTC).
void clampEntryTimes(EntryTimes& times, int64_t clamp);

// A moment for clampEntryTimes: "@SECONDS", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or the
// same with a blank for the 'T' (UTC, a trailing 'Z' allowed). Empty when malformed.
std::optional<int64_t> parseClampDate(const std::string& text);
