// convtemplate - the conversion templates: "<name>.ct" files in the program's
// Template folder, each giving the 256 drawing colours a cutting condition.
//
// The one store the template dialog, the conversion and the settings report
// use, so a template that one of them lists or reads every other reads too.
// A name is a plain file name: not empty, not "." or "..", and without '/',
// '\' or NUL; anything else (':' included, which older templates use) is
// taken. The extension matches in any letter case; a new file gets ".ct".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/model/cutcond.h"

// A name that stands for a file directly inside the Template folder.
bool IsTemplateName(std::string_view name);
// ".ct" in any letter case.
bool HasTemplateExtension(const std::filesystem::path& path);
// Template names (files "*.ct", extension in any letter case) in a folder,
// without the extension, sorted, each name once: only names that are
// template names and whose file TemplateFileOf finds, so every name listed
// is one LoadConvTemplate reads. A missing folder lists none.
std::vector<std::string> ListTemplateNames(const std::string& folder);
// The file a template name stands for: "<name>.ct" when it is a regular
// file, else such a file with the extension in other letters, else
// "<name>.ct".
std::string TemplateFileOf(const std::string& folder, std::string_view name);
// "<program folder>/Template/<name>.ct", where a new template is written.
std::string ConvTemplatePath(std::string_view name);

// All 256 colours of a template file; false (conditions partly read) when a
// colour is missing or a value is malformed. Reading stops at the first
// missing, empty or malformed COLORn; later entries keep their values.
bool ReadTemplateFile(const std::string& path, TCUTCONDITIONS& conditions);
// Writes COLOR0..COLOR255 through a temporary file and a rename; false when
// the file cannot be written (the old file stays).
bool WriteTemplateFile(const std::string& path, const TCUTCONDITIONS& conditions);

// The template `name` of the Template folder: true when all 256 colours were
// read; false for a name that is no template name, as ReadTemplateFile else.
bool LoadConvTemplate(TCUTCONDITIONS& conditions, std::string_view name);
