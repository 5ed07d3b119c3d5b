// What every dialog of setup shares: centring, the application's name in control texts, and the
// exit confirmation through which every way out of an unfinished setup passes.
#include "wizard.h"

#include "resource.h"
#include "text.h"

// Centres setup's dialogs over the main window, or over the whole screen before that window
// exists. Puts the application's name into a control's own text, which serves as the format. Asks
// in a modal dialog whether to leave setup, with the main window disabled while the dialog is
// open; ConfirmExit returns 1 only for OK.
void CenterWindow(HWND window) {
    RECT reference;
    if (g_setup.MainWindow) {
        GetWindowRect(AsWindow(g_setup.MainWindow), &reference);
    } else {
        reference.left = 0;
        reference.top = 0;
        reference.right = GetSystemMetrics(SM_CXSCREEN);
        reference.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    RECT own;
    GetWindowRect(window, &own);
    // Example: a dialog 400 wide over a reference from 0 to 1024 gets x = (1024 - 400) / 2 = 312.
    // A dialog wider than the reference gets a negative offset.
    int x = reference.left + ((reference.right - reference.left) - (own.right - own.left)) / 2;
    int y = reference.top + ((reference.bottom - reference.top) - (own.bottom - own.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void FormatAppName(char* text, size_t capacity) {
    char formatted[kMessageSize];
    FormatText(formatted, sizeof formatted, text, g_setup.ApplicationName);
    CopyTextFits(text, formatted, capacity);
}

void FillAppName(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    char text[kMessageSize];
    GetWindowTextUtf8(control, text, sizeof text);
    FormatAppName(text, sizeof text);
    SetWindowTextUtf8(control, text);
}

int ConfirmExit() {
    // The owner is the first of setup's windows that exists, in this order: the progress dialog,
    // the wizard, the main window.
    HWND owner = AsWindow(g_setup.ProgressDialog ? g_setup.ProgressDialog
                          : g_setup.WizardWindow ? g_setup.WizardWindow
                                                 : g_setup.MainWindow);
    EnableWindow(AsWindow(g_setup.MainWindow), FALSE);
    INT_PTR answer = DialogBoxParamW(AsInstance(g_setup.Instance), MAKEINTRESOURCEW(IDD_EXIT_SETUP),
                                     owner, ExitDialogProc, 0);
    EnableWindow(AsWindow(g_setup.MainWindow), TRUE);
    return answer == IDOK ? 1 : 0;
}

INT_PTR CALLBACK ExitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        // Resume is made the default button and takes the focus, so Enter presses it.
        SendMessageW(dialog, DM_SETDEFID, IDC_EXIT_RESUME, 0);
        SetFocus(GetDlgItem(dialog, IDC_EXIT_RESUME));
        FillAppName(dialog, IDC_EXIT_TEXT);
        FillAppName(dialog, IDC_EXIT_RESUME_TEXT);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // The dialog returns the whole wParam and ConfirmExit compares it with IDOK, so Esc
            // (IDCANCEL) counts as staying.
            EndDialog(dialog, static_cast<INT_PTR>(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
