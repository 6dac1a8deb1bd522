#include "help_text.h"

#include <sstream>

namespace {

constexpr size_t kWidth = 79;
constexpr size_t kHelpColumn = 24;  // where option help starts in --help

// The words of text in lines of at most kWidth columns; the first line continues one
// that has `used` columns, the others start with `indent` blanks.
std::string fill(const std::string& text, size_t indent, size_t used) {
  std::string out;
  std::istringstream words(text);
  bool first = true;
  for (std::string word; words >> word;) {
    if (!first && used + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
    } else if (!first) {
      out += ' ';
      used++;
    }
    out += word;
    used += word.size();
    first = false;
  }
  return out;
}

bool isExample(const std::string& paragraph) { return paragraph.compare(0, 2, "  ") == 0; }

std::string optionLabel(const OptionSpec& option) {
  std::string label = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
  label += std::string("--") + option.longName;
  if (option.takesValue()) {
    label += option.valueOptional ? std::string("[=") + option.valueName + "]" : std::string("=") + option.valueName;
  }
  return label;
}

std::string optionLines(const std::vector<OptionSpec>& options) {
  std::string out;
  for (const OptionSpec& option : options) {
    std::string line = "  " + optionLabel(option);
    if (line.size() + 2 > kHelpColumn) line += "\n" + std::string(kHelpColumn, ' ');
    else line += std::string(kHelpColumn - line.size(), ' ');
    out += line + fill(option.help, kHelpColumn, kHelpColumn) + "\n";
  }
  return out;
}

std::string namedLines(const std::vector<NamedText>& items) {
  std::string out;
  for (const NamedText& item : items) out += "  " + std::string(item.name) + "\n      " + fill(item.text, 6, 6) + "\n";
  return out;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = (char)(text[0] - 'a' + 'A');
  return text;
}

// Text for roff: backslashes and hyphens escaped, no control character at a line start.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    if (c == '\n') out += "\\&";
  }
  return (out.empty() || (out[0] != '.' && out[0] != '\'')) ? out : "\\&" + out;
}

std::string roffExample(const std::string& lines) {
  std::string out = ".PP\n.RS\n.nf\n";
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) out += roff(line.substr(line.find_first_not_of(' '))) + "\n";
  return out + ".fi\n.RE\n";
}

std::string roffOption(const OptionSpec& option) {
  std::string label = option.shortName ? std::string("\\fB\\-") + option.shortName + "\\fR, " : "";
  label += "\\fB\\-\\-" + roff(option.longName) + "\\fR";
  if (option.takesValue()) {
    std::string value = "\\fI" + std::string(option.valueName) + "\\fR";
    label += option.valueOptional ? "[=" + value + "]" : "=" + value;
  }
  return ".TP\n" + label + "\n" + roff(option.help) + "\n";
}

std::string usageLine(const CommandSpec& command) {
  return std::string("kexpack ") + command.name + " [OPTION]... " + command.operands;
}

}  // namespace

std::string programHelp() {
  const ProgramSpec& program = programSpec();
  std::string out = "Usage: kexpack COMMAND [OPTION]... ARGUMENT...\n" + capitalised(program.summary) + ".\n\nCommands:\n";
  for (const CommandSpec& command : program.commands) {
    std::string line = "  " + std::string(command.name);
    line += std::string(12 - line.size(), ' ');
    out += line + fill(command.summary, 12, 12) + "\n";
  }
  out += "\n" + optionLines(program.options);
  out += "\nRun 'kexpack COMMAND --help' for the options and exit status of a command.\n";
  out += "\nEnvironment:\n" + namedLines(program.environment);
  out += "\nFiles:\n" + namedLines(program.files);
  out += "\nExamples:\n";
  for (const NamedText& example : program.examples) out += "  " + fill(example.name, 2, 2) + "\n" + example.text + "\n";
  return out;
}

std::string commandHelp(const CommandSpec& command) {
  std::string out = "Usage: " + usageLine(command) + "\n";
  for (const char* paragraph : command.description) {
    out += isExample(paragraph) ? std::string(paragraph) + "\n" : fill(paragraph, 0, 0) + "\n";
    out += "\n";
  }
  out += optionLines(command.options);
  out += "\nExit status:\n";
  for (const ExitStatusText& status : command.exitStatus) {
    std::string line = "  " + std::string(status.code);
    line += std::string(9 - line.size(), ' ');
    out += line + fill(status.meaning, 9, 9) + "\n";
  }
  return out;
}

