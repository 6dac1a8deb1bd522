// kexpack l: lists the entries of an archive or installer with the engine's reader.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/comment.h"
#include "cli_options.h"
#include "command_table.h"
#include "commands.h"
#include "console_ui.h"
#include "core/error_state.h"
#include "file_tree.h"
#include "module_file.h"
#include "installer_info.h"
#include "platform/text.h"
#include "printable.h"

static std::string methodName(const FileHeader& h) {
  // The names are the choices of the "a" command's method option, in order, indexed from
  // METHOD_STORED. They are split once and kept for every later call.
  static const std::vector<std::string> names = splitWords(commandOption(commandSpec("a"), "method").choices);
  if (h.isDirectory()) return "";
  size_t index = (size_t)(h.method - METHOD_STORED);
  // Values below METHOD_STORED or past the list show as "?". Folders get an empty name.
  return h.method >= METHOD_STORED && index < names.size() ? names[index] : "?";
}

// Letters take fixed places in "D R H A" order, with a dot for a clear bit: attributes 0x21 give
// ".R.A".
static std::string attributeText(uint32 a) {
  std::string text = "....";
  if (a & 0x10) text[0] = 'D';
  if (a & 0x01) text[1] = 'R';
  if (a & 0x02) text[2] = 'H';
  if (a & 0x20) text[3] = 'A';
  return text;
}

// The entry's name in UTF-8: the Unicode form when there is one.
static std::string entryName(const FileHeader& h) {
  // The buffer allows up to three UTF-8 bytes per name unit.
  char text[NAME_SIZE * 3];
  // The Unicode name is used whenever its first unit is nonzero. Otherwise the OEM name is
  // converted.
  if (h.nameW[0] != 0) {
    wideToUtf8(h.nameW, text, sizeof text);
  } else {
    oemToAnsi(h.name, text);  // ANSI is UTF-8 on this host
  }
  return printable(text);
}

void printComment(ArchiveReader* reader) {
  GrowArray<char> text;
  text.init();
  // Nothing is printed, not even the separator, when getComment finds no comment. The buffer is
  // released either way.
  if (getComment(reader, &text, nullptr)) {
    std::string shown = printable(std::string_view(text.items, text.count), true);
    std::fputs(shown.c_str(), stdout);
    // A newline is added only when the comment lacks one, so the separator always starts its own
    // line.
    if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
    std::fputs("--------\n", stdout);
  }
  text.release();
}

// What the listing tells about one entry.
struct ListedEntry {
  std::string name;
  bool folder = false, solid = false, encrypted = false;
  uint64 size = 0, packed = 0;
  uint32 attributes = 0, crc = 0;
  std::string method;
  TimeRecord modified{}, created{}, accessed{};
};

static std::string jsonString(const std::string& text) {
  bool valid = isValidUtf8(text);
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80 && !valid) {
      out += "\\ufffd";
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// ISO 8601 without a zone: the archive keeps the local time of the machine that made it.
static std::string jsonTime(const TimeRecord& t) {
  // A year of 0 marks a time the entry does not have; JSON gets null.
  if (t.year == 0) return "null";
  char text[48];
  int length = std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                             t.minute, t.second);
  // The fraction always takes seven digits, so subSecond 5 prints as ".0000005".
  if (t.subSecond != 0) length += std::snprintf(text + length, sizeof text - length, ".%07d", t.subSecond);
  std::snprintf(text + length, sizeof text - length, "\"");
  return text;
}

static std::string moduleVersionOf(const std::string& archive, uint32 moduleSize) {
  std::ifstream in(archive, std::ios::binary);
  std::vector<uint8_t> module(moduleSize);
  // A file shorter than moduleSize leaves fewer bytes. The vector is cut to what was read before
  // the version lookup.
  in.read((char*)module.data(), moduleSize);
  module.resize((size_t)in.gcount());
  return moduleVersion(module);
}

struct ArchiveFacts {
  // moduleSize is the archive's start offset; 0 means a plain archive.
  uint32 moduleSize = 0;
  std::string moduleVersion;
  bool comment = false, solid = false, encryptedHeaders = false, partNumbering = false, nextVolume = false;
};

static void printJson(const ArchiveFacts& facts, const std::vector<ListedEntry>& entries) {
  std::string out = "{\n  \"installer\": ";
  // A plain archive gets "installer": null rather than an object.
  if (facts.moduleSize == 0) {
    out += "null";
  } else {
    out += "{\"archiveOffset\": " + std::to_string(facts.moduleSize) + ", \"moduleVersion\": " +
           (facts.moduleVersion.empty() ? "null" : jsonString(facts.moduleVersion)) + "}";
  }
  auto flag = [](bool value) { return value ? "true" : "false"; };
  out += std::string(",\n  \"comment\": ") + flag(facts.comment) + ",\n  \"solid\": " + flag(facts.solid) +
         ",\n  \"encryptedHeaders\": " + flag(facts.encryptedHeaders) + ",\n  \"volumes\": {\"partNumbering\": " +
         flag(facts.partNumbering) + ", \"nextVolume\": " + flag(facts.nextVolume) + "},\n  \"entries\": [";
  for (size_t i = 0; i < entries.size(); i++) {
    const ListedEntry& e = entries[i];
    // Eight hex digits plus the terminator.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", e.crc);
    out += std::string(i ? "," : "") + "\n    {\"name\": " + jsonString(e.name) + ", \"folder\": " + flag(e.folder) +
           ", \"size\": " + std::to_string(e.size) + ", \"packedSize\": " + std::to_string(e.packed) +
           ", \"modified\": " + jsonTime(e.modified) + ", \"created\": " + jsonTime(e.created) +
           ", \"accessed\": " + jsonTime(e.accessed) + ", \"attributes\": " + std::to_string(e.attributes) +
           ", \"method\": " + (e.folder ? "null" : jsonString(e.method)) + ", \"solid\": " + flag(e.solid) +
           ", \"encrypted\": " + flag(e.encrypted) + ", \"crc32\": " + (e.folder ? "null" : jsonString(crc)) + "}";
  }
  // An empty entry list closes as "[]" on the same line.
  out += entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
  std::fputs(out.c_str(), stdout);
}

