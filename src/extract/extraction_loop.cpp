/*
 * Sets up extraction settings and drives a run. doExtract uses one ExtractionRun for every
 * archive, so fileCount adds up across them. extractArchive opens each archive and feeds every
 * header to extractCurrentEntry until it returns false. Times of created folders are recorded as
 * entries are made and set at the end of each archive.
 */
#include "extract/extraction_run.h"

#include "archive/archive_reader.h"
#include "extract/volume.h"
#include "core/engine_ui.h"
#include "core/error_state.h"
#include "extract/service_blocks.h"
#include "platform/fs.h"
#include "platform/names.h"

void initExtractSettings(ExtractSettings* settings) {
  // The zero fill also sets every time mode to TIME_NOT_RESTORED and empties the password and
  // destination prefix.
  fillBytes(settings, 0, sizeof *settings);
  settings->fileMasks.init();
  settings->archiveNames.init();
}

void initInstallerSettings(ExtractSettings* settings, ExtractCommand command, const char* archiveName,
                           const char* password) {
  initExtractSettings(settings);
  settings->command = command;
  settings->fileMasks.add("*", 0);
  settings->archiveNames.add(archiveName, 0);
  // A password longer than the buffer is cut to fit.
  if (password) strCopyBounded(settings->password, password, sizeof settings->password);
  settings->restoreSecurity = true;
  settings->modificationTimeMode = settings->creationTimeMode = settings->accessTimeMode = TIME_RESTORED;
}

void releaseExtractSettings(ExtractSettings* settings) {
  settings->fileMasks.clear();
  settings->archiveNames.clear();
  // The password bytes are overwritten, so no copy outlives the settings.
  fillBytes(settings->password, 0, sizeof settings->password);
}

ExtractionRun::ExtractionRun()
    : decoder(&dataIo), fileCount(0), previousExtracted(false), stopBlockSeen(false), passwordRefused(false) {
  destName[0] = 0;
  destNameW[0] = 0;
  folderNames.init();
  folderTimes.init();
  decoder.prepareWindow();
}

ExtractionRun::~ExtractionRun() {
  folderNames.release();
  folderTimes.release();
}

static void copyTime(TimeRecord* to, const TimeRecord* from) {
  if (from)
    *to = *from;
  else
    fillBytes(to, 0, sizeof *to);
}

void ExtractionRun::rememberFolderTimes(const TimeRecord* modification, const TimeRecord* creation,
                                        const TimeRecord* access) {
  FolderTimes times;
  // An offset, not a pointer, is stored, so it stays valid however folderNames grows; the name is
  // stored with its terminator.
  times.nameOffset = folderNames.count;
  copyTime(&times.modification, modification);
  copyTime(&times.creation, creation);
  copyTime(&times.access, access);
  folderNames.append(destName, strLength(destName) + 1);
  folderTimes.push(times);
}

// Innermost folders last in the archive come first, so a parent is set after its children.
void ExtractionRun::restoreFolderTimes() {
  // This counts down from count and stops at 0, so an empty list runs no iterations.
  for (size_t i = folderTimes.count; i-- > 0;) {
    FolderTimes* t = &folderTimes.items[i];
    setDirectoryTimes(folderNames.items + t->nameOffset, &t->modification, &t->creation, &t->access);
  }
  // Only the counts are reset, so the next archive starts with no folders and keeps the storage.
  folderNames.count = 0;
  folderTimes.count = 0;
}

