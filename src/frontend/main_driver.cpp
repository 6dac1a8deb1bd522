/*
 * Connects the front end to the archive engine in two ways: it reads the module's own archive
 * comment, and it extracts every file with settings that are initialised, used by doExtract and
 * then released.
 */
#include "frontend/main_driver.h"

#include "archive/archive_reader.h"
#include "extract/comment.h"
#include "extract/extraction_run.h"

void loadArchiveComment(const char* moduleName, char** comment, int* length) {
  *comment = 0;
  *length = 0;
  ArchiveReader* reader = new ArchiveReader(0);
  GrowArray<char> text;
  text.init();
  if (reader->openArchive(moduleName, 0) && getComment(reader, &text, 0)) {
    // One byte more than the comment holds, to fit the terminator.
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
  ExtractSettings settings;
  initInstallerSettings(&settings, COMMAND_EXTRACT, moduleName, 0);
  doExtract(&settings);
  releaseExtractSettings(&settings);
}
