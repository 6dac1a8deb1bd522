// GNU-style option parsing shared by the commands: long options with "=value" or
// a separate value, short options with attached or separate values, "--" ends
// the options, options and operands may mix.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct OptionSpec {
  const char* longName;
  char shortName;  // 0: none
  bool takesValue;
  bool valueOptional = false;  // long form only: "--name=VALUE", or "--name" alone with an empty value
};

struct ParsedArgs {
  std::map<std::string, std::string> options;  // long name -> value ("" for flags); the last one wins
  std::map<std::string, std::vector<std::string>> repeated;  // long name -> every value, in order
  std::vector<std::string> operands;
  void set(const std::string& name, const std::string& value) {
    options[name] = value;
    repeated[name].push_back(value);
  }
  std::vector<std::string> values(const std::string& name) const {
    auto it = repeated.find(name);
    return it == repeated.end() ? std::vector<std::string>() : it->second;
  }
  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string value(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
  }
};

// A mistake in the command line: reported with a hint to --help, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);
