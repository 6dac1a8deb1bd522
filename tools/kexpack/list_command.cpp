// kexpack l: lists the entries of an archive or installer with the engine's reader.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "extract/comment.h"
#include "cli_options.h"
#include "commands.h"
#include "console_ui.h"
#include "core/error_state.h"
#include "installer_info.h"
#include "platform/text.h"
#include "printable.h"

static const char kListHelp[] =
    "Usage: kexpack l [OPTION]... ARCHIVE\n"
    "List the entries of ARCHIVE (an archive or an installer): attributes, size,\n"
    "packed size, modification time (local), method and name.\n"
    "\n"
    "  -c, --comment        also print the archive comment (the SFX script)\n"
    "  -p, --password=PASS  password of encrypted headers\n"
    "      --help           show this help and exit\n"
    "\n"
    "Exit status: 0 listed, 1 listed but some headers are damaged, 2 error (not an\n"
    "archive, cannot be opened, or a mistake in the command line).\n";

static const char* methodName(const FileHeader& h) {
  static const char* const names[] = {"store", "fastest", "fast", "normal", "good", "best"};
  if (h.isDirectory()) return "";
  return h.method >= METHOD_STORED && h.method <= METHOD_BEST ? names[h.method - METHOD_STORED] : "?";
}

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
  char text[NAME_SIZE * 3];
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
  if (getComment(reader, &text, nullptr)) {
    std::string shown = printable(std::string_view(text.items, text.count), true);
    std::fputs(shown.c_str(), stdout);
    if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
    std::fputs("--------\n", stdout);
  }
  text.release();
}

int runList(const std::vector<std::string>& args) {
  ParsedArgs parsed = parseArgs(args, {{"comment", 'c', false}, {"password", 'p', true}, {"help", 0, false}});
  if (parsed.has("help")) {
    std::fputs(kListHelp, stdout);
    return 0;
  }
  if (parsed.operands.size() != 1) throw UsageError("need exactly one ARCHIVE");
  const std::string& archive = parsed.operands[0];
  if (archive.size() >= NAME_SIZE) throw std::runtime_error(archive + ": path too long");

  ConsoleOptions console;
  console.password = parsed.value("password");
  startConsole(console);
  ArchiveReader reader(nullptr);
  if (!reader.openArchive(archive.c_str(), nullptr)) {
    finishConsole();
    return 2;
  }
  if (reader.archiveStart > 0) std::printf("installer: archive at offset %u\n", reader.archiveStart);
  if (parsed.has("comment")) printComment(&reader);
  if (reader.archiveStart > 0) printInstallerDetails(archive, reader.archiveStart, stdout);

  std::printf("Attr %14s %14s  %-19s  %-7s  %s\n", "Size", "Packed", "Modified", "Method", "Name");
  uint64 files = 0, folders = 0, totalSize = 0, totalPacked = 0;
  while (reader.readHeader() > 0 && reader.currentBlockType != BLOCK_END) {
    if (reader.currentBlockType == BLOCK_FILE) {
      const FileHeader& h = reader.fileHeader;
      const TimeRecord& t = h.modification;
      std::printf("%s %14" PRIu64 " %14" PRIu64 "  %04d-%02d-%02d %02d:%02d:%02d  %-7s  %s\n",
                  attributeText(h.attributes).c_str(), h.unpackedSize, h.packedSize, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, methodName(h), entryName(h).c_str());
      (h.isDirectory() ? folders : files)++;
      totalSize += h.unpackedSize;
      totalPacked += h.packedSize;
    }
    reader.seekToNext();
  }
  std::printf("%" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " bytes, %" PRIu64 " packed%s\n", files, folders,
              totalSize, totalPacked, reader.solid ? ", solid" : "");
  finishConsole();
  return reader.brokenHeader || errorState.code != 0 ? 1 : 0;
}
