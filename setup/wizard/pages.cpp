// The wizard's pages other than the destination: Welcome, License, Program Folder and Confirm,
// and BuildWizard, which puts all five into the page table and creates the wizard.
#include "wizard.h"

#include "resource.h"
#include "script.h"
#include "text.h"

// Registers the pages in the order the wizard shows them and handles each page's messages. Every
// page sets itself up once on WM_INITDIALOG and then reacts on each visit to the frame's
// set-active and kill-active notifications. The pages share the frame's Next button and g_setup's
// options. The License page enables Next only while the license is accepted. The Program Folder
// page writes its boxes into the options, and the Confirm page lists them with the destination.
static void AddPage(uint32_t templateId, DLGPROC pageProc) {
    SetPage(g_setup.PageCount, templateId, pageProc);
    ++g_setup.PageCount;
}

int BuildWizard() {
    // Row 0 is set directly and the count starts at 1, so AddPage appends from row 1. The Program
    // Folder page is added only when the script has shortcuts, so the wizard has four or five
    // pages.
    g_setup.PageCount = 1;
    SetPage(0, IDD_WELCOME, WelcomePageProc);
    AddPage(IDD_LICENSE, LicensePageProc);
    AddPage(IDD_DESTINATION, DestinationPageProc);
    if (HasAnyShortcuts())
        AddPage(IDD_PROGRAM_FOLDER, ProgramFolderPageProc);
    AddPage(IDD_CONFIRM, ConfirmPageProc);
    if (!CreateWizardWindow())
        return 0;
    ShowWindow(AsWindow(g_setup.WizardWindow), SW_SHOW);
    return 1;
}

static void FocusNext() {
    SetFocus(WizardItem(kWizardNextId));
}

static void EnableNext(BOOL enable) {
    EnableWindow(WizardItem(kWizardNextId), enable);
}

INT_PTR CALLBACK WelcomePageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Next becomes the wizard's command for Enter on every page.
        SendMessageW(AsWindow(g_setup.WizardWindow), DM_SETDEFID, kWizardNextId, 0);
        FillAppName(page, IDC_WELCOME_TEXT);
        FillAppName(page, IDC_WELCOME_EXIT_TEXT);
    } else if (PageNotification(message, lParam) == kPageSetActive) {
        StyleNextAsDefault();
        FocusNext();
    }
    return FALSE;
}

INT_PTR CALLBACK LicensePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetItemText(page, IDC_LICENSE_EDIT, g_setup.LicenseText);
        if (g_setup.LicenseAccepted)
            CheckDlgButton(page, IDC_LICENSE_ACCEPT, BST_CHECKED);
        return FALSE;
    }
    // wParam is compared whole. A click carries BN_CLICKED, which is zero, in the high word, so
    // the whole value equals the checkbox's id.
    if (message == WM_COMMAND && wParam == IDC_LICENSE_ACCEPT) {
        g_setup.LicenseAccepted =
            IsDlgButtonChecked(page, IDC_LICENSE_ACCEPT) == BST_CHECKED ? 1 : 0;
        // Next follows the checkbox at once. Set-active repeats this, so a return visit shows the
        // state last chosen.
        EnableNext(g_setup.LicenseAccepted);
        return FALSE;
    }
    switch (PageNotification(message, lParam)) {
    case kPageSetActive:
        EnableNext(g_setup.LicenseAccepted);
        StyleNextAsDefault();
        SetFocus(GetDlgItem(page, IDC_LICENSE_EDIT));
        break;
    case kPageKillActive:
        // The Welcome page must not inherit a Next disabled here.
        if (wParam == kLeaveBack)
            EnableNext(TRUE);
        break;
    default:
        break;
    }
    return FALSE;
}

void UpdateFolderRadios(HWND page) {
    const InstallOptions& o = g_setup.Options;
    // The personal/common choice is offered only while at least one kind of shortcut is chosen.
    BOOL any = o.DesktopShortcut || o.StartMenuShortcut || o.ProgramGroup;
    EnableWindow(GetDlgItem(page, IDC_PERSONAL_RADIO), any);
    EnableWindow(GetDlgItem(page, IDC_COMMON_RADIO), any);
}

static void InitProgramFolderPage(HWND page) {
    // The flags are 0 or 1, which are SW_HIDE and SW_SHOWNORMAL.
    ShowWindow(GetDlgItem(page, IDC_DESKTOP_BOX), g_setup.HasDesktopShortcuts);
    ShowWindow(GetDlgItem(page, IDC_START_MENU_BOX), g_setup.HasStartMenuShortcuts);
    ShowWindow(GetDlgItem(page, IDC_GROUP_BOX), g_setup.HasGroupShortcuts);
    OSVERSIONINFOW version;
    FillBytes(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // The all-users folders exist on the NT family only.
    int nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(page, IDC_COMMON_RADIO), nt);
    ShowWindow(GetDlgItem(page, IDC_PERSONAL_RADIO), nt);
}

