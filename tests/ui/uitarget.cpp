// Target of the UI driver's own suite: "Show" opens a message box with the edit's text, "Done" ends
// the program with 7 when the box is checked and 0 otherwise. "Thread" shows a box owned by the
// dialog from a second thread, as install.exe's worker does. Its texts pass through the W
// functions, as the kit's programs' do.
#include <windows.h>

static DWORD WINAPI ThreadBox(void* owner) {
    MessageBoxW(static_cast<HWND>(owner), L"from another thread", L"Thread box", MB_OK);
    return 0;
}

static INT_PTR CALLBACK TargetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case 14: {
        wchar_t text[256];
        GetDlgItemTextW(dialog, 10, text, 256);
        MessageBoxW(dialog, text, L"Target says", MB_OK | MB_ICONINFORMATION);
        SetDlgItemTextW(dialog, 13, L"shown");
        return TRUE;
    }
    case 15:
        CloseHandle(CreateThread(nullptr, 0, ThreadBox, dialog, 0, nullptr));
        return TRUE;
    case IDOK:
    case IDCANCEL:
        EndDialog(dialog, IsDlgButtonChecked(dialog, 11) == BST_CHECKED ? 7 : 0);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return static_cast<int>(
        DialogBoxParamW(instance, MAKEINTRESOURCEW(100), nullptr, TargetProc, 0));
}
