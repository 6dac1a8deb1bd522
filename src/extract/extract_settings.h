// What one extraction run is asked to do.
#pragma once
#include "archive/archive_reader.h"
#include "core/engine_ui.h"
#include "platform/text.h"

// Which stored times an extracted entry gets.
enum TimeRestoreMode { TIME_NOT_RESTORED = 0, TIME_RESTORED = 4 };

struct ExtractSettings {
  ExtractCommand command;
  StringList fileMasks;
  StringList archiveNames;
  char password[PASSWORD_SIZE];
  bool restoreSecurity;
  TimeRestoreMode modificationTimeMode, creationTimeMode, accessTimeMode;
  char destinationPrefix[NAME_SIZE];  // empty: relative to the current directory
};

// Zero-initialises settings (masks and names empty).
void initExtractSettings(ExtractSettings* settings);
void releaseExtractSettings(ExtractSettings* settings);
// What the installer does with its own archive: every entry, times and security
// restored, into the current folder. password may be null.
void initInstallerSettings(ExtractSettings* settings, ExtractCommand command, const char* archiveName,
                           const char* password);
