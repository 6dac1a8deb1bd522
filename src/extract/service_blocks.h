// Sub-blocks that belong to the entry extracted just before them.
#pragma once
#include "platform/types.h"

class ArchiveReader;
struct ExtractSettings;

// Called with the reader's current sub-block header and the entry's destination names.
void applyServiceBlock(ExtractSettings* settings, ArchiveReader* reader, const char* name, const WideChar* nameW);
