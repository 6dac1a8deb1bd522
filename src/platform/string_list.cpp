// Growable arrays and the packed list of ANSI strings with optional wide forms.
#include "platform/failure.h"
#include "platform/text.h"

void* memAllocOrStop(size_t n) {
  void* p = memAlloc(n);
  // Failure goes to stopOutOfMemory instead of handing null to the caller.
  if (!p) stopOutOfMemory();
  return p;
}

void growArrayStorage(void** items, size_t* capacity, size_t need, size_t elementSize) {
  // Starting from capacity 0 this gives 32, then 72, then 122. A larger need is taken as it is.
  size_t grown = *capacity + *capacity / 4 + 32;
  if (grown < need) grown = need;
  // Checked before the multiplication so grown * elementSize cannot wrap.
  if (grown > (size_t)-1 / elementSize) stopOutOfMemory();
  void* p = memRealloc(*items, grown * elementSize);
  if (!p) stopOutOfMemory();
  *items = p;
  *capacity = grown;
}

void StringList::init() {
  ansi.init();
  wide.init();
  wideOffsets.init();
  entryCount = 0;
  rewind();
}

uint32 StringList::add(const char* strA, const WideChar* strW) {
  // The entry's byte offset in ansi. Offsets only increase, so wideOffsets stays sorted, which
  // getNext relies on.
  uint32 offset = (uint32)ansi.count;
  ansi.append(strA, strLength(strA) + 1);
  // A null or empty wide string stores no wide form, and getNext then yields null for that entry.
  if (strW && *strW) {
    wideOffsets.push(offset);
    wide.append(strW, wideLength(strW) + 1);
  }
  entryCount++;
  return offset;
}

bool StringList::getNext(const char** outA, const WideChar** outW) {
  if (readAnsi >= ansi.count) {
    *outA = 0;
    if (outW) *outW = 0;
    return false;
  }
  const char* entry = ansi.items + readAnsi;
  const WideChar* entryW = 0;
  // An entry has a wide form only when the next unread offset equals its own offset. readIndex and
  // readWide advance together with readAnsi.
  if (readIndex < wideOffsets.count && wideOffsets.items[readIndex] == readAnsi) {
    entryW = wide.items + readWide;
    readIndex++;
    readWide += wideLength(entryW) + 1;
  }
  readAnsi += strLength(entry) + 1;
  *outA = entry;
  if (outW) *outW = entryW;
  return true;
}

bool StringList::getNextCopy(char* bufA, WideChar* bufW, size_t size) {
  const char* entry;
  const WideChar* entryW;
  if (!getNext(&entry, &entryW)) return false;
  // Cut entries stay terminated.
  strCopyBounded(bufA, entry, size);
  if (bufW && size > 0) {
    // wideOrEmpty makes a missing wide form an empty string. The terminator is set by hand because
    // wideCopyN leaves a cut copy unterminated.
    wideCopyN(bufW, wideOrEmpty(entryW), size);
    bufW[size - 1] = 0;
  }
  return true;
}

void StringList::clear() {
  // Frees the storage, whereas init only zeroes the fields and is meant for a fresh list.
  ansi.release();
  wide.release();
  wideOffsets.release();
  entryCount = 0;
  rewind();
}
