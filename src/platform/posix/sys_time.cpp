// Local time on the host: the time zone rules of the C library (TZ respected).
#include <time.h>

#include "platform/posix/host.h"

bool sysFileTimeToLocal(FileTime utc, FileTime* local) {
  struct timespec t = timespecFromFileTime(utc);
  struct tm fields;
  if (!localtime_r(&t.tv_sec, &fields)) return false;
  int64 shifted = (int64)utc + (int64)fields.tm_gmtoff * 10000000;
  if (shifted < 0) return false;
  *local = (FileTime)shifted;
  return true;
}

bool sysLocalToFileTime(FileTime local, FileTime* utc) {
  // Read the local time's fields through gmtime, then let mktime find the offset.
  struct timespec t = timespecFromFileTime(local);
  struct tm fields;
  if (!gmtime_r(&t.tv_sec, &fields)) return false;
  fields.tm_isdst = -1;
  t.tv_sec = mktime(&fields);
  FileTime result = fileTimeFromTimespec(t);
  if (result == 0) return false;
  *utc = result;
  return true;
}
