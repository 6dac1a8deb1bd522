#include "frontend/localisation.h"

#include "extract/error_state.h"
#include "platform/system.h"
#include "platform/text.h"

MessageCatalog messageCatalog;

void translate(const MessageCatalog* catalog, const char* defaultText, char* out, size_t outSize,
               const char* context, char kind) {
  if (out != defaultText) strCopyBounded(out, defaultText, outSize);
}

const char* loadText(int id) {
  enum { BUFFERS = 8, SIZE = 256 };
  static char buffers[BUFFERS][SIZE];
  static int next;
  char* text = buffers[next];
  next = (next + 1) % BUFFERS;
  if (!loadResourceString(id, text, SIZE)) text[0] = 0;
  translate(&messageCatalog, text, text, SIZE, 0, KIND_STRING);
  return text;
}
