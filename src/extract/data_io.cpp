/*
 * Carries one entry's data between the archive and its destination. start resets the per-entry
 * state, and must come before setToMemory, because it clears the memory target. The decoder or
 * unstore then pulls packed bytes through readPacked, which stays within the entry's packed size,
 * crosses volumes and decrypts in place. Unpacked bytes go out through writeUnpacked, which also
 * keeps the running CRC.
 */
#include "extract/data_io.h"

#include "archive/archive_reader.h"
#include "extract/volume.h"
#include "crypt/crc32.h"
#include "core/engine_ui.h"
#include "core/error_state.h"

DataIo::DataIo()
    : sourceArchive(0),
      destinationFile(0),
      header(0),
      packedBytesLeft(0),
      splitContinues(false),
      nextVolumeMissing(false),
      command(COMMAND_EXTRACT),
      skipDataCrc(false),
      memory(0),
      memoryRoom(0),
      packedCrc(0xFFFFFFFFu),
      dataCrc(0xFFFFFFFFu),
      bytesRead(0),
      archiveLength(0),
      dataDecryption(0) {
  // The key state is zeroed, so an entry that start leaves unkeyed has no stale key material.
  fillBytes(&dataCrypt, 0, sizeof dataCrypt);
  aesEnsureTables();
}

int DataIo::readPacked(byte* buffer, int count) {
  if (!sourceArchive || !sourceArchive->file.isOpen()) return -1;
  byte* start = buffer;
  int total = 0;
  while (count > 0) {
    // packedBytesLeft caps the read, so bytes of the following block are never consumed; once it
    // reaches 0 no read is made and got is 0.
    int request = packedBytesLeft < (uint64)count ? (int)packedBytesLeft : count;
    int got = request > 0 ? sourceArchive->file.read(buffer, request) : 0;
    if (got < 0) return -1;
    // Only data split into pieces keeps a packed CRC, because a non-final piece is checked against
    // its packed bytes.
    if (header->flags & FILE_SPLIT_AFTER) packedCrc = crc32Update(packedCrc, buffer, got);
    bytesRead += got;
    packedBytesLeft -= got;
    total += got;
    buffer += got;
    count -= got;
    // The loop stops on end of file, when the piece still holds bytes (a short read), or when no
    // later volume continues the data.
    if (got == 0 || packedBytesLeft != 0 || !splitContinues) break;
    // This piece is used up and the data goes on in the next volume.
    if (!switchVolume(sourceArchive, this, command)) {
      nextVolumeMissing = true;
      return -1;
    }
  }
  // The progress position is where the block starts plus every byte read for this entry, across
  // volumes.
  setProgress(archiveLength, sourceArchive->currentBlockPos + (int64)bytesRead);
  // The decrypted length is the total rounded up to whole blocks: 100 bytes become 112, which is
  // why buffers carry AES_BLOCK_SIZE spare bytes.
  if (dataDecryption) aesDecryptCbc(&dataCrypt.decryptor, start, (total + AES_BLOCK_SIZE - 1) & ~(AES_BLOCK_SIZE - 1));
  checkUserBreak();
  return total;
}

void DataIo::writeUnpacked(const byte* buffer, size_t count) {
  if (memory) {
    // Output beyond the announced size is dropped.
    if (count <= memoryRoom) {
      memory->append(buffer, count);
      memoryRoom -= count;
    }
  } else if (destinationFile) {
    destinationFile->write(buffer, (int)count);
  }
  if (!skipDataCrc) dataCrc = crc32Update(dataCrc, buffer, count);
  checkUserBreak();
}

void DataIo::unstore(int64 size) {
  // Room for the last read's decryption up to a whole cipher block.
  byte* buffer = (byte*)memAllocOrStop((size_t)STORE_BLOCK + (size_t)AES_BLOCK_SIZE);
  for (;;) {
    int n = readPacked(buffer, STORE_BLOCK);
    if (n <= 0) break;
    // A write takes the smaller of n and size; a negative size writes all of n. With size 70000,
    // the first read of 65536 leaves 4464. Once size is 0, reads go on draining the packed data
    // and write nothing.
    int64 write = size < 0 || size > n ? n : size;
    writeUnpacked(buffer, (size_t)write);
    if (size >= 0) size -= write;
  }
  memFree(buffer);
}

// command and archiveLength are run-wide and are kept across entries.
void DataIo::start(ArchiveReader* archive, const FileHeader* entry, File* file) {
  sourceArchive = archive;
  destinationFile = file;
  header = entry;
  packedBytesLeft = entry->packedSize;
  splitContinues = (entry->flags & FILE_SPLIT_AFTER) != 0;
  nextVolumeMissing = false;
  skipDataCrc = false;
  memory = 0;
  memoryRoom = 0;
  packedCrc = dataCrc = 0xFFFFFFFFu;
  bytesRead = 0;
  dataDecryption = 0;
}

void DataIo::setToMemory(GrowArray<byte>* array, size_t room) {
  memory = array;
  memoryRoom = room;
}

void DataIo::setDataEncryption(int version, const char* password, const byte* salt, bool keepInputIntact) {
  // Versions without a cipher are never keyed: their data passes as it is and fails its CRC.
  bool keyed = password[0] != 0 && version >= KDF_FIRST_VERSION;
  dataDecryption = keyed ? version : 0;
  deriveKey(&dataCrypt, password, salt, keepInputIntact, version < KDF_FIRST_VERSION);
}