static void printText(const ArchiveFacts& facts, const std::vector<ListedEntry>& entries) {
  std::printf("Attr %14s %14s  %-19s  %-7s  %s\n", "Size", "Packed", "Modified", "Method", "Name");
  uint64 files = 0, folders = 0, totalSize = 0, totalPacked = 0;
  for (const ListedEntry& e : entries) {
    const TimeRecord& t = e.modified;
    std::printf("%s %14" PRIu64 " %14" PRIu64 "  %04d-%02d-%02d %02d:%02d:%02d  %-7s  %s\n",
                attributeText(e.attributes).c_str(), e.size, e.packed, t.year, t.month, t.day, t.hour, t.minute,
                t.second, (e.method + (e.encrypted ? "*" : "")).c_str(), e.name.c_str());
    (e.folder ? folders : files)++;
    totalSize += e.size;
    totalPacked += e.packed;
  }
  std::printf("%" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " bytes, %" PRIu64 " packed%s%s\n", files, folders,
              totalSize, totalPacked, facts.solid ? ", solid" : "", facts.encryptedHeaders ? ", encrypted headers" : "");
}

int runList(const ParsedArgs& parsed) {
  if (parsed.operands.size() != 1) throw UsageError("need exactly one ARCHIVE");
  const std::string& archive = parsed.operands[0];
  if (archive.size() >= NAME_SIZE) throw std::runtime_error(archive + ": path too long");
  bool json = parsed.has("json");
  // The comment is printed as plain text on stdout, which would break the JSON document.
  if (json && parsed.has("comment")) throw UsageError("--json and --comment exclude each other");

  ConsoleOptions console;
  console.password = parsed.value("password");
  startConsole(console);
  ArchiveReader reader(nullptr);
  // An archive that cannot be opened ends with exit code 2, before anything is printed to stdout.
  if (!reader.openArchive(archive.c_str(), nullptr)) {
    finishConsole();
    return 2;
  }
  ArchiveFacts facts;
  facts.moduleSize = reader.archiveStart;
  facts.comment = reader.hasComment;
  facts.solid = reader.solid;
  facts.encryptedHeaders = reader.encryptedHeaders;
  facts.partNumbering = (reader.mainHeader.flags & ARC_PART_NUMBERING) != 0;
  // The version is read once and used by both output forms.
  if (facts.moduleSize > 0) facts.moduleVersion = moduleVersionOf(archive, facts.moduleSize);
  // In text mode the installer lines, then the comment, then the module details all come before
  // the column header.
  if (!json && facts.moduleSize > 0) {
    std::printf("installer: archive at offset %u\n", facts.moduleSize);
    std::printf("module: %s\n", facts.moduleVersion.empty() ? "no version resource"
                                                             : ("kexsfx " + facts.moduleVersion).c_str());
  }
  if (parsed.has("comment")) printComment(&reader);
  if (!json && reader.archiveStart > 0) printInstallerDetails(archive, reader.archiveStart, stdout);

  std::vector<ListedEntry> entries;
  // The loop stops at the end block or when readHeader returns 0 or less. Blocks other than files
  // are skipped through seekToNext.
  while (reader.readHeader() > 0 && reader.currentBlockType != BLOCK_END) {
    if (reader.currentBlockType == BLOCK_FILE) {
      const FileHeader& h = reader.fileHeader;
      ListedEntry e;
      e.name = entryName(h);
      e.folder = h.isDirectory();
      e.solid = (h.flags & FILE_SOLID) != 0;
      e.encrypted = (h.flags & FILE_ENCRYPTED) != 0;
      e.size = h.unpackedSize;
      e.packed = h.packedSize;
      e.attributes = h.attributes;
      e.crc = h.dataCrc;
      e.method = methodName(h);
      e.modified = h.modification;
      e.created = h.creation;
      e.accessed = h.access;
      entries.push_back(e);
    }
    reader.seekToNext();
  }
  // This is true only when the loop stopped on an end block whose lowest flag bit is set; a stop
  // on a read failure gives false.
  facts.nextVolume = reader.currentBlockType == BLOCK_END && (reader.endHeader.flags & 0x0001) != 0;
  if (json) printJson(facts, entries);
  else printText(facts, entries);
  finishConsole();
  // Exit code 1 means the listing was printed, but a header was broken or an error was recorded on
  // the way.
  return reader.brokenHeader || errorState.code != 0 ? 1 : 0;
}