void doExtract(ExtractSettings* settings) {
  ExtractionRun* run = new ExtractionRun();
  run->dataIo.command = settings->command;
  char name[NAME_SIZE] = "";
  WideChar nameW[NAME_SIZE];
  settings->archiveNames.rewind();
  while (settings->archiveNames.getNextCopy(name, nameW, NAME_SIZE)) {
    // Terminators are forced in case the stored name filled the whole buffer.
    name[NAME_SIZE - 1] = 0;
    nameW[NAME_SIZE - 1] = 0;
    // A password typed for one archive is not carried to the next.
    char savedPassword[sizeof settings->password];
    copyBytes(savedPassword, settings->password, sizeof savedPassword);
    // An empty wide name is passed as null.
    run->extractArchive(settings, name, nameW[0] ? nameW : 0);
    copyBytes(settings->password, savedPassword, sizeof savedPassword);
    fillBytes(savedPassword, 0, sizeof savedPassword);
  }
  // A cancelled password prompt has said enough: the run ends as cancelled.
  if (run->fileCount == 0 && !run->passwordRefused) {
    // name is the last archive tried, or empty when the list had none.
    reportEngineError(name, loadText(MSG_NOTHING_EXTRACTED));
    setErrorCode(EXIT_WARNING);
  }
  delete run;
}

void ExtractionRun::extractArchive(ExtractSettings* settings, const char* nameA, const WideChar* nameW) {
  ArchiveReader* reader = new ArchiveReader(settings->password);
  if (!reader->file.openOrReport(nameA, nameW)) {
    setErrorCode(EXIT_OPEN);
    delete reader;
    return;
  }
  strCopyBounded(reader->archiveName, reader->file.fileName, NAME_SIZE);
  wideCopyN(reader->archiveNameW, reader->file.fileNameW, NAME_SIZE);
  // A file that is not an archive raises a warning only when it has the kex extension; otherwise
  // it is passed over without a warning.
  if (!reader->isArchive(true)) {
    if (hasExtension(reader->archiveName, "kex")) setErrorCode(EXIT_WARNING);
  } else if (reader->file.isOpen()) {
    dataIo.archiveLength = reader->file.fileLength();
    // Continuation, the extracted flag and the stop mark are reset per archive, so nothing carries
    // over from the previous one.
    dataIo.splitContinues = false;
    previousExtracted = false;
    stopBlockSeen = false;
    while (extractCurrentEntry(settings, reader, reader->readHeader())) {
    }
    // The end block carries no data, so the data path alone never reports the last bytes.
    if (reader->currentBlockType == BLOCK_END) setProgress(dataIo.archiveLength, dataIo.archiveLength);
  }
  restoreFolderTimes();
  delete reader;
}

bool ExtractionRun::extractCurrentEntry(ExtractSettings* settings, ArchiveReader* reader, int headerSize) {
  // A header size of 0 or less means no header was read; when data continues, the next volume is
  // opened and the current block type is handled as usual.
  if (headerSize <= 0) {
    // The last entry goes on in the next volume.
    if (!dataIo.splitContinues) return false;
    if (!switchVolume(reader, 0, dataIo.command)) {
      setErrorCode(EXIT_WARNING);
      return false;
    }
    stopBlockSeen = false;
  }
  switch (reader->currentBlockType) {
    case BLOCK_STOP_V:
    case BLOCK_STOP_Y:
      stopBlockSeen = true;
      break;
    case BLOCK_SUB:
      // A sub-block named AV also sets the stop mark, so extractFileEntry turns down the file
      // entries that come after it.
      if (strEqual(reader->subHeader.name, "AV")) stopBlockSeen = true;
      // Service data is applied to destName, the entry just extracted, and only when that entry
      // succeeded.
      if (previousExtracted) applyServiceBlock(settings, reader, destName, destNameW[0] ? destNameW : 0);
      break;
    case BLOCK_END:
      if (!(reader->endHeader.flags & END_NEXT_VOLUME)) return false;
      if (!switchVolume(reader, 0, dataIo.command)) {
        setErrorCode(EXIT_WARNING);
        return false;
      }
      stopBlockSeen = false;
      // Seeking back to the current block position lets the next readHeader read the new volume's
      // block, so seekToNext is bypassed here.
      reader->file.seekOrReport(reader->currentBlockPos, SeekOrigin::Start);
      return true;
    case BLOCK_FILE:
      return extractFileEntry(settings, reader);
  }
  // Stop blocks and sub-blocks are skipped over; file entries and end blocks return before this.
  reader->seekToNext();
  return true;
}
