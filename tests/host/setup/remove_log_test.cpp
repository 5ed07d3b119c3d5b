// The remove log's lists and the file's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "remove_log.h"
#include "setup_test_support.h"

namespace {

// Sink for EmitRemoveLog: appends count bytes to the std::string given as context, NULs included,
// so the output may arrive in any number of pieces.
void Collect(void* context, const char* bytes, uint32_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

// Gathers the whole emitted file into one string; path is the log's own path, which the output
// lists as the last [DelFiles] entry.
std::string Emit(const char* path) {
    std::string out;
    EmitRemoveLog(path, Collect, &out);
    return out;
}

// With no entries the file still has the UTF-8 byte order mark and six lines: the options header,
// the application line, a blank, the [DelFiles] header, the log's own path and a closing blank.
TEST(RemoveLog, EmptyInstallationGivesSixLines) {
    ResetSetupState();
    std::strcpy(g_setup.ApplicationName, "Orvendel");
    ResetRemoveLog();
    EXPECT_EQ(Emit("D:\\Apps\\Orvendel\\remove\\remove.log"),
              "\xEF\xBB\xBF[Options]\r\nUninstallApplication=Orvendel\r\n\r\n[DelFiles]\r\n"
              "D:\\Apps\\Orvendel\\remove\\remove.log\r\n\r\n");
}

TEST(RemoveLog, EmptyApplicationName) {
    ResetSetupState();
    ResetRemoveLog();
    // With ApplicationName left empty, nothing follows the equals sign.
    EXPECT_EQ(Emit("x.log"),
              "\xEF\xBB\xBF[Options]\r\nUninstallApplication=\r\n\r\n[DelFiles]\r\nx.log\r\n\r\n");
}

TEST(RemoveLog, ExampleFileByteForByte) {
    ResetSetupState();
    std::strcpy(g_setup.ApplicationName, "Orvendel");
    ResetRemoveLog();
    // In the order of a run: directories, copies, shortcuts, keys, values.
    for (const char* dir :
         {"D:\\Apps\\Orvendel", "D:\\Apps\\Orvendel\\packers", "D:\\Apps\\Orvendel\\remove",
          "D:\\WINDOWS\\Start Menu\\Programs\\Orvendel"})
        ASSERT_EQ(LogPrepend(kDelDirs, dir), 1);
    // The log's own path is not recorded here: emitting adds it after these nine files.
    for (const char* file :
         {"D:\\Apps\\Orvendel\\setup.inf", "D:\\Apps\\Orvendel\\readme.txt",
          "D:\\Apps\\Orvendel\\quillard.exe", "D:\\Apps\\Orvendel\\packers\\waitexec.exe",
          "D:\\Apps\\Orvendel\\remove\\remove.exe", "D:\\WINDOWS\\Desktop\\Orvendel.lnk",
          "D:\\WINDOWS\\Start Menu\\Orvendel.lnk",
          "D:\\WINDOWS\\Start Menu\\Programs\\Orvendel\\Orvendel.lnk",
          "D:\\WINDOWS\\Start Menu\\Programs\\Orvendel\\Uninstall Orvendel.lnk"})
        ASSERT_EQ(LogAppend(kDelFiles, file), 1);
    for (const char* key :
         {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel",
          "HKCU,Software\\Tervo\\Orvendel"})
        ASSERT_EQ(LogPrepend(kDelRegKeys, key), 1);
    for (const char* value :
         {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel,DisplayName",
          "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel,UninstallString"})
        ASSERT_EQ(LogAppend(kDelRegValues, value), 1);

    // Sections follow in the order files, directories, values, keys, and each one except the last
    // is closed by a blank line.
    const char expected[] =
        "\xEF\xBB\xBF[Options]\r\n"
        "UninstallApplication=Orvendel\r\n"
        "\r\n"
        "[DelFiles]\r\n"
        "D:\\Apps\\Orvendel\\setup.inf\r\n"
        "D:\\Apps\\Orvendel\\readme.txt\r\n"
        "D:\\Apps\\Orvendel\\quillard.exe\r\n"
        "D:\\Apps\\Orvendel\\packers\\waitexec.exe\r\n"
        "D:\\Apps\\Orvendel\\remove\\remove.exe\r\n"
        "D:\\WINDOWS\\Desktop\\Orvendel.lnk\r\n"
        "D:\\WINDOWS\\Start Menu\\Orvendel.lnk\r\n"
        "D:\\WINDOWS\\Start Menu\\Programs\\Orvendel\\Orvendel.lnk\r\n"
        "D:\\WINDOWS\\Start Menu\\Programs\\Orvendel\\Uninstall Orvendel.lnk\r\n"
        "D:\\Apps\\Orvendel\\remove\\remove.log\r\n"
        "\r\n"
        "[DelDirs]\r\n"
        "D:\\WINDOWS\\Start Menu\\Programs\\Orvendel\r\n"
        "D:\\Apps\\Orvendel\\remove\r\n"
        "D:\\Apps\\Orvendel\\packers\r\n"
        "D:\\Apps\\Orvendel\r\n"
        "\r\n"
        "[DelRegValues]\r\n"
        "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel,DisplayName\r\n"
        "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel,UninstallString\r\n"
        "\r\n"
        "[DelRegKeys]\r\n"
        "HKCU,Software\\Tervo\\Orvendel\r\n"
        "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel\r\n";
    EXPECT_EQ(Emit("D:\\Apps\\Orvendel\\remove\\remove.log"), expected);
}

TEST(RemoveLog, SectionsOnlyWhenNotEmpty) {
    ResetSetupState();
    ResetRemoveLog();
    LogPrepend(kDelRegKeys, "HKCU,K");
    // The empty [DelDirs] and [DelRegValues] sections are left out, while [DelFiles] appears
    // because it holds the log's path; the last section has no closing blank line.
    EXPECT_EQ(Emit("l"),
              "\xEF\xBB\xBF[Options]\r\nUninstallApplication=\r\n\r\n[DelFiles]\r\nl\r\n\r\n"
              "[DelRegKeys]\r\nHKCU,K\r\n");
}

TEST(RemoveLog, ResetDropsEntries) {
    ResetSetupState();
    LogAppend(kDelFiles, "a");
    LogPrepend(kDelDirs, "b");
    // After the reset each list's text is empty, not the entries recorded before it.
    ResetRemoveLog();
    EXPECT_STREQ(LogText(kDelFiles), "");
    EXPECT_STREQ(LogText(kDelDirs), "");
}

// The lists grow with the installation: far past a first allocation, forward and backward lists
// keep every entry in order, and a reset empties them for the next run.
TEST(RemoveLog, ListsGrowWithTheInstallation) {
    ResetSetupState();
    ResetRemoveLog();
    std::string files, dirs;
    // 100000 entries per list force repeated growth; files builds the expected appended text as it
    // goes.
    for (int i = 0; i < 100000; ++i) {
        std::string file = "C:\\App\\lib\\f" + std::to_string(i) + ".js";
        ASSERT_EQ(LogAppend(kDelFiles, file.c_str()), 1);
        ASSERT_EQ(LogPrepend(kDelDirs, ("C:\\App\\d" + std::to_string(i)).c_str()), 1);
        files += file + "\r\n";
    }
    // Counting down from 99999 to 0 builds the prepended list's expected text, newest entry first.
    for (int i = 100000; i-- > 0;)
        dirs += "C:\\App\\d" + std::to_string(i) + "\r\n";
    EXPECT_EQ(LogText(kDelFiles), files);
    EXPECT_EQ(LogText(kDelDirs), dirs);
    EXPECT_STREQ(LogText(kDelRegValues), "");
    EXPECT_EQ(RemoveLogLost(), 0);
    ResetRemoveLog();
    EXPECT_STREQ(LogText(kDelFiles), "");
    EXPECT_STREQ(LogText(kDelDirs), "");
    // A reset list takes entries again at once: one prepend gives exactly that entry and its \r\n.
    LogPrepend(kDelDirs, "x");
    EXPECT_STREQ(LogText(kDelDirs), "x\r\n");
    ReleaseRemoveLog();
    // After ReleaseRemoveLog, LogText still returns an empty string.
    EXPECT_STREQ(LogText(kDelDirs), "");
}

// A reservation takes the memory of a whole installation at once: its entries then go in without
// another allocation, and a list that has entries keeps them when it grows.
TEST(RemoveLog, ReservationHoldsWhatItNamed) {
    ResetSetupState();
    ResetRemoveLog();
    ASSERT_EQ(LogPrepend(kDelDirs, "first"), 1);
    ASSERT_EQ(ReserveRemoveLog(kDelDirs, 1u << 20), 1);
    const char* base = g_setup.Log.Lists[kDelDirs].Base;
    // The reservation keeps the 7 bytes of "first\r\n" already held, so Size must reach at least
    // 1048576 + 7.
    EXPECT_GE(g_setup.Log.Lists[kDelDirs].Size, (1u << 20) + 7);
    std::string expected = "first\r\n";
    for (int i = 0; i < 10000; ++i) {
        // Each prepend adds 20 characters plus \r\n, 22 bytes; 10000 of them come to 220000 bytes,
        // inside the reservation.
        ASSERT_EQ(LogPrepend(kDelDirs, "C:\\App\\some\\folder\\d"), 1);
        expected.insert(0, "C:\\App\\some\\folder\\d\r\n");
    }
    // An unchanged Base shows no prepend moved the list's memory.
    EXPECT_EQ(g_setup.Log.Lists[kDelDirs].Base, base);
    EXPECT_EQ(LogText(kDelDirs), expected);
    // A request of 2^32 bytes is refused with 0.
    EXPECT_EQ(ReserveRemoveLog(kDelFiles, uint64_t{1} << 32), 0);
    ReleaseRemoveLog();
}

} // namespace
