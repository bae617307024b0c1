// Configuration files: the record bytes of the connected model, ".qvc" or ".itc".
#pragma once

#include <string>

#include "config/config_record.h"
#include "config/page_access.h"

// Appends ext unless path already ends with it (ASCII case-insensitive).
std::string ApplyExtensionRule(const std::string& path, const std::string& ext);

// The file dialog of SAVE (save) or LOAD for layout's files, opening in configFolder: the name
// as chosen or typed, empty when cancelled.
std::string ChooseConfigFile(bool save, RecordLayout layout, const std::string& configFolder);
// SAVE and LOAD of a chosen name (the extension rule applies): bytes, progress texts, tones.
void SaveConfigurationAs(PageAccess& page, RecordLayout layout, const std::string& chosen);
void LoadConfigurationFrom(PageAccess& page, RecordLayout layout, const std::string& chosen);
// The SAVE and LOAD buttons: the dialog, then the above.
void SaveConfiguration(PageAccess& page, RecordLayout layout, const std::string& configFolder);
void LoadConfiguration(PageAccess& page, RecordLayout layout, const std::string& configFolder);
