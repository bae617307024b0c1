// Template tables of the main window and the progress page.
#include "res/main_templates.h"

#include <iterator>

namespace {

// Progress page 133: a thin strip with the message line, the bar, two lamps and the log
// button (or the application icon in its place).
const ControlSpec kInfoControls[] = {
    // id                  kind                  text  x    y   w    h   hidden
    {IDC_INFO_MESSAGE,     CtlKind::Label,       u"",  6,   6,  349, 11, false},
    {IDC_INFO_PROGRESS,    CtlKind::ProgressBar, u"",  6,   17, 361, 11, false},
    {IDC_INFO_LAMP_GREEN,  CtlKind::Bitmap,      u"",  355, 11, 5,   5,  false},
    {IDC_INFO_LAMP_RED,    CtlKind::Bitmap,      u"",  361, 11, 5,   5,  false},
    {IDC_INFO_LOG_BUTTON,  CtlKind::IconButton,  u"",  370, 6,  25,  23, false},
    {IDC_INFO_APP_ICON,    CtlKind::Icon,        u"",  372, 8,  20,  20, false},
};

}  // namespace

// Main window 102: a captioned frame without controls of its own; the pages fill it.
const DialogTemplate kMainWindowTemplate = {IDD_ZENTOR_DIALOG, 404, 34, nullptr, 0};

const DialogTemplate kInfoPageTemplate = {IDD_INFO_PAGE, 404, 41, kInfoControls,
                                          static_cast<int>(std::size(kInfoControls))};
