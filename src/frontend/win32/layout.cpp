/*
 * Sets right-to-left layout from an "RTL" dialog resource or from the translations.
 */
#include "frontend/win32/dialog_hook.h"

void decideLayout(MessageCatalog* catalog) {
  bool rtlResource = FindResourceA(0, "RTL", (LPCSTR)RT_DIALOG) != 0;
  catalog->rightToLeft = rtlResource || translationAsksRightToLeft(catalog);
}
