// The archive file: finds the archive inside a file (plain or behind a module
// image), checks the main header and reads one block header at a time.
#pragma once
#include "archive/archive_format.h"
#include "crypt/key_derivation.h"
#include "platform/file.h"

class ArchiveReader {
 public:
  // password is a PASSWORD_SIZE buffer shared with the caller, so that a password
  // typed for the headers also opens the data; null: the reader keeps its own.
  explicit ArchiveReader(char* password);
  ~ArchiveReader();

  bool openArchive(const char* nameA, const WideChar* nameW);
  // After a volume switch: a file that is not an archive stops the process (code 2).
  void checkArchive(bool enableBroken);
  bool isArchive(bool enableBroken);
  // Header bytes read; 0 at the end or after a fatal header error.
  int readHeader();
  void seekToNext();
  int searchBlock(int blockType);
  int searchSubBlock(const char* name);
  char* password() { return passwordBuffer; }

  File file;
  char archiveName[NAME_SIZE];
  WideChar archiveNameW[NAME_SIZE];
  byte marker[MARKER_SIZE];
  uint32 archiveStart;
  int64 currentBlockPos;
  int64 nextBlockPos;
  int currentBlockType;
  BlockHeader block;
  MainHeader mainHeader;
  FileHeader fileHeader;
  FileHeader subHeader;
  EndHeader endHeader;
  uint16 computedCrc;  // of the last header read
  bool solid;
  bool hasComment;
  bool encryptedHeaders;
  bool brokenHeader;
  byte headerSalt[SALT_SIZE];
  CryptState headerCrypt;

 private:
  bool findMarker();
  void scanForComment();
  void checkFileHeaderCrc(BlockReader* reader, FileHeader* header);
  bool readEncryptedHeaderStart();
  bool reservedSpaceIsZero();
  // The end of a header that failed its checks: 0 for the caller to return.
  int refuseHeader(int messageId, const char* name, int exitCode);
  char* passwordBuffer;
  char ownPassword[PASSWORD_SIZE];
};

// Builds the 7-byte marker at run time: the module image must not contain it.
void makeArchiveMarker(byte* out);
