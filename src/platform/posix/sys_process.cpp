// Process-level calls on the host.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "platform/system.h"
#include "platform/text.h"

// Shared by every caller in the process. It starts at 0 because it has static storage, and
// getLastError returns whatever setLastError stored last.
static uint32 lastError;

// _exit runs no atexit handlers and flushes no stdio buffers, so buffered output is flushed first
// or it would be lost.
void exitProcess(int code) {
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

uint32 tickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds from the monotonic clock, cut to 32 bits so the count wraps after about 49.7
  // days. For example, tv_sec 5 and tv_nsec 250000000 give 5250.
  return (uint32)((uint64)now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

uint32 getLastError() { return lastError; }
void setLastError(uint32 code) { lastError = code; }

void expandEnvironment(const char* src, char* dst, size_t size) {
  if (size == 0) return;
  size_t used = 0;
  auto put = [&](const char* text, size_t length) {
    for (size_t i = 0; i < length && used + 1 < size; i++) dst[used++] = text[i];
  };
  while (*src) {
    const char* end = *src == '%' ? strFindChar(src + 1, '%') : 0;
    if (end && end > src + 1) {
      char name[NAME_SIZE];
      // The copy size end - src counts the opening '%' and the name, which leaves the name plus
      // its terminator. For "%PATH%" the size is 5, which copies "PATH". Longer names are cut to
      // NAME_SIZE - 1 bytes before the lookup.
      strCopyBounded(name, src + 1, (size_t)(end - src) < sizeof name ? end - src : sizeof name);
      const char* value = getenv(name);
      if (value) {
        put(value, strLength(value));
        src = end + 1;
        continue;
      }
      // An unknown name stays as written; its closing '%' may open the next one.
      put(src, end - src);
      src = end;
      continue;
    }
    put(src, 1);
    src++;
  }
  dst[used] = 0;
}

bool setEnvironment(const char* name, const char* value) {
  // A null value removes the variable. Overwrite flag 1 replaces an existing value.
  return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

struct ResourceString {
  int id;
  const char* text;
};
static const ResourceString resourceStrings[] = {
#define STR(id, text) {id, text},
#include "resources/strings.inc"
#undef STR
};

bool loadResourceString(int id, char* buffer, int size) {
  if (size <= 0) return false;
  buffer[0] = 0;
  // Linear search in table order: the first entry with a matching id wins, and its text is cut to
  // size - 1 bytes.
  for (const ResourceString& entry : resourceStrings)
    if (entry.id == id) {
      strCopyBounded(buffer, entry.text, size);
      return true;
    }
  return false;
}

bool getCurrentDirectory(char* buffer, size_t size) {
  if (!getcwd(buffer, size)) return false;
  // getcwd gives '/' separators, which are turned into '\\' here. setCurrentDirectory turns them
  // back.
  for (char* p = buffer; *p; p++)
    if (*p == '/') *p = '\\';
  return true;
}

bool setCurrentDirectory(const char* path) {
  char host[NAME_SIZE];
  // Paths longer than NAME_SIZE - 1 bytes are cut before chdir.
  strCopyBounded(host, path, sizeof host);
  for (char* p = host; *p; p++)
    if (*p == '\\') *p = '/';
  return chdir(host) == 0;
}
