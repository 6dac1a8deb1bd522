/*
 * Splits a command line into options and operands against a list of OptionSpec. parseArgs walks
 * the arguments once. Long names are found by findLong, which takes the exact name or an
 * unambiguous prefix, and short letters by a scan of the specs. Each option is recorded in
 * ParsedArgs under its long name, so '-o DIR' and '--output=DIR' land under the same key.
 * Arguments not starting with '-', '-' itself, and everything after '--' are operands.
 */
#include "cli_options.h"

// An exact match returns at once, even when it is also a prefix of another name. Otherwise two
// prefix hits throw, as with '--ver' against verbose and verify; one hit is returned, and none
// gives null.
static const OptionSpec* findLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  const OptionSpec* found = nullptr;
  int prefixMatches = 0;
  for (const OptionSpec& known : specs) {
    std::string candidate = known.longName;
    if (candidate == name) return &known;
    if (candidate.compare(0, name.size(), name) == 0) {  // unambiguous abbreviations, as getopt allows
      found = &known;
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
      const OptionSpec* known = findLong(specs, name);
      if (!known) throw UsageError("unrecognized option '--" + name + "'");
      std::string value;
      // The value comes after '=' or from the next argument, which is consumed even if it starts
      // with '-'. With valueOptional, a bare '--name' gets an empty value and leaves the next
      // argument alone.
      if (known->takesValue) {
        if (eq != std::string::npos) value = arg.substr(eq + 1);
        else if (known->valueOptional) value.clear();
        else if (i + 1 < args.size()) value = args[++i];
        else throw UsageError(std::string("option '--") + known->longName + "' requires an argument");
      } else if (eq != std::string::npos) {
        throw UsageError(std::string("option '--") + known->longName + "' doesn't allow an argument");
      }
      parsed.set(known->longName, value);
      continue;
    }
    // The first value-taking letter in a cluster ends it by setting k to arg.size(). With a flag
    // 'v' and a value option 'o', '-voDIR' sets v and then o=DIR, and '-vo DIR' takes DIR from the
    // next argument.
    for (size_t k = 1; k < arg.size(); k++) {  // a cluster of short options, e.g. -o DIR or -oDIR
      const OptionSpec* known = nullptr;
      for (const OptionSpec& s : specs) {
        if (s.shortName == arg[k]) known = &s;
      }
      if (!known) throw UsageError(std::string("invalid option -- '") + arg[k] + "'");
      std::string value;
      if (known->takesValue) {
        if (k + 1 < arg.size()) value = arg.substr(k + 1);
        else if (i + 1 < args.size()) value = args[++i];
        else throw UsageError(std::string("option requires an argument -- '") + arg[k] + "'");
        k = arg.size();
      }
      parsed.set(known->longName, value);
    }
  }
  return parsed;
}