std::string manPage(const std::string& version) {
  const ProgramSpec& program = programSpec();
  std::string out = ".\\\" Made by kexpack-docs from the texts of kexpack --help; do not edit.\n";
  out += ".TH KEXPACK 1 \"\" \"kexsfx " + version + "\" \"User Commands\"\n";
  out += ".SH NAME\nkexpack \\- " + roff(program.summary) + "\n.SH SYNOPSIS\n";
  for (const CommandSpec& command : program.commands) {
    out += ".B kexpack " + roff(command.name) + "\n[\\fIOPTION\\fR]... \\fI" + roff(command.operands) + "\\fR\n.br\n";
  }
  out += ".B kexpack \\-\\-help\n.br\n.B kexpack \\-\\-version\n";
  out += ".SH DESCRIPTION\n\\fBkexpack\\fR is the tool that makes self\\-extracting installers for 32\\-bit Windows: "
         "it puts the installer module in front of an archive of the files. It also lists, tests and extracts "
         "archives and installers with the installer's own engine.\n";
  out += ".SH OPTIONS\n";
  for (const OptionSpec& option : program.options) out += roffOption(option);
  out += ".SH COMMANDS\n";
  for (const CommandSpec& command : program.commands) {
    out += ".SS \"" + roff(usageLine(command)) + "\"\n";
    for (const char* paragraph : command.description) {
      out += isExample(paragraph) ? roffExample(paragraph) : ".PP\n" + roff(paragraph) + "\n";
    }
    for (const OptionSpec& option : command.options) out += roffOption(option);
    out += ".PP\nExit status:\n";
    for (const ExitStatusText& status : command.exitStatus) {
      out += ".TP\n.B " + roff(status.code) + "\n" + roff(status.meaning) + "\n";
    }
  }
  out += ".SH EXIT STATUS\nEach command above lists its own. A mistake in the command line exits with 2.\n";
  out += ".SH ENVIRONMENT\n";
  for (const NamedText& item : program.environment) out += ".TP\n.B " + roff(item.name) + "\n" + roff(item.text) + "\n";
  out += ".SH FILES\n";
  for (const NamedText& item : program.files) out += ".TP\n.I " + roff(item.name) + "\n" + roff(item.text) + "\n";
  out += ".SH EXAMPLES\n";
  for (const NamedText& example : program.examples) out += ".PP\n" + roff(example.name) + "\n" + roffExample(example.text);
  out += ".SH SEE ALSO\nThe user's guide, \\fIdocs/guide.md\\fR in the source tree.\n";
  return out;
}

std::string bashCompletion() {
  const ProgramSpec& program = programSpec();
  std::string words;
  for (const CommandSpec& command : program.commands) words += std::string(command.name) + " ";
  for (const OptionSpec& option : program.options) words += std::string("--") + option.longName + " ";
  words.pop_back();

  // A value follows its option after '=' (readline splits there) or, unless the
  // value is optional, as the next word.
  std::string out =
      "# bash completion for kexpack; made from the texts of kexpack --help, do not edit.\n"
      "_kexpack() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} attached=\"\" separate=\"\"\n"
      "  COMPREPLY=()\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  if [ \"$cur\" = \"=\" ]; then\n"
      "    attached=$prev\n"
      "    cur=\"\"\n"
      "  elif [ \"$prev\" = \"=\" ] && [ \"$COMP_CWORD\" -ge 3 ]; then\n"
      "    attached=${COMP_WORDS[COMP_CWORD-2]}\n"
      "  else\n"
      "    separate=$prev\n"
      "  fi\n"
      "  local options=\"\"\n"
      "  case \"${COMP_WORDS[1]}\" in\n";
  for (const CommandSpec& command : program.commands) {
    std::string optionWords, attachedCases, separateCases;
    for (const OptionSpec& option : command.options) {
      std::string longForm = std::string("--") + option.longName;
      optionWords += longForm + " ";
      if (!option.takesValue()) continue;
      std::string value = std::string(option.valueName);
      std::string action = option.choices ? "compgen -W \"" + std::string(option.choices) + "\" -- \"$cur\""
                           : value == "DIR"   ? "compgen -d -- \"$cur\""
                           : value == "FILE" || value == "MODULE" ? "compgen -f -- \"$cur\""
                                                                  : "";
      std::string reply = action.empty() ? "return;;" : "COMPREPLY=($(" + action + ")); return;;";
      attachedCases += "        " + longForm + ") " + reply + "\n";
      if (option.valueOptional) continue;
      std::string names = option.shortName ? std::string("-") + option.shortName + "|" + longForm : longForm;
      separateCases += "        " + names + ") " + reply + "\n";
    }
    optionWords.pop_back();
    out += "    " + std::string(command.name) + ")\n";
    out += "      case \"$attached\" in\n" + attachedCases + "      esac\n";
    out += "      case \"$separate\" in\n" + separateCases + "      esac\n";
    out += "      options=\"" + optionWords + "\";;\n";
  }
  out +=
      "    *) return;;\n"
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -F _kexpack kexpack\n";
  return out;
}
