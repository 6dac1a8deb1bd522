// On-disk records of the archive: block header, main, file, sub-block and
// end-of-archive headers, with their flags.
#pragma once
#include "platform/file.h"
#include "platform/text.h"

enum : int {
  MARKER_SIZE = 7,
  BLOCK_HEADER_SIZE = 7,
  MAIN_HEADER_SIZE = 13,
  SALT_SIZE = 8,
  // Stored names are read up to this many bytes; longer ones are cut.
  STORED_NAME_LIMIT = 4095,
};

enum BlockType : byte {
  BLOCK_MAIN = 0x73,
  BLOCK_FILE = 0x74,
  BLOCK_OLD_COMMENT = 0x75,
  BLOCK_STOP_V = 0x76,
  BLOCK_STOP_Y = 0x79,
  BLOCK_SUB = 0x7A,
  BLOCK_END = 0x7B,
};

enum : uint16 { BLOCK_HAS_DATA = 0x8000 };

// Main header flags.
enum : uint16 {
  ARC_OLD_COMMENT = 0x0002,
  ARC_SOLID = 0x0008,
  ARC_PART_NUMBERING = 0x0010,
  ARC_ENCRYPTED_HEADERS = 0x0080,
  ARC_CIPHER_VERSION = 0x0200,
};

// File and sub-block header flags.
enum : uint16 {
  FILE_SPLIT_BEFORE = 0x0001,
  FILE_SPLIT_AFTER = 0x0002,
  FILE_ENCRYPTED = 0x0004,
  FILE_PARTIAL_CRC = 0x0008,
  FILE_SOLID = 0x0010,
  FILE_WINDOW_MASK = 0x00E0,
  FILE_DIRECTORY = 0x00E0,
  FILE_LARGE_SIZES = 0x0100,
  FILE_UNICODE_NAME = 0x0200,
  FILE_SALT = 0x0400,
  FILE_VERSION = 0x0800,
  FILE_EXT_TIME = 0x1000,
};

// End-of-archive flags.
enum : uint16 {
  END_NEXT_VOLUME = 0x0001,
  END_DATA_CRC = 0x0002,
  END_RESERVED_SPACE = 0x0004,
  END_VOLUME_NUMBER = 0x0008,
};

enum : byte { METHOD_STORED = 0x30, METHOD_BEST = 0x35 };
enum : uint32 { SUB_ATTR_UNICODE_TEXT = 0x01 };

struct BlockHeader {
  uint16 headerCrc;
  byte blockType;
  uint16 flags;
  uint16 headerSize;
};

struct MainHeader : BlockHeader {
  uint16 extraHigh;
  uint32 extra;
  byte cipherVersion;
};

// File header (type 0x74) and sub-block header (type 0x7A) share this record.
struct FileHeader : BlockHeader {
  uint32 packedSizeLow;
  uint32 unpackedSizeLow;
  byte hostSystem;
  uint32 dataCrc;
  uint32 modTime;  // MS-DOS date/time
  byte decoderVersion;
  byte method;
  uint16 nameLength;
  uint32 attributes;  // sub-block: sub-block flags
  uint32 packedSizeHigh;
  uint32 unpackedSizeHigh;
  uint64 packedSize;
  uint64 unpackedSize;
  char name[NAME_SIZE];       // OEM code page
  WideChar nameW[NAME_SIZE];  // empty without FILE_UNICODE_NAME
  byte salt[SALT_SIZE];
  TimeRecord modification, creation, access, archiving;
  GrowArray<byte> serviceData;  // sub-blocks only

  bool isDirectory() const { return (flags & FILE_WINDOW_MASK) == FILE_DIRECTORY; }
};

struct EndHeader : BlockHeader {
  uint32 archiveDataCrc;
  uint16 volumeNumber;
};

class BlockReader;

// Field parsers over a header already read into a BlockReader (positioned after
// the 7-byte block header). A sub-block gets no Unicode name decoding.
void parseMainHeader(BlockReader* reader, MainHeader* header);
void parseEndHeader(BlockReader* reader, EndHeader* header);
void parseFileHeader(BlockReader* reader, FileHeader* header, bool subBlock);

// The encoded Unicode name form: narrow name bytes and the encoded bytes after
// its terminator. Output is at most NAME_SIZE units including the terminator.
void decodeEncodedName(const byte* narrow, int narrowRoom, const byte* encoded, int encodedSize,
                       WideChar* out);
// Extended times: the 16-bit flag word and what follows it.
void parseExtendedTimes(BlockReader* reader, FileHeader* header);
