// Templates of the main window (102) and of the progress page (133), with their control ids.
#pragma once

#include "res/dialog_template.h"

inline constexpr int IDD_ZENTOR_DIALOG = 102;
inline constexpr int IDD_INFO_PAGE = 133;

// Progress page controls.
inline constexpr int IDC_INFO_MESSAGE = 1055;
inline constexpr int IDC_INFO_PROGRESS = 1000;
inline constexpr int IDC_INFO_LAMP_GREEN = 1081;
inline constexpr int IDC_INFO_LAMP_RED = 1080;
inline constexpr int IDC_INFO_LOG_BUTTON = 1097;
inline constexpr int IDC_INFO_APP_ICON = 1099;

extern const DialogTemplate kMainWindowTemplate;
extern const DialogTemplate kInfoPageTemplate;
