#include "frontend/main_driver.h"

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "crypt/crc32.h"
#include "extract/extraction_run.h"

void loadArchiveComment(const char* moduleName, char** comment, int* length) {
  *comment = 0;
  *length = 0;
  crc32Init();
  ArchiveReader* reader = new ArchiveReader(0);
  GrowArray<char> text;
  text.init();
  if (reader->openArchive(moduleName, 0) && getComment(reader, &text, 0)) {
    char* copy = (char*)memAlloc(text.count + 1);
    if (copy != 0) {
      copyBytes(copy, text.items, text.count);
      copy[text.count] = 0;
      *comment = copy;
      *length = (int)text.count;
    }
  }
  text.release();
  delete reader;
}

void extractAllFiles(const char* moduleName) {
  crc32Init();
  ExtractSettings settings;
  initExtractSettings(&settings);
  settings.command = 'X';
  settings.fileMasks.add("*", 0);
  settings.archiveNames.add(moduleName, 0);
  settings.restoreSecurity = true;
  // Any non-zero mode restores that time from the archive.
  settings.modificationTimeMode = settings.creationTimeMode = settings.accessTimeMode = 4;
  doExtract(&settings);
  releaseExtractSettings(&settings);
}
