// convtemplate - the conversion-template store.
#include "quorin/model/convtemplate.h"

#include <algorithm>
#include <system_error>

#include "platform/framework/exceptions.h"
#include "platform/framework/inifile.h"
#include "platform/paths/paths.h"
#include "quorin/model/utils.h"

// Finds, lists, reads and writes template files, with the name check standing in front of path
// building when a template is loaded. Listing and loading both go through IsTemplateName and
// TemplateFileOf, so they agree on which file a name means. Reading and writing take a finished
// path and turn framework exceptions into false, leaving the conversion of single values to the
// cutting-condition code.
bool IsTemplateName(std::string_view name) {
  // A name can come from a drawing (the online data's board name, "%00"
  // included), and a NUL would cut the path short.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The standard library gives a file called just ".ct" an empty extension, so it is refused here.
bool HasTemplateExtension(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext.size() != 3) return false;
  return ext[0] == '.' && (ext[1] == 'c' || ext[1] == 'C') && (ext[2] == 't' || ext[2] == 'T');
}

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The loader's own rule decides: a stem that is a template name and whose
// file TemplateFileOf finds. So "..ct" (the name ".") and "a\b.ct" are not
// offered only to be refused.
std::vector<std::string> ListTemplateNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; an error midway ends
  // the loop and keeps the names found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (!HasTemplateExtension(p)) continue;
    std::string stem = p.stem().string();
    if (!IsTemplateName(stem) || !IsRegularFile(TemplateFileOf(folder, stem))) continue;
    names.push_back(std::move(stem));
  }
  std::sort(names.begin(), names.end());
  // "a.ct" and "a.CT" can exist side by side and both give "a"; unique drops only neighbours, so
  // the sort must come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The order of the tries decides between files differing only in the extension's case. With no
// match the result names a file that does not exist, and callers must allow for that.
std::string TemplateFileOf(const std::string& folder, std::string_view name) {
  const std::string exact = plat::join_path(folder, std::string(name) + ".ct");
  if (IsRegularFile(exact)) return exact;
  for (const char* ext : {".CT", ".Ct", ".cT"}) {
    std::string other = plat::join_path(folder, std::string(name) + ext);
    if (IsRegularFile(other)) return other;
  }
  return exact;
}

std::string ConvTemplatePath(std::string_view name) {
  return plat::join_path(GetTemplateDir(), std::string(name) + ".ct");
}

bool ReadTemplateFile(const std::string& path, TCUTCONDITIONS& conditions) {
  try {
    TIniFile ini(path);
    for (int n = 0; n < 256; ++n) {
      std::string value = ini.ReadString("CONF", "COLOR" + std::to_string(n), "");
      // The empty default makes a missing key and an empty one look alike. If COLOR100 is missing,
      // entries 0 to 99 are already replaced and 100 to 255 are untouched, so a caller needing the
      // old set must read into a copy.
      if (value.empty()) return false;
      TemplateValueToCondition(value, conditions[static_cast<std::size_t>(n)]);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool WriteTemplateFile(const std::string& path, const TCUTCONDITIONS& conditions) {
  try {
    TIniFile ini(path);
    for (int n = 0; n < 256; ++n)
      ini.WriteString("CONF", "COLOR" + std::to_string(n),
                      ConditionToColourValue(conditions[static_cast<std::size_t>(n)]));
    ini.UpdateFile();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool LoadConvTemplate(TCUTCONDITIONS& conditions, std::string_view name) {
  // The name is tested first, so a refused one touches neither the disk nor the conditions.
  return IsTemplateName(name) && ReadTemplateFile(TemplateFileOf(GetTemplateDir(), name), conditions);
}
