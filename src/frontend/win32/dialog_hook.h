// Every dialog procedure of the module hands its messages here first, with its
// template name, so that translations and scaling reach every dialog.
#pragma once
#include <windows.h>

#include "frontend/localisation.h"

void dialogHook(HWND dialog, UINT message, const char* dialogName);
// Right-to-left dialogs: a dialog resource "RTL" in the module, or the translations ask.
void decideLayout(MessageCatalog* catalog);
