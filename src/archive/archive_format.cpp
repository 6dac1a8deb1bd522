/*
 * Reads the fields of the main, end and file headers from a BlockReader into their header structs,
 * in the order they are stored. None of the parsers reads the flags it tests, and parseFileHeader
 * also uses headerSize without reading it, so the caller must fill both before calling. For file
 * headers it also builds the names: a narrow name, plus a wide name decoded either as UTF-8 or
 * from a compact encoding that refers back to the narrow bytes. Both names then have '/' turned
 * into '\\'. The four time records are rebuilt from the DOS time and, if flagged, the extended
 * time field.
 */
#include "archive/archive_format.h"

#include "archive/block_reader.h"
#include "platform/fs.h"

// header->flags is tested but not read here, so it must already hold the block's flags; the cipher
// version byte is read only when its flag is set and is 0 otherwise.
void parseMainHeader(BlockReader* reader, MainHeader* header) {
  header->extraHigh = reader->get2();
  header->extra = reader->get4();
  header->cipherVersion = (header->flags & ARC_CIPHER_VERSION) ? reader->get1() : 0;
}

// Each field is read only if its flag is set and is otherwise 0, so the read order must follow the
// stored order: CRC first, then volume number.
void parseEndHeader(BlockReader* reader, EndHeader* header) {
  header->archiveDataCrc = (header->flags & END_DATA_CRC) ? reader->get4() : 0;
  header->volumeNumber = (header->flags & END_VOLUME_NUMBER) ? reader->get2() : 0;
}

// The first encoded byte is a shared high byte. Each flag byte then gives four 2-bit operations,
// top bits first: 0 takes one byte as a character, 1 adds the high byte (0x10 with high 0x04 gives
// 0x0410), and 2 takes two bytes, low byte first. 3 copies length + 2 characters from the narrow
// name at the same positions, adding a correction to each low byte when length has its top bit
// set.
void decodeEncodedName(const byte* narrow, int narrowRoom, const byte* encoded, int encodedSize,
                       WideChar* out) {
  int pos = 0;
  // Reads past the encoded bytes yield zeros; the loop test ends the decoding.
  auto next = [&]() -> byte { return pos < encodedSize ? encoded[pos++] : (pos++, 0); };
  auto narrowAt = [&](int i) -> byte { return i < narrowRoom ? narrow[i] : 0; };
  WideChar high = (WideChar)(next() << 8);
  int outPos = 0, flagBits = 0;
  byte flags = 0;
  // Output is capped at NAME_SIZE characters, whatever the encoded data asks for.
  while (pos < encodedSize && outPos < NAME_SIZE) {
    if (flagBits == 0) {
      flags = next();
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        out[outPos++] = next();
        break;
      case 1:
        out[outPos++] = (WideChar)(next() + high);
        break;
      case 2: {
        byte low = next();
        out[outPos++] = (WideChar)(low | next() << 8);
        break;
      }
      default: {
        byte length = next();
        // For example, length 0x85 with correction 3 writes 5 + 2 = 7 characters, each ((narrow
        // byte + 3) & 0xFF) plus the high byte.
        if (length & 0x80) {
          byte correction = next();
          for (int n = (length & 0x7F) + 2; n > 0 && outPos < NAME_SIZE; n--, outPos++)
            out[outPos] = (WideChar)(((narrowAt(outPos) + correction) & 0xFF) + high);
        } else {
          for (int n = length + 2; n > 0 && outPos < NAME_SIZE; n--, outPos++) out[outPos] = narrowAt(outPos);
        }
        break;
      }
    }
    // Each operation uses two flag bits; after four operations flagBits reaches 0 and the next
    // loop reads a fresh flag byte.
    flags <<= 2;
    flagBits -= 2;
  }
  // When the name filled all NAME_SIZE slots, the terminator overwrites the last character so the
  // string always ends in range.
  out[outPos < NAME_SIZE ? outPos : NAME_SIZE - 1] = 0;
}

// Each of the four times has a 4-bit mode, with modification in the top nibble. Bit 8 means the
// time is present, bit 4 adds one second, and the low two bits count the sub-second bytes.
// Modification keeps the DOS time already taken from the fixed header, so only the other three
// read their own 4-byte DOS time.
void parseExtendedTimes(BlockReader* reader, FileHeader* header) {
  uint16 modes = reader->get2();
  TimeRecord* times[4] = {&header->modification, &header->creation, &header->access, &header->archiving};
  for (int i = 0; i < 4; i++) {
    int mode = (modes >> ((3 - i) * 4)) & 0xF;
    if (!(mode & 8)) continue;
    TimeRecord* t = times[i];
    if (i > 0) unpackDosTime(t, reader->get4());
    if (mode & 4) t->second++;
    int count = mode & 3;
    uint32 subSecond = 0;
    // Bytes come lowest first and are aligned to the top of a 24-bit value: with count 1 the byte
    // is shifted by 16, while with count 3 the bytes land at shifts 0, 8 and 16.
    for (int j = 0; j < count; j++) subSecond |= (uint32)reader->get1() << (8 * (j + 3 - count));
    t->subSecond = (int)subSecond;
  }
}

