// The road of one entry's data: packed bytes from the archive to the decoder,
// unpacked bytes from the decoder to a file or a memory buffer, with CRC-32.
#pragma once
#include "platform/file.h"
#include "unpack/unpack_io.h"

class ArchiveReader;
struct FileHeader;

class DataIo : public UnpackIo {
 public:
  DataIo();
  virtual ~DataIo() {}

  int readPacked(byte* buffer, int count) override;
  void writeUnpacked(const byte* buffer, size_t count) override;
  // Copies stored data; a negative size means unlimited.
  void unstore(int64 size);
  // A null file: output goes to memory or nowhere (test mode).
  void setFiles(ArchiveReader* archive, File* file);
  void setToMemory(byte* pointer, size_t room);
  // Ready for a new entry: counters, CRCs and modes back to their start values.
  void resetForEntry();

  ArchiveReader* sourceArchive;
  File* destinationFile;
  FileHeader* headerOverride;  // sub-block data: the header whose flags apply
  uint64 packedBytesLeft;
  bool splitContinues;
  bool nextVolumeMissing;
  char command;
  bool testMode;
  bool skipDataCrc;
  bool toMemory;
  byte* memory;
  size_t memoryRoom;
  size_t memoryWritten;
  uint32 packedCrc;
  uint32 dataCrc;
  uint64 bytesRead;
  int64 archiveLength;

  enum { STORE_BLOCK = 0x10000 };
};
