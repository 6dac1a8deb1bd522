#include "extract/comment.h"

#include "archive/archive_reader.h"
#include "extract/data_io.h"
#include "core/engine_ui.h"
#include "core/error_state.h"
#include "unpack/stream_decoder.h"

enum {
  MAX_SUB_DATA_VERSION = 36,
  // Sub-block data unpacked into memory (the comment: a script and its texts) is
  // small; a header that announces more is damaged or hostile, and decoding it
  // would let a tiny installer claim gigabytes at every start.
  MEMORY_SUB_DATA_LIMIT = 4 << 20,
};

// Both arrays keep a terminator after their counted text.
static bool commentText(const GrowArray<byte>* data, bool unicode, GrowArray<char>* narrow,
                        GrowArray<WideChar>* wide) {
  narrow->resize(0);
  if (unicode) {
    size_t units = data->count / 2;
    GrowArray<WideChar> text;
    text.init();
    text.resize(units + 1);
    bytesLEToWide(data->items, text.items, (int)units);
    text.items[units] = 0;
    // An ANSI character takes at most four bytes.
    narrow->resize(units * 4 + 1);
    if (!wideToAnsi(text.items, narrow->items, (int)narrow->count)) narrow->items[0] = 0;
    narrow->count = strLength(narrow->items);
    if (wide) {
      wide->resize(0);
      wide->append(text.items, wideLength(text.items) + 1);
      wide->count--;
    }
    text.release();
  } else {
    narrow->append((const char*)data->items, data->count);
    narrow->push(0);
    narrow->count--;
    if (wide) {
      wide->resize(narrow->count + 1);
      if (!ansiToWide(narrow->items, wide->items, (int)wide->count)) wide->items[0] = 0;
      wide->count = wideLength(wide->items);
    }
  }
  return narrow->count != 0;
}

bool getComment(ArchiveReader* reader, GrowArray<char>* narrow, GrowArray<WideChar>* wide) {
  if (!reader->hasComment) return false;
  FilePositionGuard guard(&reader->file);
  // Old-style comments are not decoded: such an archive has no comment for us.
  if (reader->mainHeader.flags & ARC_OLD_COMMENT) return false;
  reader->file.seekOrReport((int64)reader->archiveStart + MARKER_SIZE + reader->mainHeader.headerSize, SeekOrigin::Start);
  if (reader->searchSubBlock("CMT") == 0) return false;
  bool unicode = (reader->subHeader.attributes & SUB_ATTR_UNICODE_TEXT) != 0;
  GrowArray<byte> data;
  data.init();
  bool found = readSubData(reader, &data, 0) && commentText(&data, unicode, narrow, wide);
  data.release();
  return found;
}

bool readSubData(ArchiveReader* reader, GrowArray<byte>* out, File* file) {
  FileHeader* header = &reader->subHeader;
  if (reader->computedCrc != header->headerCrc) {
    reportEngineError(reader->archiveName, loadText(MSG_SUBDATA_HEADER));
    setErrorCode(EXIT_CRC);
    return false;
  }
  if (header->method < METHOD_STORED || header->method > METHOD_BEST ||
      header->decoderVersion > MAX_SUB_DATA_VERSION) {
    reportEngineError(reader->archiveName, loadText(MSG_SUBDATA_METHOD));
    return false;
  }
  if (out) out->resize(0);
  bool split = (header->flags & FILE_SPLIT_AFTER) != 0;
  if (header->packedSizeLow == 0 && !split) return true;
  // Without a password encrypted data counts as absent, silently.
  bool encrypted = (header->flags & FILE_ENCRYPTED) != 0;
  if (encrypted && reader->password()[0] == 0) return false;

  if (!file && header->unpackedSizeLow > MEMORY_SUB_DATA_LIMIT) {
    reportEngineError(reader->archiveName, loadText(MSG_SUBDATA_CRC), header->name);
    setErrorCode(EXIT_CRC);
    return false;
  }

  DataIo io;
  io.start(reader, header, file);
  if (encrypted) {
    io.setDataEncryption(header->decoderVersion, reader->password(), (header->flags & FILE_SALT) ? header->salt : 0,
                         header->decoderVersion >= KDF_INTACT_INPUT_VERSION);
  }
  io.packedBytesLeft = header->packedSizeLow;
  if (!file) {
    // Stored data that ends in this volume cannot be longer than its packed size.
    size_t room = header->unpackedSizeLow;
    if (header->method == METHOD_STORED && !split && room > header->packedSizeLow) room = header->packedSizeLow;
    io.setToMemory(out, room);
  }
  reader->file.seekOrReport(reader->nextBlockPos - (int64)header->packedSize, SeekOrigin::Start);
  if (header->method == METHOD_STORED) {
    io.unstore(header->unpackedSizeLow);
  } else {
    StreamDecoder decoder(&io);
    decoder.prepareWindow();
    decoder.destinationSize = header->unpackedSizeLow;
    decoder.decodeFile(header->decoderVersion, false);
  }
  if (~io.dataCrc != header->dataCrc) {
    reportEngineError(reader->archiveName, loadText(MSG_SUBDATA_CRC), header->name);
    setErrorCode(EXIT_CRC);
    if (out) out->resize(0);
    return false;
  }
  return true;
}
