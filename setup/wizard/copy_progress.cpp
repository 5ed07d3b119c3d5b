// The copy progress dialog: the installation run's display on the wizard's road. Its Cancel asks
// the exit question like every other way out of an unfinished setup; leaving stops the run, which
// then undoes what it has made.
#include "wizard.h"

#include <commctrl.h>

#include "resource.h"
#include "rollback.h"

INT_PTR CALLBACK CopyProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            return TRUE;
        if (LOWORD(wParam) == IDCANCEL) {
            if (ConfirmExit()) {
                CancelRun();
                PostMessageW(AsWindow(g_setup.MainWindow), WM_COMMAND, CMD_CLOSE_WIZARD, 0);
            }
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

static void OpenCopyProgress(int32_t count) {
    LoadCommonControls(); // the progress bar's class
    HWND dialog =
        CreateDialogParamW(AsInstance(g_setup.Instance), MAKEINTRESOURCEW(IDD_COPY_PROGRESS),
                           AsWindow(g_setup.MainWindow), CopyProgressDialogProc, 0);
    g_setup.ProgressDialog = dialog;
    // The bar's 16-bit range takes count - 1 modulo 65536; a run of more files needs the 32-bit
    // one.
    if (count - 1 > 0xFFFF)
        SendDlgItemMessageW(dialog, IDC_COPY_PROGRESS, PBM_SETRANGE32, 0, count - 1);
    else
        SendDlgItemMessageW(dialog, IDC_COPY_PROGRESS, PBM_SETRANGE, 0,
                            MAKELPARAM(0, static_cast<WORD>(count - 1)));
    SendDlgItemMessageW(dialog, IDC_COPY_PROGRESS, PBM_SETPOS, 0, 0);
    SetDlgItemTextW(dialog, IDC_COPY_SOURCE, L"");
    SetDlgItemTextW(dialog, IDC_COPY_TARGET, L"");
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
}

static void ShowCopy(int32_t index, const char* from, const char* to) {
    HWND dialog = AsWindow(g_setup.ProgressDialog);
    SendDlgItemMessageW(dialog, IDC_COPY_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(index), 0);
    SetItemText(dialog, IDC_COPY_SOURCE, from);
    SetItemText(dialog, IDC_COPY_TARGET, to);
    UpdateWindow(dialog);
}

// The messages that wait while a whole folder is copied: paints, and a close request, which asks
// the exit question. A quit request is left for the main loop.
static void KeepCopyProgressAnswering() {
    HWND dialog = AsWindow(g_setup.ProgressDialog);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

static void CloseCopyProgress() {
    DestroyWindow(AsWindow(g_setup.ProgressDialog));
    g_setup.ProgressDialog = nullptr;
    UpdateWindow(AsWindow(g_setup.MainWindow));
}

const CopyDisplay kCopyProgressDialog = {OpenCopyProgress, ShowCopy, KeepCopyProgressAnswering,
                                         CloseCopyProgress};
