// Control ids of the settings dialog.
#pragma once

#define IDD_SETTINGS 101
#define IDC_QUALITY 1001
#define IDC_QUALITY_TEXT 1002
#define IDC_AUDIO 1003
#define IDC_AUDIO_TEXT 1004
#define IDC_RESET 1009
#define IDC_HARDWARE 1010
