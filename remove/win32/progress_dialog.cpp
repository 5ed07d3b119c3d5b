// The progress dialog of an interactive run: the entry being acted on, and how many are done.
#include "uninstaller.h"

#include <commctrl.h>

#include "resource.h"
#include "system_libraries.h"

namespace removal {

namespace {

constexpr DWORD kStepInterval = 30; // milliseconds

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!g_remove.progress || !IsDialogMessageW(g_remove.progress, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

INT_PTR CALLBACK ProgressDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    // The dialog has no button; closing it from its system menu does not stop a removal that
    // is half done.
    return message == WM_INITDIALOG;
}

// A control's or the dialog's text, in the system's UTF-16.
void SetText(HWND window, int control, const char* text) {
    static wchar_t wide[kLineCapacity];
    utf8::ToWide(text, wide, kLineCapacity);
    if (control)
        SetDlgItemTextW(window, control, wide);
    else
        SetWindowTextW(window, wide);
}

} // namespace

// Its caption names the application, and differs from the message boxes' own, which the
// confirmation and the closing message use.
void OpenProgressDialog(int32_t total, const char* application) {
    LoadCommonControls();
    HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_REMOVE_PROGRESS),
                           nullptr, ProgressDialogProc, 0);
    g_remove.progress = dialog;
    g_remove.steps = total;
    if (!dialog)
        return;
    char caption[kPathCapacity + 16];
    FormatText(caption, sizeof caption, "Removing %s", application);
    SetText(dialog, 0, caption);
    SendDlgItemMessageW(dialog, IDC_REMOVE_PROGRESS, PBM_SETRANGE32, 0, total > 0 ? total : 1);
    ShowWindow(dialog, SW_SHOW);
    PumpMessages();
}

// A log of thousands of entries passes faster than anyone reads it: the dialog shows an entry
// every few hundredths of a second and the last one, and stays answered in between.
void ShowStep(const char* subject) {
    ++g_remove.step;
    if (!g_remove.progress)
        return;
    DWORD now = GetTickCount();
    if (now - g_remove.stepShownAt < kStepInterval && g_remove.step < g_remove.steps)
        return;
    g_remove.stepShownAt = now;
    SetText(g_remove.progress, IDC_REMOVE_ITEM, subject);
    SendDlgItemMessageW(g_remove.progress, IDC_REMOVE_PROGRESS, PBM_SETPOS,
                        static_cast<WPARAM>(g_remove.step), 0);
    PumpMessages();
}

void CloseProgressDialog() {
    if (g_remove.progress)
        DestroyWindow(g_remove.progress);
    g_remove.progress = nullptr;
}

} // namespace removal
