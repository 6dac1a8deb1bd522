// Links (symbolic links, junctions, mount points) that already stand below the
// destination are never followed. The engine builds relative names, below the
// destination, the current folder; absolute names (the archive, the destination
// itself) are the user's own and are left alone, and so are systems without links.
#pragma once
#include <windows.h>

#include "platform/types.h"

// A relative name on a system that has links: the names these rules guard.
bool guardsLinks(const char* nameA, const WideChar* nameW);
// Whether the item may be changed: false, with "access denied", when the name is
// relative and an existing folder on the way is a reparse point, or when the item
// itself is one and itemMayBeLink is false.
bool linkSafe(const char* nameA, const WideChar* nameW, bool itemMayBeLink);
// The attributes of a relative name's item shown as the item itself: a link is a
// plain item, not the folder it leads to.
uint32 itemAttributes(const char* nameA, const WideChar* nameW);
// Whether a create goes through createReplacing: a guarded name that is not a
// stream ("file:stream", created over an existing one as before).
bool replacesItem(const char* nameA, const WideChar* nameW);
// A new, empty file under the name, opened for reading and writing. Whatever stood
// there is replaced, never written through; a real folder stays and the call fails.
HANDLE createReplacing(const char* nameA, const WideChar* nameW, DWORD share);
// Deletes the item itself: a link, never what it leads to.
bool deleteItem(const char* nameA, const WideChar* nameW);
