// The full-screen main window: the backdrop, and setup's conductor. It starts the wizard, ends
// setup when the user leaves, runs the installation when the wizard hands over, shows the finish
// dialog and starts the read-me and the program. Every way out of setup ends here.
#include "wizard.h"

#include "path_variables.h"
#include "plan.h"
#include "resource.h"
#include "rollback.h"
#include "script.h"
#include "text.h"
#include "wizard_rules.h"

static const WCHAR kMainWindowClass[] = L"TervoInstallMW";

// Ends setup: WM_DESTROY posts the quit message that ends the message loop. The window itself
// goes with the process.
static void EndSetup() {
    PostMessageW(AsWindow(g_setup.MainWindow), WM_DESTROY, 0, 0);
}

static void PaintBands(HDC dc, const RECT& client) {
    int height = client.bottom - client.top;
    int bands = BackdropBandCount(height);
    for (int k = 0; k < bands; ++k) {
        RECT band = {client.left, 8 * k, client.right, 8 * k + 8};
        LOGBRUSH solid = {BS_SOLID, RGB(0, 0, BackdropBandBlue(k, height)), 0};
        HBRUSH brush = CreateBrushIndirect(&solid);
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
}

static void PaintTitle(HDC dc) {
    LOGFONTW logFont;
    FillBytes(&logFont, 0, sizeof logFont);
    logFont.lfHeight = -34;
    logFont.lfWeight = FW_BOLD;
    logFont.lfItalic = 1;
    // The title draws the application's name, in whatever script it is written: the font mapper
    // picks a font that has its characters (ANSI_CHARSET would draw only Western ones).
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
    static const WCHAR kFace[] = L"Times New Roman";
    for (uint32_t i = 0; i < sizeof kFace / sizeof kFace[0]; ++i)
        logFont.lfFaceName[i] = kFace[i];
    HFONT font = CreateFontIndirectW(&logFont);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // Holds "Installing " with the longest name the script can give (259 UTF-16 units).
    char title[kPathCapacity + 64];
    FormatText(title, sizeof title, LoadText(IDS_INSTALLING), g_setup.ApplicationNameVer);
    WCHAR wide[utf8::kPathUnits + 64];
    int length = utf8::ToWide(title, wide, utf8::kPathUnits + 64);
    if (length < 0)
        length = 0;
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, 20, 20, wide, length);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutW(dc, 16, 16, wide, length);
    SelectObject(dc, previous);
    DeleteObject(font);
}

static void PaintBackdrop(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    PaintBands(dc, client);
    PaintTitle(dc);
}

