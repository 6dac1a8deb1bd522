// What makes an installer look like its product: its icon, version information
// and execution level, written into kexpack's copy of the module's resources.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "version_resource.h"

struct BrandingOptions {
  std::vector<uint8_t> icon;  // the bytes of an .ico file; empty: the module's icon
  VersionStrings versionInfo;
  std::string elevation;  // asInvoker, highestAvailable or requireAdministrator; empty: the module's
  bool any() const { return !icon.empty() || !versionInfo.empty() || !elevation.empty(); }
};

// The module's icon group.
constexpr uint16_t kModuleIconGroup = 100;

// Checks the options (throws std::runtime_error with the reason) before
// anything is written.
void checkBranding(const BrandingOptions& options);
// The module with its resources rewritten; the input is not changed.
std::vector<uint8_t> brandModule(const std::vector<uint8_t>& module, const BrandingOptions& options);

// The execution level a manifest asks for ("" when it names none).
std::string manifestExecutionLevel(const std::string& manifest);
// The manifest with its execution level replaced; throws when it has none.
std::string withExecutionLevel(const std::string& manifest, const std::string& level);

struct ParsedArgs;
// The options --icon, --version-info and --elevation of kexpack a; reads the icon file.
BrandingOptions brandingFromArgs(const ParsedArgs& parsed);
