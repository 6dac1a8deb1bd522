/*
 * Rewrites the resources of a PE module so that it carries a chosen icon, version information and
 * manifest execution level, and turns the command-line options that ask for these into
 * BrandingOptions. brandingFromArgs reads the icon file and splits the KEY=VALUE pairs.
 * checkBranding rejects bad options before anything is parsed or written. brandModule reads the
 * module's resource section, swaps the icon group, replaces every version resource with one new
 * resource, rewrites the level in each manifest, and writes the section back into a copy of the
 * image. Manifest edits go through levelValue, which finds the quoted value of the level attribute
 * inside the first requestedExecutionLevel element.
 */
#include "installer_branding.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli_options.h"
#include "icon_resource.h"
#include "pe_image.h"
#include "resource_section.h"

namespace {

// VERSION_ID is the name given to the single version resource that brandModule writes.
// DEFAULT_LANGUAGE is used when the module has no resources of the type asked about.
enum : uint16_t { VERSION_ID = 1, DEFAULT_LANGUAGE = 0x0804 };

// Where the value of the execution level's level attribute lies, or npos.
std::pair<size_t, size_t> levelValue(const std::string& manifest) {
  // Only the first requestedExecutionLevel element is looked at. The attribute and both of its
  // quotes must lie before that element's first '>'.
  size_t element = manifest.find("<requestedExecutionLevel");
  if (element == std::string::npos) return {std::string::npos, 0};
  size_t end = manifest.find('>', element);
  size_t attribute = manifest.find(" level=\"", element);
  if (attribute == std::string::npos || attribute > end) return {std::string::npos, 0};
  // The 8 skips the text ` level="`, so start points at the value. For `<requestedExecutionLevel
  // level="asInvoker"/>` the result is the offset of the 'a' with length 9.
  size_t start = attribute + 8, close = manifest.find('"', start);
  if (close == std::string::npos || close > end) return {std::string::npos, 0};
  return {start, close - start};
}

// The language of the resources of this type, else the module's own.
uint16_t languageOf(std::vector<Resource>& resources, uint16_t type) {
  std::vector<Resource*> found = resourcesOfType(resources, type);
  // The language is taken from the first resource of the type in the list's order, even when
  // several resources of that type use different languages.
  return found.empty() ? (uint16_t)DEFAULT_LANGUAGE : found.front()->language;
}

}  // namespace

std::string manifestExecutionLevel(const std::string& manifest) {
  auto [start, length] = levelValue(manifest);
  // An element with no level attribute, or with an unterminated value, gives "" just as a missing
  // element does.
  return start == std::string::npos ? "" : manifest.substr(start, length);
}

std::string withExecutionLevel(const std::string& manifest, const std::string& level) {
  auto [start, length] = levelValue(manifest);
  if (start == std::string::npos) throw std::runtime_error("the module's manifest names no execution level");
  // Only the characters between the quotes change, so the quotes, the other attributes and the
  // rest of the manifest stay byte for byte.
  return manifest.substr(0, start) + level + manifest.substr(start + length);
}

void checkBranding(const BrandingOptions& options) {
  // readIconFile and buildVersionInfo run here only for their exceptions; their results are
  // discarded.
  if (!options.icon.empty()) readIconFile(options.icon);
  if (!options.versionInfo.empty()) buildVersionInfo(options.versionInfo, DEFAULT_LANGUAGE);
  const std::string& level = options.elevation;
  if (!level.empty() && level != "asInvoker" && level != "highestAvailable" && level != "requireAdministrator")
    throw std::runtime_error("unknown execution level '" + level +
                             "' (asInvoker, highestAvailable or requireAdministrator)");
}

std::vector<uint8_t> brandModule(const std::vector<uint8_t>& module, const BrandingOptions& options) {
  // The options are checked before PeImage parses the module, so a bad option fails the same way
  // whatever module it is aimed at.
  checkBranding(options);
  PeImage image(module);
  std::vector<Resource> resources = readResources(image.resourceBytes(), image.resourceAddress());
  if (!options.icon.empty()) replaceIconGroup(resources, kModuleIconGroup, readIconFile(options.icon));
  if (!options.versionInfo.empty()) {
    // The language is read after any icon replacement, so the new version resource takes the
    // language of the icon group as it now stands, or DEFAULT_LANGUAGE when there is none.
    uint16_t language = languageOf(resources, RESOURCE_GROUP_ICON);
    // Every version resource is removed, whatever its name or language, so exactly one is left
    // afterwards.
    std::erase_if(resources, [](const Resource& r) { return r.type == ResourceKey{RESOURCE_VERSION, {}}; });
    resources.push_back({{RESOURCE_VERSION, {}}, {VERSION_ID, {}}, language, 0,
                         buildVersionInfo(options.versionInfo, language)});
  }
  if (!options.elevation.empty()) {
    std::vector<Resource*> manifests = resourcesOfType(resources, RESOURCE_MANIFEST);
    if (manifests.empty()) throw std::runtime_error("the module has no manifest");
    // Every manifest is rewritten. If any one of them names no level, withExecutionLevel throws
    // and the whole branding fails.
    for (Resource* manifest : manifests) {
      std::string text = withExecutionLevel(std::string(manifest->data.begin(), manifest->data.end()), options.elevation);
      manifest->data.assign(text.begin(), text.end());
    }
  }
  // The rebuilt section is laid out for the same address the original section had.
  return image.withResources(writeResources(std::move(resources), image.resourceAddress()));
}

BrandingOptions brandingFromArgs(const ParsedArgs& parsed) {
  BrandingOptions options;
  if (parsed.has("icon")) {
    std::ifstream in(parsed.value("icon"), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + parsed.value("icon") + ": " + std::strerror(errno));
    options.icon.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The icon is parsed here as well, so that a broken file is reported with its path in front of
    // readIconFile's reason.
    try {
      readIconFile(options.icon);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(parsed.value("icon") + ": " + e.what());
    }
  }
  for (const std::string& pair : parsed.values("version-info")) {
    // The split is at the first '=', so the value may hold more of them: "a=b=c" gives key "a" and
    // value "b=c".
    size_t eq = pair.find('=');
    if (eq == std::string::npos) throw UsageError("--version-info takes KEY=VALUE: '" + pair + "'");
    options.versionInfo.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  options.elevation = parsed.value("elevation");
  // An empty level means "keep the module's", so an explicit --elevation with no value is refused
  // rather than silently ignored.
  if (parsed.has("elevation") && options.elevation.empty()) throw UsageError("--elevation needs a level");
  checkBranding(options);
  return options;
}
