// Dialog template 129 (the settings page) and the fixed contents of its lists.
#pragma once

#include <vector>

#include "res/dialog_template.h"

extern const DialogTemplate kSettingTemplate;

// The entries of one list, index 0 first: the index is the record value.
struct ListContent {
  int id;
  std::vector<const char16_t*> entries;
};
extern const std::vector<ListContent> kSettingLists;
