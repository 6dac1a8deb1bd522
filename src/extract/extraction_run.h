// The extraction loop over the archive's entries.
#pragma once
#include "platform/text.h"

struct ExtractSettings {
  char command;  // 'X' extract with stored paths, 'T' test (decode and check, write nothing)
  StringList fileMasks;
  StringList archiveNames;
  char password[128];
  bool restoreSecurity;
  int modificationTimeMode, creationTimeMode, accessTimeMode;  // non-zero: restore that time
  char destinationPrefix[NAME_SIZE];  // empty: relative to the current directory
};

// Zero-initialises settings (masks and names empty).
void initExtractSettings(ExtractSettings* settings);
void releaseExtractSettings(ExtractSettings* settings);
void doExtract(ExtractSettings* settings);