static void ReadFolderChoices(HWND page) {
    InstallOptions& o = g_setup.Options;
    // A kind the script lacks is stored as 0, even if its hidden box was checked from the default
    // options by ShowFolderChoices.
    o.DesktopShortcut =
        g_setup.HasDesktopShortcuts && IsDlgButtonChecked(page, IDC_DESKTOP_BOX) == BST_CHECKED;
    o.StartMenuShortcut = g_setup.HasStartMenuShortcuts &&
                          IsDlgButtonChecked(page, IDC_START_MENU_BOX) == BST_CHECKED;
    o.ProgramGroup =
        g_setup.HasGroupShortcuts && IsDlgButtonChecked(page, IDC_GROUP_BOX) == BST_CHECKED;
    // An unchecked common radio, which includes the case where both radios are hidden, means
    // personal folders.
    o.CommonFolders = IsDlgButtonChecked(page, IDC_COMMON_RADIO) == BST_CHECKED;
    UpdateFolderRadios(page);
}

static void ShowFolderChoices(HWND page) {
    const InstallOptions& o = g_setup.Options;
    CheckDlgButton(page, IDC_DESKTOP_BOX, o.DesktopShortcut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_START_MENU_BOX, o.StartMenuShortcut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_GROUP_BOX, o.ProgramGroup ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(page, IDC_PERSONAL_RADIO, IDC_COMMON_RADIO,
                     o.CommonFolders ? IDC_COMMON_RADIO : IDC_PERSONAL_RADIO);
    UpdateFolderRadios(page);
}

INT_PTR CALLBACK ProgramFolderPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        InitProgramFolderPage(page);
        return FALSE;
    }
    // Any command with notification code zero, a click among them, rereads every choice, not only
    // the control that was clicked.
    if (message == WM_COMMAND && HIWORD(wParam) == 0) {
        ReadFolderChoices(page);
        return FALSE;
    }
    switch (PageNotification(message, lParam)) {
    case kPageSetActive:
        ShowFolderChoices(page);
        FocusNext();
        StyleNextAsDefault();
        break;
    case kPageKillActive:
        // This command carries zero for both id and code, so it runs ReadFolderChoices. The
        // options are therefore current before ResolveShellFolders runs, whichever way the page is
        // left.
        SendMessageW(page, WM_COMMAND, 0, 0);
        ResolveShellFolders();
        break;
    default:
        break;
    }
    return FALSE;
}

LRESULT AppendText(HWND edit, const char* text) {
    // A line of the summary: a text of the string table or the destination.
    WCHAR wide[kMessageSize];
    Widen(text, wide, kMessageSize);
    // EM_REPLACESEL inserts at the caret and leaves the caret after the inserted text, so
    // successive calls build the summary in order.
    return SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(wide));
}

static const char kIndent[] = "        ";
static const char kLineEnd[] = "\r\n";

static void FillSummary(HWND edit) {
    const InstallOptions& o = g_setup.Options;
    SetWindowTextW(edit, L"");
    AppendText(edit, LoadText(IDS_TARGET_DIRECTORY));
    AppendText(edit, kLineEnd);
    AppendText(edit, kIndent);
    AppendText(edit, g_setup.DestDir);
    AppendText(edit, kLineEnd);
    AppendText(edit, kLineEnd);
    // When no shortcut is chosen, the summary ends after the destination.
    if (!(o.DesktopShortcut || o.StartMenuShortcut || o.ProgramGroup))
        return;
    // Only a value of exactly 1 selects the common-folders line.
    AppendText(edit, LoadText(o.CommonFolders == 1 ? IDS_COMMON_FOLDERS : IDS_PERSONAL_FOLDERS));
    AppendText(edit, kLineEnd);
    const struct {
        int32_t flag;
        int text;
    } options[] = {{o.DesktopShortcut, IDS_SUMMARY_DESKTOP},
                   {o.StartMenuShortcut, IDS_SUMMARY_START_MENU},
                   {o.ProgramGroup, IDS_SUMMARY_GROUP}};
    for (const auto& option : options) {
        if (!option.flag)
            continue;
        AppendText(edit, kIndent);
        AppendText(edit, LoadText(option.text));
        AppendText(edit, kLineEnd);
    }
    AppendText(edit, kLineEnd);
}

INT_PTR CALLBACK ConfirmPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Without a Program Folder page the defaults of 1 would stand for kinds the script lacks.
        KeepShortcutOptionsOfScript();
        return FALSE;
    }
    switch (PageNotification(message, lParam)) {
    case kPageSetActive:
        FillSummary(GetDlgItem(page, IDC_SUMMARY_EDIT));
        // Next reads Finish while this last page is shown. Kill-active puts the Next text back
        // when the page is left.
        SetItemText(AsWindow(g_setup.WizardWindow), kWizardNextId, LoadText(IDS_FINISH));
        StyleNextAsDefault();
        FocusNext();
        break;
    case kPageKillActive:
        SetItemText(AsWindow(g_setup.WizardWindow), kWizardNextId, LoadText(IDS_NEXT));
        break;
    default:
        break;
    }
    return FALSE;
}
