// One extraction run: the loop over an archive's blocks and the per-entry work.
#pragma once
#include "extract/data_io.h"
#include "extract/extract_settings.h"
#include "unpack/stream_decoder.h"

// Times of a folder the run created, put back once its contents are written
// (creating files inside a folder changes its modification time).
struct FolderTimes {
  size_t nameOffset;  // into ExtractionRun::folderNames
  TimeRecord modification, creation, access;  // year 0: not restored
};

class ExtractionRun {
 public:
  ExtractionRun();
  ~ExtractionRun();

  void extractArchive(ExtractSettings* settings, const char* nameA, const WideChar* nameW);
  // Handles the block just read; false ends the archive.
  bool extractCurrentEntry(ExtractSettings* settings, ArchiveReader* reader, int headerSize);

  // The data road of the entry at hand, restarted for each one.
  DataIo dataIo;
  // One decoder for the whole run, so that solid archives go on from file to file.
  StreamDecoder decoder;
  int fileCount;
  bool previousExtracted;  // service sub-blocks apply to that entry only
  bool stopBlockSeen;
  bool passwordRefused;  // the user cancelled a password prompt
  char destName[NAME_SIZE];
  WideChar destNameW[NAME_SIZE];
  GrowArray<char> folderNames;
  GrowArray<FolderTimes> folderTimes;

 private:
  void rememberFolderTimes(const TimeRecord* modification, const TimeRecord* creation, const TimeRecord* access);
  void restoreFolderTimes();
  bool extractFileEntry(ExtractSettings* settings, ArchiveReader* reader);
  void extractDirectory(ExtractSettings* settings, ArchiveReader* reader);
  bool createDestination(ExtractSettings* settings, ArchiveReader* reader, File* file);
  // The file's data into file, memory or nowhere; returns whether the entry was extracted.
  bool extractFileData(ExtractSettings* settings, ArchiveReader* reader, bool extract, bool skipSolid,
                       const char* entryName);
};

// Runs the settings' command over each of their archives.
void doExtract(ExtractSettings* settings);

// The times an extracted entry gets, as the settings ask.
void selectRestoredTimes(const ExtractSettings* settings, const FileHeader* header, const TimeRecord** modification,
                         const TimeRecord** creation, const TimeRecord** access);
