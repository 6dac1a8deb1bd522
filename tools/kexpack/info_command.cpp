// kexpack info: what an installer carries besides its entries.
#include <cstdio>

#include "archive/archive_reader.h"
#include "cli_options.h"
#include "commands.h"
#include "console_ui.h"
#include "installer_info.h"

int runInfo(const ParsedArgs& parsed) {
  // Paths of NAME_SIZE characters or more are refused here, before the reader opens them.
  if (parsed.operands.size() != 1) throw UsageError("need exactly one INSTALLER");
  const std::string& installer = parsed.operands[0];
  if (installer.size() >= NAME_SIZE) throw std::runtime_error(installer + ": path too long");

  ConsoleOptions console;
  console.password = parsed.value("password");
  startConsole(console);
  ArchiveReader reader(nullptr);
  bool opened = reader.openArchive(installer.c_str(), nullptr);
  // A file whose archive starts at offset 0 has no module in front. It is reported as such and
  // then, like a failed open, ends the command with exit code 2.
  if (opened && reader.archiveStart == 0) std::fprintf(stderr, "kexpack: %s: an archive, not an installer\n", installer.c_str());
  if (!opened || reader.archiveStart == 0) {
    finishConsole();
    return 2;
  }
  printInstallerDetails(installer, reader.archiveStart, stdout);
  // The script is the archive comment. printComment prints it under this label, with a separator
  // after it, only when the archive has one.
  std::printf("archive: at offset %u\n", reader.archiveStart);
  std::printf("script:\n");
  printComment(&reader);
  finishConsole();
  return 0;
}
