// Configuration files: the record bytes of the connected model, ".qvc" or ".itc".
#pragma once

#include <string>

#include "config/config_record.h"
#include "config/page_access.h"

// ".qvc" for QV740XR, ".itc" for QV360XR.
std::string ConfigFileExtension(RecordLayout layout);
// Appends ext unless path already ends with it (ASCII case-insensitive).
std::string ApplyExtensionRule(const std::string& path, const std::string& ext);

// The SAVE and LOAD buttons: file dialog (opening in configFolder), bytes, progress texts,
// tones.
void SaveConfiguration(PageAccess& page, RecordLayout layout, const std::string& configFolder);
void LoadConfiguration(PageAccess& page, RecordLayout layout, const std::string& configFolder);
