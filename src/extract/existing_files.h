// Creating a destination file where a file of that name may already exist.
#pragma once
#include "platform/file.h"

struct ExtractSettings;

// Asks what to do while the name is taken (overwrite, skip, rename, cancel),
// then creates the file. Without a file object only frees the name (a file in
// the way of a folder). name may be rewritten; nameW may be emptied.
bool createForExtraction(ExtractSettings* settings, File* file, char* name, WideChar* nameW, uint32 dosTime,
                         uint64 size, bool* declined);

// Frees a name that is taken only as the 8.3 alias of another file.
bool freeShortNameAlias(const char* name, const WideChar* nameW);