static void toBackslashesAnsi(char* name) {
  for (char* p = name; *p; p = stepChar(p))
    if (*p == '/') *p = '\\';
}

static void toBackslashesWide(WideChar* name) {
  for (; *name; name++)
    if (*name == '/') *name = '\\';
}

// Fills the Unicode name from the raw stored name (nameSize bytes, zero-padded).
static void decodeUnicodeName(FileHeader* header, const byte* raw, int rawRoom, int nameSize) {
  // raw is zero-padded past nameSize, so strLength stops at nameSize at most. Equality means there
  // is no zero byte in the field; otherwise the encoded part starts after the first zero. For
  // example, nameSize 20 with an 8-byte narrow name leaves encoded bytes 9..19, which is 11 bytes.
  int narrowLength = (int)strLength((const char*)raw);
  if (narrowLength == nameSize) {
    // No zero byte: the whole field is UTF-8; the narrow name follows from it.
    utf8ToWide((const char*)raw, header->nameW, NAME_SIZE);
    if (!wideToAnsi(header->nameW, header->name, NAME_SIZE)) header->name[NAME_SIZE - 1] = 0;
    ansiToOem(header->name, header->name);
  } else {
    decodeEncodedName(raw, rawRoom, raw + narrowLength + 1, nameSize - narrowLength - 1, header->nameW);
  }
  // An empty wide name clears the Unicode flag, so later code falls back to the narrow name.
  if (header->nameW[0] == 0) header->flags &= ~FILE_UNICODE_NAME;
}

void parseFileHeader(BlockReader* reader, FileHeader* header, bool subBlock) {
  header->packedSizeLow = reader->get4();
  header->unpackedSizeLow = reader->get4();
  header->hostSystem = reader->get1();
  header->dataCrc = reader->get4();
  header->modTime = reader->get4();
  header->decoderVersion = reader->get1();
  header->method = reader->get1();
  header->nameLength = reader->get2();
  header->attributes = reader->get4();
  if (header->flags & FILE_LARGE_SIZES) {
    header->packedSizeHigh = reader->get4();
    header->unpackedSizeHigh = reader->get4();
  } else {
    header->packedSizeHigh = header->unpackedSizeHigh = 0;
    // 0xFFFFFFFF in the low half without large sizes marks an unknown size.
    if (header->unpackedSizeLow == 0xFFFFFFFFu) {
      // Unknown size: a huge value, so that stored data is copied to its end.
      header->unpackedSizeLow = 0;
      header->unpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  header->packedSize = (uint64)header->packedSizeHigh << 32 | header->packedSizeLow;
  header->unpackedSize = (uint64)header->unpackedSizeHigh << 32 | header->unpackedSizeLow;

  // One byte beyond the largest stored name keeps raw zero-terminated even when nameSize reaches
  // STORED_NAME_LIMIT.
  enum { RAW_ROOM = STORED_NAME_LIMIT + 1 };
  byte raw[RAW_ROOM];
  fillBytes(raw, 0, sizeof raw);
  int nameSize = header->nameLength < (int)STORED_NAME_LIMIT ? (int)header->nameLength : (int)STORED_NAME_LIMIT;
  reader->getBytes(raw, nameSize);
  strCopyBounded(header->name, (const char*)raw, NAME_SIZE);
  header->nameW[0] = 0;

  if (subBlock) {
    // The rest of the header; the high size halves come before the name and are not part of it.
    int serviceSize = header->headerSize - header->nameLength - 32 - ((header->flags & FILE_SALT) ? SALT_SIZE : 0) -
                      ((header->flags & FILE_LARGE_SIZES) ? 8 : 0);
    if (header->flags & FILE_SALT) reader->getBytes(header->salt, SALT_SIZE);
    header->serviceData.resize(serviceSize > 0 ? serviceSize : 0);
    reader->getBytes(header->serviceData.items, (int)header->serviceData.count);
  } else {
    if (header->flags & FILE_UNICODE_NAME) decodeUnicodeName(header, raw, RAW_ROOM, nameSize);
    toBackslashesAnsi(header->name);
    toBackslashesWide(header->nameW);
    // Below decoder version 20 the directory flag is derived from the DOS directory attribute.
    if (header->decoderVersion < 20 && (header->attributes & ATTR_DIRECTORY)) header->flags |= FILE_DIRECTORY;
    // For host systems 6 and up, stored attributes are replaced by a plain directory or archive
    // attribute.
    if (header->hostSystem >= 6) header->attributes = header->isDirectory() ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if (header->flags & FILE_SALT) reader->getBytes(header->salt, SALT_SIZE);
  }
  if (!(header->flags & FILE_SALT)) fillBytes(header->salt, 0, SALT_SIZE);

  // All four time records are cleared first, so times not given by the extended field stay zero.
  fillBytes(&header->modification, 0, sizeof(TimeRecord));
  unpackDosTime(&header->modification, header->modTime);
  fillBytes(&header->creation, 0, sizeof(TimeRecord));
  fillBytes(&header->access, 0, sizeof(TimeRecord));
  fillBytes(&header->archiving, 0, sizeof(TimeRecord));
  if (!subBlock && (header->flags & FILE_EXT_TIME)) parseExtendedTimes(reader, header);
}
