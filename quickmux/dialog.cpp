// The settings dialog: quality and audio sliders with their numbers, the hardware box.
#include "quickmux/quickmux.h"
#include "quickmux/resource.h"

#include <commctrl.h>

#include <new>

namespace {

// Asks the dialog to show the record in lparam.
constexpr UINT kLoadSettings = 0x8001;

// Allocated by onInitDialog and deleted on WM_DESTROY. The record itself belongs to the caller of
// runSettingsDialog and is not freed here.
struct SettingsDialog {
    EncodeSettings *settings; // the record OK stores into
};

// Null until onInitDialog has stored the state, and again after WM_DESTROY.
SettingsDialog *stateOf(HWND dialog) {
    return reinterpret_cast<SettingsDialog *>(GetWindowLongPtrA(dialog, DWLP_USER));
}

LRESULT sendItem(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
    return SendDlgItemMessageA(dialog, id, msg, wp, lp);
}

// Sets text and slider separately, because TBM_SETPOS sends no WM_HSCROLL that would update the
// number.
void loadControls(HWND dialog, const EncodeSettings &s) {
    SetDlgItemInt(dialog, IDC_QUALITY_TEXT, static_cast<UINT>(s.quality), TRUE);
    sendItem(dialog, IDC_QUALITY, TBM_SETPOS, TRUE, s.quality);
    SetDlgItemInt(dialog, IDC_AUDIO_TEXT, static_cast<UINT>(s.audio_kbps), TRUE);
    sendItem(dialog, IDC_AUDIO, TBM_SETPOS, TRUE, s.audio_kbps);
    CheckDlgButton(dialog, IDC_HARDWARE, s.hardware ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR onInitDialog(HWND dialog, LPARAM lp) {
    auto *state = new (std::nothrow) SettingsDialog{reinterpret_cast<EncodeSettings *>(lp)};
    // Without a record there is nothing to edit, so the dialog closes as cancelled; delete accepts
    // the null state of a failed allocation.
    if (!state || !state->settings) {
        delete state;
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));

    sendItem(dialog, IDC_QUALITY, TBM_SETPAGESIZE, 0, 10);
    sendItem(dialog, IDC_QUALITY, TBM_SETTICFREQ, 10, 0);
    sendItem(dialog, IDC_QUALITY, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
    sendItem(dialog, IDC_QUALITY, TBM_SETBUDDY, FALSE,
             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_QUALITY_TEXT)));

    sendItem(dialog, IDC_AUDIO, TBM_SETPAGESIZE, 0, 32);
    sendItem(dialog, IDC_AUDIO, TBM_SETLINESIZE, 0, 32);
    // With the range 96 to 192 below, steps of 32 fall on 96, 128, 160 and 192.
    sendItem(dialog, IDC_AUDIO, TBM_SETTICFREQ, 32, 0);
    sendItem(dialog, IDC_AUDIO, TBM_SETRANGE, TRUE, MAKELPARAM(96, 192));
    sendItem(dialog, IDC_AUDIO, TBM_SETBUDDY, FALSE,
             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_AUDIO_TEXT)));

    // Comes after the ranges are set, since a trackbar pulls a position outside its current range
    // back to the nearest end.
    loadControls(dialog, *state->settings);
    return TRUE;
}

void onHScroll(HWND dialog, WPARAM wp, HWND slider) {
    // The end of a drag brings no new position; the notifications before it were already handled.
    if (LOWORD(wp) == TB_ENDTRACK) return;
    int id = GetDlgCtrlID(slider);
    int position = static_cast<int>(SendMessageA(slider, TBM_GETPOS, 0, 0));
    if (id == IDC_QUALITY) {
        SetDlgItemInt(dialog, IDC_QUALITY_TEXT, static_cast<UINT>(position), TRUE);
    } else if (id == IDC_AUDIO) {
        int kbps = roundAudioKbps(position);
        // Puts the rounded value back into the slider, because onOk reads the slider and not the
        // text.
        SendMessageA(slider, TBM_SETPOS, TRUE, kbps);
        SetDlgItemInt(dialog, IDC_AUDIO_TEXT, static_cast<UINT>(kbps), TRUE);
    }
}

void onOk(HWND dialog) {
    if (SettingsDialog *state = stateOf(dialog)) {
        EncodeSettings &s = *state->settings;
        s.quality = static_cast<int32_t>(sendItem(dialog, IDC_QUALITY, TBM_GETPOS, 0, 0));
        s.audio_kbps = static_cast<int32_t>(sendItem(dialog, IDC_AUDIO, TBM_GETPOS, 0, 0));
        s.hardware = IsDlgButtonChecked(dialog, IDC_HARDWARE) == BST_CHECKED ? 1 : 0;
    }
    EndDialog(dialog, IDOK);
}

// Changes only the controls: the record keeps its values until OK, so Cancel still discards a
// reset. The message must be sent, not posted, because it carries the address of a local.
void onReset(HWND dialog) {
    EncodeSettings defaults = kDefaultSettings;
    SendMessageA(dialog, kLoadSettings, 0, reinterpret_cast<LPARAM>(&defaults));
}

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: return onInitDialog(dialog, lp);
    case kLoadSettings:
        if (lp) loadControls(dialog, *reinterpret_cast<const EncodeSettings *>(lp));
        return TRUE;
    case WM_HSCROLL: onHScroll(dialog, wp, reinterpret_cast<HWND>(lp)); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: onOk(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case IDC_RESET: onReset(dialog); return TRUE;
        }
        break;
    case WM_DESTROY:
        // Also reached when onInitDialog gave up, where the stored pointer is null and the delete
        // does nothing.
        delete stateOf(dialog);
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        break;
    }
    return FALSE;
}

} // namespace

INT_PTR runSettingsDialog(HWND parent, HINSTANCE module, EncodeSettings *settings) {
    // Registers the trackbar class; the dialog cannot create its sliders without it.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    // Modal, so the record need only outlive this call. IDOK means it was updated, IDCANCEL that
    // it was left alone.
    return DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_SETTINGS), parent, settingsDialogProc,
                           reinterpret_cast<LPARAM>(settings));
}