// CreateProcessW with setup's own environment, in folder (ProgramFolder), or when the command names
// none in the destination directory, or without one in the Windows directory: never in setup's
// current directory, the package's temporary directory, which the package removes as soon as
// setup ends and could not while a program still stood in it. The command buffer must be
// writable; the process runs on by itself.
static void StartProgram(char* command, const char* commandPath, bool isFile) {
    char folder[kPathCapacity];
    if (!ProgramFolder(folder, sizeof folder, commandPath, isFile))
        CopyTextFits(folder, g_setup.DestDir[0] ? g_setup.DestDir : g_setup.WindowsDir,
                     sizeof folder);
    // The command fits two paths and their quotes, the folder one path.
    static WCHAR wideCommand[2 * utf8::kPathUnits + 8];
    WCHAR wideFolder[utf8::kPathUnits];
    if (!Widen(command, wideCommand, 2 * utf8::kPathUnits + 8) ||
        !Widen(folder, wideFolder, utf8::kPathUnits))
        return;
    STARTUPINFOW startup;
    FillBytes(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (CreateProcessW(nullptr, wideCommand, nullptr, nullptr, TRUE,
                       CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, wideFolder,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

static void StartFinishPrograms() {
    // Room for two whole paths in quotes: a launch is either whole or not made.
    static char command[2 * kPathCapacity + 8];
    if (g_setup.Options.RunAfterSetup == 1) {
        // An existing program path with spaces goes in quotes, so that the system never tries
        // the shorter names before the first space ("C:\Program.exe").
        WCHAR path[utf8::kPathUnits];
        DWORD attributes = Widen(g_setup.RunProgramCommand, path, utf8::kPathUnits)
                               ? GetFileAttributesW(path)
                               : INVALID_FILE_ATTRIBUTES;
        bool isFile =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (QuoteProgramPath(command, sizeof command, g_setup.RunProgramCommand, isFile))
            StartProgram(command, g_setup.RunProgramCommand, isFile);
    }
    WCHAR wide[utf8::kPathUnits];
    char windowsDir[kPathCapacity];
    UINT length = GetWindowsDirectoryW(wide, utf8::kPathUnits);
    if (g_setup.Options.ViewReadmeAfterSetup == 1 && length > 0 && length < utf8::kPathUnits &&
        Narrow(wide, windowsDir, sizeof windowsDir) &&
        FormatNotepadCommand(command, sizeof command, windowsDir, g_setup.ViewReadmePath))
        StartProgram(command, g_setup.ViewReadmePath, true);
}

static void OnInstall() {
    DestroyWindow(AsWindow(g_setup.WizardWindow));
    g_setup.WizardWindow = nullptr;
    UpdateWindow(AsWindow(g_setup.MainWindow));
    if (!RunInstallation(&kCopyProgressDialog)) {
        // The run is undone by now; a user who chose to stop it has been told so already.
        ReportFailedRun(AsWindow(g_setup.MainWindow));
        if (RunCancelled()) {
            EndSetup();
            return;
        }
        char message[kMessageSize];
        FormatText(message, sizeof message, LoadText(IDS_NOT_INSTALLED), g_setup.ApplicationName);
        ShowMessage(AsWindow(g_setup.MainWindow), message, MB_ICONWARNING);
        EndSetup();
        return;
    }
    ShowFinishDialog();
    StartFinishPrograms();
    EndSetup();
}

static void OnStartWizard() {
    if (!DowngradeAccepted(AsWindow(g_setup.MainWindow))) {
        EndSetup();
        return;
    }
    BuildCopyPlan();
    if (BuildWizard())
        return;
    ShowMessage(AsWindow(g_setup.MainWindow), LoadText(IDS_WIZARD_FAILED), MB_ICONWARNING);
    EndSetup();
}

static void OnCloseWizard() {
    // Once the wizard is gone (during or after the installation run) there is nothing to leave.
    if (!g_setup.WizardWindow)
        return;
    DestroyWindow(AsWindow(g_setup.WizardWindow));
    g_setup.WizardWindow = nullptr;
    EndSetup();
}

ATOM RegisterMainWindowClass() {
    WNDCLASSW windowClass;
    FillBytes(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = AsInstance(g_setup.Instance);
    windowClass.hIcon = LoadIconW(AsInstance(g_setup.Instance), MAKEINTRESOURCEW(IDI_SETUP));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassW(&windowClass);
}

int CreateMainWindow() {
    HWND window =
        CreateWindowExW(0, kMainWindowClass, kSetupCaption, WS_POPUP | WS_OVERLAPPEDWINDOW, 0, 0,
                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                        nullptr, AsInstance(g_setup.Instance), nullptr);
    if (!window)
        return 0;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    g_setup.MainWindow = window;
    return 1;
}

int RunWizard() {
    if (!CreateMainWindow())
        return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (g_setup.WizardWindow && IsDialogMessageW(AsWindow(g_setup.WizardWindow), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        PostMessageW(window, WM_COMMAND, CMD_START_WIZARD, 0);
        return 0;
    case WM_ERASEBKGND:
        PaintBackdrop(window, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_CLOSE:
        if (ConfirmExit())
            PostMessageW(AsWindow(g_setup.MainWindow), WM_COMMAND, CMD_CLOSE_WIZARD, 0);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case CMD_START_WIZARD:
            OnStartWizard();
            return 0;
        case CMD_CLOSE_WIZARD:
            OnCloseWizard();
            return 0;
        case CMD_INSTALL:
            OnInstall();
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ShowFinishDialog() {
    HWND main = AsWindow(g_setup.MainWindow);
    EnableWindow(main, FALSE);
    DialogBoxParamW(AsInstance(g_setup.Instance), MAKEINTRESOURCEW(IDD_FINISH), main,
                    FinishDialogProc, 0);
    EnableWindow(main, TRUE);
}

static void ReadFinishValue(const char* key, char* value) {
    ReadPrivateValue(key, "", value);
    // Expanded now, so that %1 is the destination the user accepted. A text that does not fit
    // comes back empty and its choice is not offered.
    ExpandPathVariables(value);
}

static void InitFinishDialog(HWND dialog) {
    CenterWindow(dialog);
    ReadFinishValue("ViewReadme", g_setup.ViewReadmePath);
    ReadFinishValue("RunProgram", g_setup.RunProgramCommand);
    bool readme = g_setup.ViewReadmePath[0] != 0;
    bool run = g_setup.RunProgramCommand[0] != 0;
    ShowWindow(GetDlgItem(dialog, IDC_FINISH_README), readme ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_FINISH_RUN), run ? SW_SHOW : SW_HIDE);
    FillAppName(dialog, IDC_FINISH_TEXT);
    FillAppName(dialog, IDC_FINISH_LAUNCH_TEXT);
    if (readme) {
        if (g_setup.Options.ViewReadmeAfterSetup == 1)
            CheckDlgButton(dialog, IDC_FINISH_README, BST_CHECKED);
    } else {
        g_setup.Options.ViewReadmeAfterSetup = 0;
    }
    if (run) {
        FillAppName(dialog, IDC_FINISH_RUN);
        if (g_setup.Options.RunAfterSetup == 1)
            CheckDlgButton(dialog, IDC_FINISH_RUN, BST_CHECKED);
    } else {
        g_setup.Options.RunAfterSetup = 0;
    }
    SetFocus(GetDlgItem(dialog, IDOK));
}

INT_PTR CALLBACK FinishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitFinishDialog(dialog);
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0) {
            g_setup.Options.ViewReadmeAfterSetup =
                IsDlgButtonChecked(dialog, IDC_FINISH_README) == BST_CHECKED;
            g_setup.Options.RunAfterSetup =
                IsDlgButtonChecked(dialog, IDC_FINISH_RUN) == BST_CHECKED;
        }
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, static_cast<INT_PTR>(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
