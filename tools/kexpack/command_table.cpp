/*
 * Holds the one description of kexpack's command line. It gives each command's name, operands,
 * help paragraphs, options and exit statuses, plus the program-wide options, environment
 * variables, files and examples. makeProgram fills a ProgramSpec once, and programSpec keeps it in
 * a function-local static, so every lookup sees the same object. commandSpec and commandOption
 * look entries up by exact name, and splitWords turns an option's blank-separated choices into
 * words. The two lookups throw different types because an unknown command name comes from the user
 * while an unknown option name comes from the program itself.
 */
#include "command_table.h"

#include <sstream>
#include <stdexcept>

namespace {

// The exit statuses of the installer's engine, shared by t and x, whose exit status is the
// engine's. Codes are strings so that entries like "128+N" fit the same field.
const std::vector<ExitStatusText> kEngineExitStatus = {
    {"0", "success"},
    {"1", "warning: something was skipped, nothing was extracted, or encrypted data and no password"},
    {"2", "fatal error (read, seek or close failed; a volume is not an archive); also a mistake in the "
          "command line"},
    {"3", "damaged data: a CRC or header check failed"},
    {"5", "write error"},
    {"6", "the archive cannot be opened"},
    {"8", "not enough memory"},
    {"9", "a file or folder cannot be created"},
    {"255", "stopped by the user (Ctrl-C, a stop signal, no password typed)"},
};

// Copied by value into the option lists of l, info, t and x, so those four accept -p PASS. The a
// command declares its own --password with an optional value and no short form.
const OptionSpec kPassword = {.longName = "password", .shortName = 'p', .valueName = "PASS",
                              .help = "password of encrypted entries and headers"};

// Returns the whole table by value, and programSpec calls it only once.
ProgramSpec makeProgram() {
  ProgramSpec program;
  program.summary = "build, list, test and extract installers and archives";
  // commandSpec scans this list in order and takes the first name that matches. Each of the six
  // names appears once. In the messages entry, the second description paragraph begins with two
  // blanks, so it is printed as it stands as an example line.
  program.commands = {
      {
          .name = "a",
          .operands = "OUT PATH...",
          .summary = "make the archive OUT (with --sfx an installer) from the files and folders PATH...",
          .description =
              {"Make the archive OUT from the files and folders PATH... (folders recursively, symbolic links "
               "followed). OUT is replaced if it exists. With --sfx, OUT is an installer: the module in front, the "
               "archive behind it, and the archive comment (--script) is the installer's script.",
               "Each PATH is stored under its name as given, without a leading '/' and without '..' parts; '.' "
               "stores the contents of the current folder. Entries are stored in sorted order, each folder before "
               "its contents.",
               "The same files, names, times and options give the same bytes on every machine. When "
               "SOURCE_DATE_EPOCH is set or --mtime is given, no stored time is later than that moment, creation "
               "and access times are taken from the modification time, and times are written in UTC instead of "
               "the local time zone: neither the clock nor the zone of the machine shows in the archive."},
          .options =
              {
                  {.longName = "directory", .shortName = 'C', .valueName = "DIR",
                   .help = "take the PATHs relative to DIR"},
                  {.longName = "script", .valueName = "FILE",
                   .help = "store the bytes of FILE as the archive comment (the installer's script)"},
                  {.longName = "sfx", .valueName = "MODULE", .help =
                       "make an installer: put the installer module MODULE in front of the archive; without "
                       "=MODULE, the module installed with kexpack (or the build tree's, when kexpack runs from "
                       "its build tree)",
                   .valueOptional = true},
                  {.longName = "messages", .valueName = "FILE",
                   .help = "put the message block FILE (translated texts, see 'kexpack messages --help') between "
                           "the module and the archive"},
                  {.longName = "method", .shortName = 'm', .valueName = "METHOD",
                   .help = "store, fastest, fast, normal (the default), good, best or ppm; a file that does not "
                           "shrink is stored. fastest to good are LZ levels; ppm codes with the PPM model; best "
                           "weighs the strongest LZ level against PPM on samples: for each 1 MiB piece of a file, or "
                           "once for a solid archive",
                   .choices = "store fastest fast normal good best ppm"},
                  {.longName = "ppm-order", .valueName = "N",
                   .help = "context order of the PPM model: 2 to 16, or 19, 22, .. up to 64 (default 12)"},
                  {.longName = "ppm-memory", .valueName = "MIB",
                   .help = "memory of the PPM model, 1 to 256 MiB (default 128); extracting needs the same"},
                  {.longName = "solid", .shortName = 's',
                   .help = "pack all files as one stream: a better ratio, but damage to one file spoils the "
                           "files after it"},
                  {.longName = "jobs", .shortName = 'j', .valueName = "N",
                   .help = "pack up to N files at once, on N threads (default: the number of processors kexpack may run on); the "
                           "files of a non-solid archive are packed side by side, a solid archive is one stream. "
                           "The archive is the same whatever N is"},
                  {.longName = "password", .valueName = "PASS",
                   .help = "encrypt the files' data with PASS (AES-128, at most 127 bytes); without =PASS it is "
                           "asked twice at the terminal. Encryption salts come from the system's random source: "
                           "an encrypted archive is the one output that differs from run to run",
                   .valueOptional = true},
                  {.longName = "encrypt-headers",
                   .help = "encrypt every header after the main one and the comment too: names and sizes need the "
                           "password (needs --password)"},
                  {.longName = "crypt-version", .valueName = "N",
                   .help = "36 (the default) or 29, the older key derivation", .choices = "36 29"},
                  {.longName = "mtime", .valueName = "DATE",
                   .help = "store no time later than DATE: @SECONDS since 1970, or YYYY-MM-DD[THH:MM:SS] in "
                           "UTC; takes the place of SOURCE_DATE_EPOCH"},
                  {.longName = "no-filters",
                   .help = "pack without the filters chosen by content (x86 code and the like), which the "
                           "installer runs when it unpacks"},
                  {.longName = "verify",
                   .help = "test the written archive (all its volumes) with the installer's engine; on a fault none of it "
                           "is kept"},
                  {.longName = "volume-size", .valueName = "SIZE",
                   .help = "write volumes of at most SIZE bytes (suffix k, M or G: 1024, 1024^2, 1024^3): "
                           "OUT.part1.kex, OUT.part2.kex, ... (setup.part1.exe, setup.part2.kex, ... with --sfx: "
                           "the first volume is the installer; --sign-with signs it, the signature comes on top of SIZE)"},
                  {.longName = "old-volume-names", .help = "name volumes OUT, OUT.k00, OUT.k01, ... instead"},
                  {.longName = "acl", .valueName = "PATH=FILE",
                   .help = "store the bytes of FILE (a self-relative security descriptor) as the Windows security "
                           "of the entry PATH"},
                  {.longName = "stream", .valueName = "PATH:NAME=FILE",
                   .help = "store FILE as the alternate data stream NAME of the entry PATH (both repeatable; PATH as "
                           "stored, '/' or '\\' between folders)"},
                  {.longName = "icon", .valueName = "FILE.ico",
                   .help = "with --sfx: the installer shows this icon (every image of the .ico) in place of the "
                           "module's"},
                  {.longName = "version-info", .valueName = "KEY=VALUE",
                   .help = "with --sfx, repeatable: version information of the installer (FileDescription, "
                           "ProductName, ProductVersion, FileVersion, CompanyName, LegalCopyright, Comments; the "
                           "numeric versions from the dotted strings)"},
                  {.longName = "elevation", .valueName = "LEVEL",
                   .help = "with --sfx: the execution level the manifest asks for: asInvoker (the module's), "
                           "highestAvailable or requireAdministrator",
                   .choices = "asInvoker highestAvailable requireAdministrator"},
                  {.longName = "sign-with", .valueName = "COMMAND",
                   .help = "with --sfx: run COMMAND on the finished installer (with --volume-size: its first "
                           "volume) to sign it; {in} and {out} stand for the unsigned and the signed file, e.g. 'osslsigncode sign -pkcs12 me.p12 -pass PASS -n "
                           "App -in {in} -out {out}'"},
                  {.longName = "verbose", .shortName = 'v', .help = "print each stored name"},
              },
          .exitStatus =
              {
                  {"0", "all entries stored"},
                  {"1", "the archive was written, but some entries were left out (see the warnings)"},
                  {"2", "error: no archive written (also when --verify finds a fault)"},
                  {"128+N", "stopped by signal N: no archive written"},
              },
      },
      {
          .name = "l",
          .operands = "ARCHIVE",
          .summary = "list the entries of an archive or installer",
          .description =
              {"List the entries of ARCHIVE (an archive or an installer): attributes, size, packed size, "
               "modification time (as stored: local time of the machine that made it), method (a '*' marks encrypted "
               "data) and name. For an "
               "installer the offset of the archive and the version of the module come first."},
          .options =
              {
                  {.longName = "comment", .shortName = 'c',
                   .help = "also print the archive comment (the installer's script)"},
                  {.longName = "json",
                   .help = "print one JSON object: the archive's facts and an array with an object per entry "
                           "(name, sizes, times, attributes, method, solid, encrypted, CRC)"},
                  kPassword,
              },
          .exitStatus =
              {
                  {"0", "listed"},
                  {"1", "listed, but some headers are damaged"},
                  {"2", "error: not an archive, cannot be opened, or a mistake in the command line"},
              },
      },
      {
          .name = "info",
          .operands = "INSTALLER",
          .summary = "show what an installer carries besides its entries",
          .description = {"Show what INSTALLER carries: the module's size, the message block's size, whether it "
                          "is signed, its icon sizes, execution level and version strings, the archive's offset "
                          "and the script (the archive comment)."},
          .options = {kPassword},
          .exitStatus =
              {
                  {"0", "shown"},
                  {"2", "error: not an installer or not an archive, cannot be opened, or a mistake in the command "
                        "line"},
              },
      },
      {
          .name = "t",
          .operands = "ARCHIVE",
          .summary = "test every entry: decode it and check its CRC, write nothing",
          .description = {"Test every entry of ARCHIVE with the installer's own engine: decode it and check its "
                          "CRC, write nothing. The exit status is the one the installer would end with."},
          .options = {kPassword},
          .exitStatus = kEngineExitStatus,
      },
      {
          .name = "x",
          .operands = "ARCHIVE",
          .summary = "extract every entry with the installer's own engine",
          .description =
              {"Extract every entry of ARCHIVE (an archive or an installer) with the installer's engine: folders, "
               "times, attributes; damaged files are not left behind. The installer's script is not run.",
               "Without --overwrite or --skip-existing the question is asked when standard input is a terminal; "
               "else existing files are kept. Security descriptors and alternate data streams stored for Windows are "
               "checked but not written on this system."},
          .options =
              {
                  {.longName = "output", .shortName = 'o', .valueName = "DIR",
                   .help = "extract into DIR (made if missing) instead of the current folder"},
                  kPassword,
                  {.longName = "overwrite", .help = "replace existing files without asking"},
                  {.longName = "skip-existing", .help = "keep existing files without asking"},
              },
          .exitStatus = kEngineExitStatus,
      },
      {
          .name = "messages",
          .operands = "--template",
          .summary = "print the installer module's texts for translators",
          .description =
              {"Print a message block with every text of the installer module, ready to translate: the string "
               "table and the captions and control texts of its six dialogs. Keep each key, replace the quoted "
               "texts, and build an installer with the translated block:",
               "  kexpack a --sfx --messages=FILE OUT PATH..."},
          .options =
              {
                  {.longName = "template", .help = "print the block"},
                  {.longName = "codepage", .valueName = "N",
                   .help = "compute the keys over the texts as the module sees them under ANSI code page N, and "
                           "write the block in it (default 936; 65001 for UTF-8)"},
                  {.longName = "output", .shortName = 'o', .valueName = "FILE",
                   .help = "write the block to FILE instead of the standard output"},
              },
          .exitStatus = {{"0", "written"}, {"2", "error"}},
      },
  };
  // --help is added here rather than in each entry. Because this runs before the table is stored,
  // every CommandSpec has --help as its last option, and commandOption(command, "help") always
  // finds it.
  for (CommandSpec& command : program.commands) {
    command.options.push_back({.longName = "help", .help = "show this help and exit"});
  }
  // These options are the only ones accepted when no command is given.
  program.options = {
      {.longName = "help", .help = "show this help and exit"},
      {.longName = "version", .help = "print the version of kexpack and the installer module it uses, and exit"},
  };
  // One entry may name several variables. The order given matches the order consoleLanguage reads
  // them, where the first non-empty one decides.
  program.environment = {
      {"SOURCE_DATE_EPOCH",
       "seconds since 1970-01-01 00:00 UTC: kexpack a stores no later time (see --mtime), for reproducible "
       "installers"},
      {"LC_ALL, LC_MESSAGES, LANG",
       "the first one set chooses the language of the messages of x, t and l: Chinese for zh_*, English "
       "otherwise. The installer module keeps its own texts."},
  };
  // Descriptive text only; the lookup of the module itself is not done here.
  program.files = {
      {"/usr/share/kexsfx/kexsfx.exe",
       "the installer module that kexpack a --sfx takes without =MODULE; kexpack looks for it in "
       "../share/kexsfx/ beside the folder it runs from"},
  };
  // The second field holds the command lines, each indented four blanks and joined by newlines. In
  // the printf line, "\\n" prints as the two characters \n, which the shell's printf then turns
  // into newlines in script.txt.
  program.examples = {
      {"Build an installer that shows a title, suggests a destination folder and starts example.exe after "
       "extraction, then list and test it:",
       "    printf 'Title=Example\\nPath=Example\\nSetup=example.exe\\n' >script.txt\n"
       "    kexpack a --sfx --script=script.txt --method=best setup.exe -C files .\n"
       "    kexpack l setup.exe\n"
       "    kexpack t setup.exe"},
      {"Extract an installer without Windows:", "    kexpack x setup.exe -o unpacked"},
  };
  // The returned value initialises the static in programSpec, which keeps it for the rest of the
  // run.
  return program;
}

}  // namespace

// Built on the first call, and the language makes that initialisation happen once even with
// several threads. References handed out by the functions below stay valid until the program ends.
const ProgramSpec& programSpec() {
  static const ProgramSpec program = makeProgram();
  return program;
}

// Matching is exact and case-sensitive, with no abbreviation as long options get in findLong. For
// example, "list" throws UsageError("unknown command 'list'"), which the header ties to exit
// status 2.
const CommandSpec& commandSpec(const std::string& name) {
  for (const CommandSpec& command : programSpec().commands) {
    if (name == command.name) return command;
  }
  throw UsageError("unknown command '" + name + "'");
}

// Also exact, with no prefix matching. An absent name means the calling code and the table
// disagree, not that the user typed something wrong, so it throws std::logic_error instead of
// UsageError.
const OptionSpec& commandOption(const CommandSpec& command, const std::string& longName) {
  for (const OptionSpec& option : command.options) {
    if (longName == option.longName) return option;
  }
  throw std::logic_error(std::string("command ") + command.name + " has no option --" + longName);
}

// Null gives an empty list. Any run of whitespace separates words, so "36 29" gives {"36", "29"}
// and "store fastest fast normal good best ppm" gives seven words.
std::vector<std::string> splitWords(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text ? text : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}
