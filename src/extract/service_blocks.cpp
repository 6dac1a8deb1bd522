#include "extract/service_blocks.h"

// Security descriptors ("ACL") and alternate streams ("STM") are not restored by
// this build yet: they are recognised by the loop and passed over here.
void applyServiceBlock(ExtractSettings* settings, ArchiveReader* reader, const char* name, const WideChar* nameW) {}
