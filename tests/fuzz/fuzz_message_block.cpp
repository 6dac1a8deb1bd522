// Loads a message block from an arbitrary file and looks texts up in it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "crypt/crc32.h"
#include "frontend/localisation.h"
#include "platform/text.h"

// Builds a lookup key the way insertKeys needs it: CRC-32 over the kind byte, then the context
// when there is one, then the text, with the final inversion, printed as eight lowercase hex
// digits; key has nine bytes so snprintf has room for its NUL.
static std::string keyOf(char kind, const char* context, const char* text) {
  uint32_t crc = crc32Update(0xFFFFFFFF, &kind, 1);
  if (context) crc = crc32Update(crc, context, strlen(context));
  crc = ~crc32Update(crc, text, strlen(text));
  char key[9];
  snprintf(key, sizeof key, "%08x", crc);
  return key;
}

// Lets the fuzzer write valid keys: "#S#", "#D#", "#E#" and "#L#" stand for the keys of the
// texts looked up below.
static void insertKeys(std::string& bytes) {
  const struct {
    const char* tag;
    std::string key;
  } keys[] = {
      {"#S#", keyOf(KIND_STRING, nullptr, "fuzz")},
      {"#D#", keyOf(KIND_DIALOG, "STARTDLG", "fuzz")},
      {"#E#", keyOf(KIND_DIALOG, "STARTDLG", "")},
      {"#L#", keyOf(KIND_DIALOG, "LTR", "LTR")},
  };
  // Each tag is replaced at every place it occurs, searching again from the front each time; the
  // loop ends because a key is only lowercase hex digits and can never form an uppercase tag.
  for (const auto& k : keys)
    for (size_t at; (at = bytes.find(k.tag)) != std::string::npos;) bytes.replace(at, 3, k.key);
}

static void lookUp(const MessageCatalog* catalog, const char* text, const char* context,
                   char kind, size_t outSize) {
  char* out = (char*)malloc(outSize);  // exact size: an overrun is caught
  translate(catalog, text, out, outSize, context, kind);
  // translate must leave a NUL inside the outSize bytes; strnlen returns outSize only when there
  // is none, and that aborts. With outSize 1, only the empty string fits.
  if (strnlen(out, outSize) >= outSize) abort();
  free(out);
}

static std::string path;
static void removeFile() { unlink(path.c_str()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file name is built from the pid so that parallel fuzzing processes use separate files;
  // atexit is registered only once, on the first input.
  if (path.empty()) {
    path = "/tmp/fuzz_message_block_" + std::to_string(getpid());
    atexit(removeFile);
  }
  std::string bytes(reinterpret_cast<const char*>(data), size);
  insertKeys(bytes);
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return 0;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);

  // Zeroed so that text stays null unless loadMessageBlock stores a block.
  MessageCatalog catalog = {};
  loadMessageBlock(&catalog, path.c_str());
  // A loaded block must have its first NUL exactly at length.
  if (catalog.text && strlen(catalog.text) != (size_t)catalog.length) abort();

  // The small sizes drive translate into its cutting paths, and the large ones let whole texts
  // through.
  const size_t sizes[] = {1, 2, 16, 256, 1024};
  for (size_t outSize : sizes) {
    lookUp(&catalog, "fuzz", nullptr, KIND_STRING, outSize);
    lookUp(&catalog, "fuzz", "STARTDLG", KIND_DIALOG, outSize);
  }
  // In place, as loadText does.
  char own[256] = "fuzz";
  // Text and output are the same buffer here, so translate must cope with the overlap.
  translate(&catalog, own, own, sizeof own, nullptr, KIND_STRING);
  int horizontal, vertical;
  dialogScale(&catalog, "STARTDLG", &horizontal, &vertical);
  translationAsksRightToLeft(&catalog);

  // The block is released with memFree, not with free.
  if (catalog.text) memFree(catalog.text);
  return 0;
}
