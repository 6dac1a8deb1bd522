// The road of one entry's data: packed bytes from the archive to the decoder,
// unpacked bytes from the decoder to a file or a memory buffer, with CRC-32.
#pragma once
#include "platform/file.h"
#include "platform/text.h"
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
  // Output is appended to memory, at most room bytes; the array grows with the
  // data, so a size announced by a damaged header costs nothing up front.
  void setToMemory(GrowArray<byte>* memory, size_t room);

  ArchiveReader* sourceArchive;
  File* destinationFile;
  FileHeader* headerOverride;  // sub-block data: the header whose flags apply
  uint64 packedBytesLeft;
  bool splitContinues;
  bool nextVolumeMissing;
  char command;
  bool testMode;
  bool skipDataCrc;
  GrowArray<byte>* memory;  // null: not in to-memory mode
  size_t memoryRoom;
  uint32 packedCrc;
  uint32 dataCrc;
  uint64 bytesRead;
  int64 archiveLength;

  enum { STORE_BLOCK = 0x10000 };
};
