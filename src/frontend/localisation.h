// Run-time translations from a message block placed in front of the archive.
#pragma once
#include "platform/types.h"

struct MessageCatalog {
  char* text;  // unescaped block, lines separated by 0x0C bytes; null without a block
  int length;
  byte rightToLeft;
};
extern MessageCatalog messageCatalog;

enum TranslateKind : char { KIND_STRING = 's', KIND_DIALOG = '$' };

void loadMessageBlock(MessageCatalog* catalog, const char* fileName);
// Copies the translation of defaultText (or defaultText itself) into out, cut to outSize.
// out may be defaultText's own buffer.
void translate(const MessageCatalog* catalog, const char* defaultText, char* out, size_t outSize,
               const char* context, char kind);

// The scale entry of a dialog (translation of the empty text in the dialog's context,
// "120*100"): horizontal and vertical percentages, both 100 without an entry. True when
// the dialog is to be scaled.
bool dialogScale(const MessageCatalog* catalog, const char* dialogName, int* horizontal,
                 int* vertical);
// The translations' part of the layout decision: "LTR" translated as "RTL".
bool translationAsksRightToLeft(const MessageCatalog* catalog);
