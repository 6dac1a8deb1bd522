#include "cli_options.h"

static const OptionSpec* findLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  const OptionSpec* found = nullptr;
  int prefixMatches = 0;
  for (const OptionSpec& spec : specs) {
    std::string candidate = spec.longName;
    if (candidate == name) return &spec;
    if (candidate.compare(0, name.size(), name) == 0) {  // unambiguous abbreviations, as getopt allows
      found = &spec;
      prefixMatches++;
    }
  }
  if (prefixMatches > 1) throw UsageError("option '--" + name + "' is ambiguous");
  return found;
}

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      size_t eq = arg.find('=');
      std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionSpec* spec = findLong(specs, name);
      if (!spec) throw UsageError("unrecognized option '--" + name + "'");
      std::string value;
      if (spec->takesValue) {
        if (eq != std::string::npos) value = arg.substr(eq + 1);
        else if (i + 1 < args.size()) value = args[++i];
        else throw UsageError(std::string("option '--") + spec->longName + "' requires an argument");
      } else if (eq != std::string::npos) {
        throw UsageError(std::string("option '--") + spec->longName + "' doesn't allow an argument");
      }
      parsed.options[spec->longName] = value;
      continue;
    }
    for (size_t k = 1; k < arg.size(); k++) {  // a cluster of short options, e.g. -o DIR or -oDIR
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& s : specs) {
        if (s.shortName == arg[k]) spec = &s;
      }
      if (!spec) throw UsageError(std::string("invalid option -- '") + arg[k] + "'");
      std::string value;
      if (spec->takesValue) {
        if (k + 1 < arg.size()) value = arg.substr(k + 1);
        else if (i + 1 < args.size()) value = args[++i];
        else throw UsageError(std::string("option requires an argument -- '") + arg[k] + "'");
        k = arg.size();
      }
      parsed.options[spec->longName] = value;
    }
  }
  return parsed;
}
