// The road of one entry's data: packed bytes from the archive to the decoder,
// unpacked bytes from the decoder to a file or a memory buffer, with CRC-32.
#pragma once
#include "core/engine_ui.h"
#include "crypt/key_derivation.h"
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
  // Starts the data of header, which the reader has just read: packed bytes come
  // from the archive, output goes to file, or nowhere when file is null (test mode).
  void start(ArchiveReader* archive, const FileHeader* header, File* file);
  // Output is appended to memory, at most room bytes; the array grows with the
  // data, so a size announced by a damaged header costs nothing up front.
  void setToMemory(GrowArray<byte>* memory, size_t room);
  // Keys the data decryption of the entry: version is its DecoderVersion when
  // it is encrypted, else 0; salt may be null.
  void setDataEncryption(int version, const char* password, const byte* salt, bool keepInputIntact);

  ArchiveReader* sourceArchive;
  File* destinationFile;
  const FileHeader* header;  // the entry whose data flows
  uint64 packedBytesLeft;
  bool splitContinues;
  bool nextVolumeMissing;
  ExtractCommand command;
  bool skipDataCrc;
  GrowArray<byte>* memory;  // null: not in to-memory mode
  size_t memoryRoom;
  uint32 packedCrc;
  uint32 dataCrc;
  uint64 bytesRead;
  int64 archiveLength;
  // Non-zero: packed bytes are decrypted as they are read, in whole cipher
  // blocks, so a reader's buffer needs room for 15 bytes beyond its request.
  int dataDecryption;
  CryptState dataCrypt;

  enum { STORE_BLOCK = 0x10000 };
};
