"""remove.exe under Wine: the example package installed and removed again, silently from its
uninstall string and clicked through by the UI driver, with the prefix recorded before and after;
the user's own files, a file in use, hostile, cut and foreign logs, the user's No."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "ui"))
import uidriver  # noqa: E402
import winetest  # noqa: E402
from winetest import WIN_BIN, WIN_TESTS, DRIVE_C, windows_path  # noqa: E402

EXAMPLE = WIN_BIN.parent / "examples" / "orvendel"
HARNESS = WIN_TESTS / "setup_harness.exe"
HOLDER = WIN_TESTS / "holder.exe"
DEST = r"C:\Program Files\Orvendel"
DEST_UNIX = DRIVE_C / "Program Files" / "Orvendel"
LOG = DEST + r"\remove\remove.log"
LOG_UNIX = DEST_UNIX / "remove" / "remove.log"
UNINSTALL_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Orvendel"
# The system's control settings: the renames and deletions to run at the next start are a value
# below it, looked for by name.
CONTROL_KEY = r"HKLM\System\CurrentControlSet\Control"

# What Wine changes in the prefix on its own between two records, whatever ran in between: each a
# registry key or a path under drive_c, as a regular expression. Both records are taken after a
# restart of the prefix (wineboot -r), which rewrites its dynamic keys (hardware, volatile
# environment) the same way each time; but Wine's graphics driver adds an adapter key for each X
# display a window first opens on, and a loaded machine may see another display between the two
# records. A directory is recorded without its time: creating and deleting entries in it is what
# installing and removing do, on Windows as well; its existence and everything in it are compared.
WINE_OWN_KEYS = [r"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\.*"]
WINE_OWN_FILES = []


BOM = b"\xef\xbb\xbf"


def report_lines(report):
    """The lines of a /LOG= file: UTF-8, with a byte order mark when remove.exe began it."""
    return report.read_bytes().decode("utf-8-sig").split("\r\n") if report.exists() else []


def harness(*args, timeout=120):
    r = winetest.wine(HARNESS, *args, timeout=timeout)
    out = r.stdout.decode("latin-1").replace("\r\n", "\n")
    return dict(line.split(":", 1) for line in out.splitlines() if ":" in line)


def restart():
    """What a restart does to the prefix: Wine's boot handler runs the renames and deletions that
    MoveFileExA scheduled, as Windows does when it starts."""
    winetest.wine("wineboot", "-r", timeout=120)


def pending_removals():
    r = winetest.wine("reg", "query", CONTROL_KEY, "/v", "PendingFileRenameOperations", "/s")
    return r.stdout.decode("latin-1")


def wait_for_copies_to_end(timeout=60):
    """Waits until no copy of remove.exe runs from the temporary folder: the interactive copy
    still shows its closing message after the original has ended."""
    prefix = ("WINEPREFIX=" + str(winetest.PREFIX)).encode()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        running = False
        for proc in pathlib.Path("/proc").iterdir():
            try:
                running |= (proc.name.isdigit() and
                            prefix in (proc / "environ").read_bytes().split(b"\0") and
                            b"\\temp\\rem" in (proc / "cmdline").read_bytes().lower())
            except OSError:
                pass
        if not running:
            return
        time.sleep(0.2)
    raise AssertionError("a copy of remove.exe still runs")


def split_command(command):
    """The program and arguments of an uninstall string: a quoted program, then blank-separated
    words."""
    m = re.match(r'\s*"([^"]*)"\s*(.*)$', command) or re.match(r"\s*(\S+)\s*(.*)$", command)
    return [m.group(1)] + m.group(2).split()


def registry_record(scratch):
    """{key: [value lines]} of HKLM and HKCU, as reg.exe exports them."""
    record = {}
    for hive in ("HKLM", "HKCU"):
        out = scratch / (hive + ".reg")
        winetest.wine("reg", "export", hive, windows_path(out), "/y", timeout=120)
        text = out.read_bytes().decode("utf-16").replace("\r\n", "\n").replace("\\\n  ", "")
        key = None
        for line in text.split("\n"):
            if line.startswith("[") and line.endswith("]"):
                key = line[1:-1]
                record[key] = []
            elif key and line:
                record[key].append(line)
    return record


def files_record():
    """{path under drive_c: what it is}: a directory, a link and its target, or a file with its
    size, time and contents."""
    record = {}
    for root, dirs, files in os.walk(DRIVE_C):
        for name in dirs + files:
            path = pathlib.Path(root) / name
            rel = str(path.relative_to(DRIVE_C))
            if path.is_symlink():
                record[rel] = ("link", os.readlink(path))
            elif path.is_dir():
                record[rel] = ("dir",)
            else:
                st = path.stat()
                record[rel] = ("file", st.st_size, st.st_mtime_ns)
    return record


def record_prefix(name):
    scratch = winetest.scratch_dir("record-" + name)
    return files_record(), registry_record(scratch)


def differences(before, after, own):
    """Entries that differ between two records, leaving out those Wine changes on its own."""
    out = []
    for k in sorted(set(before) | set(after)):
        if before.get(k) != after.get(k) and not any(re.fullmatch(p, k, re.I) for p in own):
            out.append((k, before.get(k), after.get(k)))
    return out


class RemoveBase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        uidriver.draw_frames()
        # A fresh prefix links the desktop folder to the home directory; keep shortcuts inside.
        for desktop in (DRIVE_C / "users").glob("*/Desktop"):
            if desktop.is_symlink():
                desktop.unlink()
                desktop.mkdir()

    def setUp(self):
        self.clean()
        restart()

    def tearDown(self):
        self.clean()
        restart()

    @staticmethod
    def clean():
        shutil.rmtree(DEST_UNIX, ignore_errors=True)
        shutil.rmtree(DRIVE_C / "outside", ignore_errors=True)
        harness("regdel", "HKLM", UNINSTALL_KEY)
        harness("regdel", "HKCU", r"Software\Tervo")
        harness("regdel", "HKCU", r"Software\TervoKitTest")
        for lnk in DRIVE_C.glob("users/*/**/Orvendel*"):
            if lnk.is_dir():
                shutil.rmtree(lnk, ignore_errors=True)
            else:
                lnk.unlink()

    def install(self):
        got = harness("install", windows_path(EXAMPLE), DEST)
        self.assertEqual(got.get("RESULT"), "1", got)
        self.assertTrue(LOG_UNIX.exists())
        return got

    def uninstall_string(self, name):
        return harness("regget", "HKLM", UNINSTALL_KEY, name)["VALUE"]

    def remove(self, *args, program=DEST + r"\remove\remove.exe", timeout=120):
        """Runs remove.exe with a report file; returns (exit code, report lines)."""
        report = winetest.scratch_dir("report") / "report.txt"
        code, _ = winetest.run_exit_code([program, *args, "/LOG=" + windows_path(report)],
                                         timeout=timeout)
        lines = report_lines(report)
        # Each line as the installer's log has it: time stamp, program, text.
        for line in lines[:-1]:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d remove: ")
        return code, [l[len("2026-12-12 19:06:05 remove: "):] for l in lines if l]

    def assert_installation_gone(self):
        self.assertFalse(DEST_UNIX.exists(), list(DEST_UNIX.rglob("*")))
        self.assertEqual(list(DRIVE_C.glob("users/*/**/Orvendel*")), [])
        self.assertNotEqual(winetest.wine("reg", "query", "HKLM\\" + UNINSTALL_KEY).returncode, 0,
                            "the uninstall key is gone")


class RoundTrip(RemoveBase):
    def assert_same_prefix(self, before, after):
        files = differences(before[0], after[0], WINE_OWN_FILES)
        keys = differences(before[1], after[1], WINE_OWN_KEYS)
        self.assertEqual(files, [], "files under drive_c")
        self.assertEqual(keys, [], "registry keys")

    def test_silent_removal_from_the_quiet_uninstall_string_leaves_the_prefix_as_it_was(self):
        before = record_prefix("before")
        self.install()
        quiet = self.uninstall_string("QuietUninstallString")
        self.assertEqual(quiet, '"%s\\remove\\remove.exe" /S' % DEST)
        code, report = self.remove(*split_command(quiet)[1:], program=split_command(quiet)[0])
        self.assertEqual(code, 0, report)
        self.assertEqual(report[-1], "Result: removed (exit code 0)")
        self.assertIn("Removed file: " + DEST + r"\remove\remove.exe", report)
        self.assertIn("Removed directory: " + DEST, report)
        self.assert_installation_gone()
        # Only the copy that did the work waits for the restart, in the temporary folder.
        self.assertIn(r"\Temp\REM", pending_removals())
        self.assertNotIn("Orvendel", pending_removals())
        restart()
        self.assert_same_prefix(before, record_prefix("after"))

    def test_removal_clicked_through_leaves_the_prefix_as_it_was(self):
        before = record_prefix("before-ui")
        self.install()
        program = split_command(self.uninstall_string("UninstallString"))
        self.assertEqual(program, [DEST + r"\remove\remove.exe"])
        code, r = uidriver.run_program_with_driver(program[0], [], [
            "wait #32770 Remove 30000",
            "snap remove-1-confirm",
            'msgbox Remove yes "Do you want to remove Orvendel and all of its components?"',
            "wait #32770 Remove 60000",
            "snap remove-2-done",
            'msgbox Remove ok "Orvendel was removed from your computer."',
            "ended",
        ], timeout=180)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 0)
        self.assert_installation_gone()
        wait_for_copies_to_end()
        restart()
        self.assert_same_prefix(before, record_prefix("after-ui"))


class Leftovers(RemoveBase):
    def test_user_files_survive_with_their_directories(self):
        self.install()
        (DEST_UNIX / "notes.txt").write_text("mine")
        (DEST_UNIX / "data").mkdir()
        (DEST_UNIX / "data" / "mine.txt").write_text("mine too")
        code, report = self.remove("/S")
        self.assertEqual(code, 0, report)
        self.assertIn("Kept directory (not empty): " + DEST, report)
        self.assertEqual(sorted(str(p.relative_to(DEST_UNIX)) for p in DEST_UNIX.rglob("*")),
                         ["data", "data/mine.txt", "notes.txt"])
        self.assertEqual((DEST_UNIX / "data" / "mine.txt").read_text(), "mine too")
        self.assertEqual(list(DRIVE_C.glob("users/*/**/Orvendel*")), [])

    def test_a_file_in_use_is_scheduled_reported_and_gone_after_a_restart(self):
        self.install()
        held = DEST + r"\readme.txt"
        holder = subprocess.Popen([str(winetest.WINE_RUN), str(HOLDER), held],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=dict(os.environ, WINE_TIMEOUT="120"))
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"HELD")
            code, report = self.remove("/s")
        finally:
            holder.communicate(b"\n", timeout=60)
        self.assertEqual(code, 3010, report)
        self.assertIn("Scheduled for removal at restart: " + held, report)
        self.assertIn("Scheduled for removal at restart: " + DEST, report)
        self.assertEqual(report[-1], "Result: removed, restart needed to finish (exit code 3010)")
        self.assertEqual(sorted(p.name for p in DEST_UNIX.iterdir()), ["readme.txt"])
        self.assertIn(held, pending_removals())
        restart()
        self.assertFalse(DEST_UNIX.exists())


    def test_the_closing_message_lists_what_is_left(self):
        self.install()
        (DEST_UNIX / "packers" / "mine.txt").write_text("mine")
        held = DEST + r"\readme.txt"
        holder = subprocess.Popen([str(winetest.WINE_RUN), str(HOLDER), held],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=dict(os.environ, WINE_TIMEOUT="120"))
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"HELD")
            listing = ("Orvendel was removed, except for these items:\n\n"
                       "(at restart) %s\n(holds other files) %s\\packers\n(at restart) %s\n"
                       "\nThe items marked (at restart) will be removed when you restart your "
                       "computer." % (held, DEST, DEST))
            code, r = uidriver.run_program_with_driver(DEST + r"\remove\remove.exe", [], [
                "wait #32770 Remove 30000",
                "msgbox Remove yes",
                "wait #32770 Remove 60000",
                "snap remove-5-leftovers",
                "msgbox Remove ok " + '"%s"' % listing.replace("\\", "\\\\").replace(
                    "\n", "\\n"),
                "ended",
            ], timeout=180)
        finally:
            holder.communicate(b"\n", timeout=60)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 3010 % 256)
        wait_for_copies_to_end()
        restart()
        self.assertEqual(sorted(str(p.relative_to(DEST_UNIX)) for p in DEST_UNIX.rglob("*")),
                         ["packers", "packers/mine.txt"])


    def test_without_a_copy_the_original_and_its_folders_wait_for_a_restart(self):
        self.install()
        # A temporary folder that does not exist: no copy can be made there.
        saved = {}
        for name in ("TEMP", "TMP"):
            out = winetest.wine("reg", "query", r"HKCU\Environment", "/v", name).stdout
            saved[name] = re.search(rb"REG_\w+\s+(.*?)\s*$", out.strip()).group(1).decode()
            self.addCleanup(winetest.wine, "reg", "add", r"HKCU\Environment", "/v", name, "/d",
                            saved[name], "/f")
            winetest.wine("reg", "add", r"HKCU\Environment", "/v", name, "/d", r"C:\nowhere",
                          "/f")
        code, report = self.remove("/S")
        self.assertEqual(code, 3010, report)
        self.assertEqual(report[-4:], [
            "Scheduled for removal at restart: " + DEST + r"\remove\remove.exe",
            "Scheduled for removal at restart: " + DEST + r"\remove",
            "Scheduled for removal at restart: " + DEST,
            "Result: removed, restart needed to finish (exit code 3010)"])
        self.doCleanups()
        restart()
        self.assertFalse(DEST_UNIX.exists())


class DamagedLogs(RemoveBase):
    def hostile_log(self):
        """The real log with lines that name a drive root, system folders, ".." paths and things
        outside the installation added to every section."""
        text = LOG_UNIX.read_bytes().decode("latin-1")
        additions = {
            "[DelFiles]\r\n": ["C:\\", "C:\\windows", DEST + r"\..\..\windows\win.ini",
                               r"C:\outside\victim.txt", r"C:\PROGRA~1\Orvendel\..\x.txt"],
            "[DelDirs]\r\n": ["C:\\windows", "C:\\", r"C:\Program Files", r"C:\users"],
            "[DelRegValues]\r\n": [r"HKCU,Software\TervoKitTest,Keep",
                                   r"HKLM,SOFTWARE\Microsoft\Windows\CurrentVersion\Run,Keep"],
            "[DelRegKeys]\r\n": [r"HKCU,Software", r"HKCU,Software\Microsoft",
                                 r"HKLM,SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"],
        }
        for header, lines in additions.items():
            self.assertIn(header, text)
            text = text.replace(header, header + "".join(l + "\r\n" for l in lines))
        LOG_UNIX.write_bytes(text.encode("latin-1"))
        return [l for lines in additions.values() for l in lines]

    def test_hostile_lines_are_refused_and_the_rest_is_undone(self):
        self.install()
        (DRIVE_C / "outside").mkdir()
        (DRIVE_C / "outside" / "victim.txt").write_text("keep")
        harness("regset", "HKCU", r"Software\TervoKitTest", "Keep", "keep")
        win_ini = (DRIVE_C / "windows" / "win.ini").read_bytes()
        hostile = self.hostile_log()
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        refused = [l for l in report if l.startswith("Refused ")]
        self.assertEqual(len(refused), len(hostile), report)
        for line in hostile:
            self.assertTrue(any(r.startswith("Refused %s: " % line) for r in refused), line)
        self.assertEqual(report[-1], "Result: failed (exit code 1603)")
        self.assert_installation_gone()
        self.assertEqual((DRIVE_C / "outside" / "victim.txt").read_text(), "keep")
        self.assertEqual((DRIVE_C / "windows" / "win.ini").read_bytes(), win_ini)
        self.assertTrue((DRIVE_C / "Program Files").is_dir())
        self.assertEqual(harness("regget", "HKCU", r"Software\TervoKitTest", "Keep")["VALUE"],
                         "keep")

    def test_a_link_inside_the_installation_is_not_followed(self):
        self.install()
        # packers\ replaced by a link to a folder elsewhere that holds a file of the same name
        # (Wine shows a Unix symbolic link to Windows programs as a reparse point, as a junction).
        elsewhere = winetest.scratch_dir("elsewhere")
        shutil.move(str(DEST_UNIX / "packers" / "waitexec.exe"), str(elsewhere))
        (DEST_UNIX / "packers").rmdir()
        (DEST_UNIX / "packers").symlink_to(elsewhere, target_is_directory=True)
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        for path in (DEST + r"\packers\waitexec.exe", DEST + r"\packers"):
            self.assertIn("Refused %s: a junction or link on its way" % path, report)
        self.assertTrue((elsewhere / "waitexec.exe").exists())
        self.assertTrue((DEST_UNIX / "packers").is_symlink())
        self.assertEqual([p.name for p in DEST_UNIX.iterdir()], ["packers"])

    def test_cut_and_foreign_logs_are_refused_whole(self):
        self.install()
        whole = LOG_UNIX.read_bytes()
        installed = sorted(DEST_UNIX.rglob("*"))
        cases = {
            "cut in a line": whole[: whole.index(b"quillard.exe") + 4],
            "cut before the last empty line": whole[:-2],
            "foreign": b"[Setup]\r\nName=Orvendel\r\n\r\n[Files]\r\nC:\\x\r\n",
            "empty": b"",
            # UTF-8 by its mark, with a name that is not: an overlong "/" that a lax decoder
            # would take for a separator.
            "a mark, then bytes that are not UTF-8":
                BOM + whole.replace(b"quillard.exe", b"..\xc0\xafquillard.exe"),
        }
        for name, data in cases.items():
            with self.subTest(name):
                LOG_UNIX.write_bytes(data)
                code, report = self.remove("/S", LOG)
                self.assertEqual(code, 1603, report)
                self.assertEqual(report, [
                    "%s is not a remove log written by Setup, or not all of it. Nothing was "
                    "removed." % LOG, "Result: failed (exit code 1603)"])
                self.assertEqual(sorted(DEST_UNIX.rglob("*")), installed)
        self.assertEqual(pending_removals().count("REM"), 0)

    def test_the_refusal_is_shown_in_a_box(self):
        self.install()
        LOG_UNIX.write_bytes(b"not a log\r\n")
        code, r = uidriver.run_program_with_driver(DEST + r"\remove\remove.exe", [], [
            "wait #32770 Remove 30000",
            "snap remove-3-not-a-log",
            'msgbox Remove ok "%s is not a remove log written by Setup, or not all of it. '
            'Nothing was removed."' % LOG.replace("\\", "\\\\"),
            "ended",
        ], timeout=120)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 1603 % 256)  # wine-run keeps the low 8 bits


RUN_KEY = r"Software\Microsoft\Windows\CurrentVersion\Run"


class SharedRegistry(RemoveBase):
    # Values of the system that a crafted log names, each with its key in [DelRegKeys] as if the
    # installation had made it, and once more marked as setup's own.
    SYSTEM_VALUES = [
        ("HKCR", r"exefile\shell\open\command", ""),
        ("HKLM", r"SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon", "Shell"),
        ("HKLM", r"SYSTEM\CurrentControlSet\Services\Winmgmt", "ImagePath"),
        ("HKCU", r"Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders",
         "Desktop"),
    ]

    def test_a_log_naming_system_keys_removes_none_of_their_values(self):
        self.install()
        before = {}
        for root, key, name in self.SYSTEM_VALUES:
            before[(root, key, name)] = harness("regget", root, key, name).get("VALUE")
            self.assertIsNotNone(before[(root, key, name)], (root, key, name))
        # Whatever happens, the prefix keeps its system values for the suites after this one.
        for (root, key, name), value in before.items():
            self.addCleanup(lambda r=root, k=key, n=name, v=value:
                            harness("regget", r, k, n).get("VALUE") == v or
                            harness("regset", r, k, n, v))
        text = LOG_UNIX.read_bytes().decode("latin-1")
        values = ["%s,%s,%s" % v for v in self.SYSTEM_VALUES]
        values += [v + ",own" for v in values]
        keys = ["%s,%s" % v[:2] for v in self.SYSTEM_VALUES]
        text = text.replace("[DelRegValues]\r\n", "[DelRegValues]\r\n" +
                            "".join(v + "\r\n" for v in values))
        text = text.replace("[DelRegKeys]\r\n", "[DelRegKeys]\r\n" +
                            "".join(k + "\r\n" for k in keys))
        LOG_UNIX.write_bytes(text.encode("latin-1"))
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        for line in values + keys:
            self.assertTrue(any(r.startswith("Refused %s: " % line) for r in report),
                            (line, report))
        for (root, key, name), value in before.items():
            self.assertEqual(harness("regget", root, key, name).get("VALUE"), value, key)
        self.assert_installation_gone()

    def test_a_value_setup_wrote_in_run_is_removed_and_the_others_kept(self):
        folder = winetest.scratch_dir("run-value") / "package"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(EXAMPLE, folder)
        script = (folder / "setup.inf").read_bytes().decode("latin-1")
        script = script.replace("[AddRegistryValues]\r\n", "[AddRegistryValues]\r\n"
                                "HKCU," + RUN_KEY + ",Orvendel,1,\"%1\\quillard.exe\"\r\n")
        (folder / "setup.inf").write_bytes(script.encode("latin-1"))
        for name in ("Orvendel", "OrvendelNeighbour"):
            self.addCleanup(winetest.wine, "reg", "delete", "HKCU\\" + RUN_KEY, "/v", name, "/f")
        harness("regset", "HKCU", RUN_KEY, "OrvendelNeighbour", r"C:\other\other.exe")
        got = harness("install", windows_path(folder), DEST)
        self.assertEqual(got.get("RESULT"), "1", got)
        self.assertEqual(harness("regget", "HKCU", RUN_KEY, "Orvendel").get("VALUE"),
                         '"%s\\quillard.exe"' % DEST)
        self.assertIn("\r\nHKCU,%s,Orvendel,own\r\n" % RUN_KEY,
                      LOG_UNIX.read_bytes().decode("latin-1"))
        code, report = self.remove("/S")
        self.assertEqual(code, 0, report)
        self.assertIn("Removed registry value: HKCU,%s,Orvendel,own" % RUN_KEY, report)
        self.assertNotIn("VALUE", harness("regget", "HKCU", RUN_KEY, "Orvendel"))
        self.assertEqual(harness("regget", "HKCU", RUN_KEY, "OrvendelNeighbour").get("VALUE"),
                         r"C:\other\other.exe")
        self.assert_installation_gone()


    def test_what_setup_wrote_outside_the_installation_is_left_and_listed(self):
        # Setup writes where the script says. remove.exe removes the values of the installation's
        # own keys (one spelt with a trailing separator, as the registry reads it) and the Run
        # value setup created; it leaves what is the system's, shared, outside the logged keys,
        # and the Run value the user had before, naming each in its report and closing list.
        kit = r"Software\TervoKitTest"
        folder = winetest.scratch_dir("registry-left") / "package"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(EXAMPLE, folder)
        script = (folder / "setup.inf").read_bytes().decode("latin-1")
        script = script.replace("[AddRegistryKeys]\r\n", "[AddRegistryKeys]\r\n"
                                "HKCU," + kit + "\\Trail\\\r\nHKCR,TervoKitTest.Document\r\n")
        values = ["HKCU," + kit + "\\Trail\\,Name", "HKCR,TervoKitTest.Document,",
                  "HKCU," + kit + r"\Unlisted,Name", "HKCU," + RUN_KEY + ",TervoKitTestNew",
                  "HKCU," + RUN_KEY + ",TervoKitTestUsers"]
        script = script.replace("[AddRegistryValues]\r\n", "[AddRegistryValues]\r\n" +
                                "".join(v + ",1,%1\r\n" for v in values))
        (folder / "setup.inf").write_bytes(script.encode("latin-1"))
        self.addCleanup(harness, "regdel", "HKCR", "TervoKitTest.Document")
        for name in ("TervoKitTestNew", "TervoKitTestUsers"):
            self.addCleanup(winetest.wine, "reg", "delete", "HKCU\\" + RUN_KEY, "/v", name, "/f")
        harness("regset", "HKCU", RUN_KEY, "TervoKitTestUsers", r"C:\mine\mine.exe")
        # The key above the installation's own was there before the run: setup does not claim it.
        harness("regset", "HKCU", kit, "Before", "users")
        got = harness("install", windows_path(folder), DEST)
        self.assertEqual(got.get("RESULT"), "1", got)

        left = [values[1], values[2], values[4], "HKCR,TervoKitTest.Document"]
        listing = "Orvendel was removed, except for these items:\n\n" + "".join(
            l + "\n" for l in left)
        report = winetest.scratch_dir("report") / "report.txt"
        code, r = uidriver.run_program_with_driver(
            DEST + r"\remove\remove.exe", ["/LOG=" + windows_path(report)], [
                "wait #32770 Remove 30000",
                "msgbox Remove yes",
                "wait #32770 Remove 60000",
                "msgbox Remove ok " + '"%s"' % listing.replace("\\", "\\\\").replace("\n", "\\n"),
                "ended",
            ], timeout=180)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 1603 % 256)
        wait_for_copies_to_end()
        lines = [l[20:] for l in report_lines(report) if l]
        system, outside = "in a key of the system or a shared one", "in no key of the installation"
        for line in ("Removed registry value: " + values[0],
                     "Removed registry value: %s,own" % values[3],
                     "Removed registry key: HKCU," + kit + "\\Trail\\",
                     "Refused %s: %s" % (values[1], system),
                     "Refused %s: %s" % (values[2], outside),
                     "Refused %s: %s" % (values[4], system),
                     "Refused HKCR,TervoKitTest.Document: " + system):
            self.assertTrue(any(l.endswith(line) for l in lines), (line, lines))
        self.assertNotIn("VALUE", harness("regget", "HKCU", kit + r"\Trail", "Name"))
        self.assertNotIn("VALUE", harness("regget", "HKCU", RUN_KEY, "TervoKitTestNew"))
        for root, key, name in (("HKCR", "TervoKitTest.Document", ""),
                                ("HKCU", kit + r"\Unlisted", "Name"),
                                ("HKCU", RUN_KEY, "TervoKitTestUsers")):
            self.assertEqual(harness("regget", root, key, name).get("VALUE"), DEST, key)
        self.assert_installation_gone()


def add_to_log(additions):
    """The installed log with lines added at the top of sections: {header: [lines]}, in the log's
    own text: UTF-8 after a byte order mark, else the ANSI code page (1252) of an older setup."""
    data = LOG_UNIX.read_bytes()
    encoding = "utf-8-sig" if data.startswith(BOM) else "cp1252"
    text = data.decode(encoding)
    for header, lines in additions.items():
        assert header in text, header
        text = text.replace(header, header + "".join(l + "\r\n" for l in lines))
    LOG_UNIX.write_bytes(text.encode(encoding))


def user_profile():
    return next(p for p in (DRIVE_C / "users").iterdir()
                if p.name not in ("Public", "bob") and not p.is_symlink())


class Attacks(RemoveBase):
    """Crafted logs, planted links and racing processes, each aimed at something outside the
    installation; nothing of it may go."""

    @staticmethod
    def clean():
        RemoveBase.clean()
        shutil.rmtree(DRIVE_C / "adv", ignore_errors=True)
        shutil.rmtree(DRIVE_C / "users" / "bob", ignore_errors=True)
        for planted in (DRIVE_C / "windows" / "victim2.txt",
                        DRIVE_C / "windows" / "system32" / "drivers" / "victim.sys"):
            planted.unlink(missing_ok=True)

    def test_an_application_name_longer_than_setup_writes_refuses_the_log(self):
        self.install()
        text = LOG_UNIX.read_bytes()
        # Longer than the 777 bytes of setup's name, and long enough to run past a message's
        # buffer into the return address.
        LOG_UNIX.write_bytes(text.replace(b"=Orvendel", b"=" + b"A" * 800 + b"BCDE" * 8))
        installed = sorted(DEST_UNIX.rglob("*"))
        code, r = uidriver.run_program_with_driver(DEST + r"\remove\remove.exe", [], [
            "wait #32770 Remove 30000",
            'msgbox Remove ok "%s is not a remove log written by Setup, or not all of it. '
            'Nothing was removed."' % LOG.replace("\\", "\\\\"),
            "ended",
        ], timeout=120)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 1603 % 256)
        self.assertEqual(sorted(DEST_UNIX.rglob("*")), installed)

    def test_a_log_of_4_gib_or_more_is_refused(self):
        self.install()
        whole = LOG_UNIX.read_bytes()
        # The low 32 bits of the size are those of the real log: only the high half tells.
        with open(LOG_UNIX, "r+b") as f:
            f.truncate((1 << 32) + len(whole))
        installed = sorted(DEST_UNIX.rglob("*"))
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        self.assertIn("%s is not a remove log written by Setup, or not all of it. Nothing was "
                      "removed." % LOG, report)
        self.assertEqual(sorted(DEST_UNIX.rglob("*")), installed)

    def test_the_system_folder_through_a_link_or_another_drive_is_refused(self):
        self.install()
        (DRIVE_C / "adv").mkdir()
        (DRIVE_C / "adv" / "j").symlink_to("../windows/system32", target_is_directory=True)
        victim = DRIVE_C / "windows" / "system32" / "drivers" / "victim.sys"
        victim.write_text("system")
        victim2 = DRIVE_C / "windows" / "victim2.txt"
        victim2.write_text("system")
        windows_through_z = windows_path(DRIVE_C / "windows")
        hostile = [r"C:\adv\j\drivers\victim.sys", windows_through_z + r"\victim2.txt",
                   r"C:\adv\j\drivers", windows_through_z]
        add_to_log({"[DelFiles]\r\n": hostile[:2], "[DelDirs]\r\n": hostile[2:]})
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        for line in hostile:
            self.assertTrue(any(r.startswith("Refused %s: " % line) for r in report), line)
        self.assertEqual(victim.read_text(), "system")
        self.assertEqual(victim2.read_text(), "system")
        self.assertTrue((DRIVE_C / "windows" / "system32" / "drivers").is_dir())
        self.assert_installation_gone()

    def test_a_protected_folder_spelt_in_another_case_beyond_ascii_is_refused(self):
        self.install()
        profile = user_profile()
        documents = profile / "D\u00f6kumente"
        documents.mkdir()
        shell_folders = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\%s"
        for key in ("User Shell Folders", "Shell Folders"):
            saved = winetest.wine("reg", "query", shell_folders % key, "/v", "Personal").stdout
            value = re.search(rb"REG_\w+\s+(.*?)\s*$", saved.strip()).group(1).decode()
            self.addCleanup(winetest.wine, "reg", "add", shell_folders % key, "/v", "Personal",
                            "/d", value, "/f")
            winetest.wine("reg", "add", shell_folders % key, "/v", "Personal", "/d",
                          "C:\\users\\%s\\D\u00f6kumente" % profile.name, "/f")
        self.addCleanup(shutil.rmtree, documents, ignore_errors=True)
        hostile = "C:\\users\\%s\\D\u00d6KUMENTE" % profile.name
        add_to_log({"[DelDirs]\r\n": [hostile]})
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        self.assertIn("Refused %s: a drive root or system folder, or one that holds one" % hostile,
                      report)
        self.assertTrue(documents.is_dir())

    def test_another_users_profile_is_refused(self):
        self.install()
        sid = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-1-2-3-1001"
        winetest.wine("reg", "add", sid, "/v", "ProfileImagePath", "/t", "REG_EXPAND_SZ", "/d",
                      r"%SystemDrive%\users\bob", "/f")
        self.addCleanup(winetest.wine, "reg", "delete", sid, "/f")
        thesis = DRIVE_C / "users" / "bob" / "Documents" / "thesis.txt"
        thesis.parent.mkdir(parents=True)
        thesis.write_text("years of work")
        hostile = [r"C:\users\bob\Documents\thesis.txt", r"C:\users\bob\Documents",
                   r"C:\users\bob"]
        add_to_log({"[DelFiles]\r\n": hostile[:1], "[DelDirs]\r\n": hostile[1:]})
        code, report = self.remove("/S")
        self.assertEqual(code, 1603, report)
        for line in hostile:
            self.assertTrue(any(r.startswith("Refused %s: " % line) for r in report), line)
        self.assertEqual(thesis.read_text(), "years of work")

    def test_a_folder_swapped_for_a_link_while_removing_leads_nowhere(self):
        self.install()
        names = ["f%04d.txt" % i for i in range(2000)]
        race, real = DEST_UNIX / "race", DEST_UNIX / "race.real"
        outside = DRIVE_C / "outside" / "race"
        for folder in (race, outside):
            folder.mkdir(parents=True)
            for name in names:
                (folder / name).write_text(folder.parent.name)
        add_to_log({"[DelFiles]\r\n": [DEST + "\\race\\" + n for n in names],
                    "[DelDirs]\r\n": [DEST + r"\race"]})
        # A real racing process: swaps the logged folder for a link to the outside one and back,
        # as fast as it can, until it is told to stop.
        racer = subprocess.Popen([sys.executable, "-c", """
import os, sys, select
race, real, outside = sys.argv[1:]
while not select.select([sys.stdin], [], [], 0)[0]:
    try:
        os.rename(race, real); os.symlink(outside, race)
        os.unlink(race); os.rename(real, race)
    except OSError:
        pass
""", str(race), str(real), str(outside)], stdin=subprocess.PIPE)
        try:
            code, report = self.remove("/S")
        finally:
            racer.communicate(b"stop\n", timeout=30)
        if race.is_symlink():
            race.unlink()
        if real.exists():
            real.rename(race)
        # Every file is judged and marked for deletion through the handle that was opened. Wine's
        # server then removes the file by the name it was opened with when that handle closes, so
        # a Unix process that swaps the folder in that last instant can still redirect one
        # deletion here (Windows deletes the file the handle holds) — a handful of the 2000, more
        # when the machine is loaded; without the handle's check, more than half of the outside
        # folder went.
        lost = sorted(set(names) - {p.name for p in outside.iterdir()})
        self.assertLessEqual(len(lost), 20, (lost, report[-5:]))

    def test_origin_is_honoured_only_in_the_copy_the_original_started(self):
        self.install()
        tool = DRIVE_C / "outside" / "tool"
        tool.mkdir(parents=True)
        shutil.copy(WIN_BIN / "remove.exe", tool / "remove.exe")
        installed = sorted(DEST_UNIX.rglob("*"))
        code, report = self.remove("/S", r"/ORIGIN=1,2,C:\x.exe", LOG,
                                   program=r"C:\outside\tool\remove.exe")
        self.assertEqual(code, 1639, report)
        self.assertNotIn(r"outside\tool", pending_removals())
        self.assertEqual(sorted(DEST_UNIX.rglob("*")), installed)
        restart()
        self.assertTrue((tool / "remove.exe").exists())

    def test_a_link_planted_for_the_copys_folder_deletes_nothing_at_restart(self):
        self.install()
        code, report = self.remove("/S")
        self.assertEqual(code, 0, report)
        wait_for_copies_to_end()
        pending = pending_removals()
        folder = re.search(r"\\(REM\w+\.tmp)\\", pending, re.I).group(1)
        temp = next(p for where in ("users/*/Temp/", "users/*/AppData/Local/Temp/")
                    for p in DRIVE_C.glob(where + folder))
        # Another program's folder with the files it has: its own uninstaller among them.
        other = DRIVE_C / "outside" / "other"
        other.mkdir(parents=True)
        for name in ("remove.exe", "uninstall.exe", "other.exe"):
            (other / name).write_text("another program's")
        shutil.rmtree(temp)
        temp.symlink_to(other, target_is_directory=True)
        restart()
        self.assertEqual(sorted(p.name for p in other.iterdir()),
                         ["other.exe", "remove.exe", "uninstall.exe"])
        if temp.is_symlink():
            temp.unlink()

    def test_a_racing_writer_cannot_change_the_copy_before_it_runs(self):
        marker = DRIVE_C / "swapped"
        self.addCleanup(marker.unlink, missing_ok=True)
        for attempt in range(3):
            self.install()
            swapper = subprocess.Popen([str(winetest.WINE_RUN), str(WIN_TESTS / "swapper.exe"),
                                        "12"], stdout=subprocess.PIPE,
                                       env=dict(os.environ, WINE_TIMEOUT="60"))
            try:
                self.assertEqual(swapper.stdout.readline().strip(), b"RACING")
                code, report = self.remove("/S")
            finally:
                swapper.communicate(timeout=90)
            self.assertFalse(marker.exists(), report)
            self.assertIn(code, (0, 3010), report)
            wait_for_copies_to_end()
            self.clean()


class Answers(RemoveBase):
    def test_no_keeps_everything(self):
        self.install()
        installed = sorted(DEST_UNIX.rglob("*"))
        report = winetest.scratch_dir("report") / "report.txt"
        code, r = uidriver.run_program_with_driver(
            DEST + r"\remove\remove.exe", ["/LOG=" + windows_path(report)], [
                "wait #32770 Remove 30000",
                "snap remove-4-confirm-no",
                "msgbox Remove no",
                "ended",
            ], timeout=120)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 1602 % 256)
        self.assertRegex(report.read_bytes().decode("utf-8-sig"),
                         r"^[-0-9]{10} [:0-9]{8} remove: Result: cancelled by the user "
                         r"\(exit code 1602\)\r\n$")
        self.assertEqual(sorted(DEST_UNIX.rglob("*")), installed)

    def test_wrong_usage(self):
        code, report = self.remove("/S", "/X", program=windows_path(WIN_BIN / "remove.exe"))
        self.assertEqual(code, 1639, report)


# Names in Latin-1, Cyrillic, Greek, Japanese, Chinese and outside the Basic Multilingual Plane.
UNI_DEST = "C:\\Program Files\\Café Crème 説明 😀"
UNI_DEST_UNIX = DRIVE_C / "Program Files" / "Café Crème 説明 😀"
UNI_APPLICATION = "Café Crème 説明 😀"
UNI_FILES = ["café.txt", "naïve\\résumé.txt", "отчёт\\Ελληνικά.txt", "下载\\説明書.txt",
             "😀\\😀 emoji.txt"]
UNI_KEY = "Software\\Café Crème\\説明"
UNI_UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Café Crème 😀"
UNI_RUN_VALUE = "Café 😀 説明"


def reg(*args):
    """reg.exe with arguments in any characters (Wine passes its command line on in UTF-16)."""
    r = winetest.wine("reg", *args)
    return r.returncode


class UnicodeNames(RemoveBase):
    """Logs that name files, folders, shortcuts and registry entries in every script: setup's
    own in UTF-8 after a byte order mark, and an older setup's in the ANSI code page."""

    @staticmethod
    def clean():
        RemoveBase.clean()
        shutil.rmtree(UNI_DEST_UNIX, ignore_errors=True)
        profile = user_profile()
        (profile / "Desktop" / "Café Crème 😀.lnk").unlink(missing_ok=True)
        shutil.rmtree(UnicodeNames.programs_unix() / "Café Crème 説明", ignore_errors=True)
        for key in ("HKCU\\Software\\Café Crème", "HKLM\\" + UNI_UNINSTALL_KEY):
            reg("delete", key, "/f")
        reg("delete", "HKCU\\" + RUN_KEY, "/v", UNI_RUN_VALUE, "/f")

    @staticmethod
    def programs_unix():
        return (user_profile() / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                "Start Menu" / "Programs")

    def remove_directly(self, program, *args):
        """remove.exe started by Wine itself, whose command line takes any characters (spawn.exe
        passes the ANSI code page's only); returns (the exit code's low 8 bits, report lines).
        The report's folder and name are in other scripts too."""
        report = winetest.scratch_dir("отчёт-報告") / "remove 😀.txt"
        r = winetest.wine(program, *args, "/LOG=" + windows_path(report), timeout=180)
        wait_for_copies_to_end()
        self.assertTrue(report.read_bytes().startswith(BOM), "the report is marked UTF-8")
        lines = report_lines(report)
        for line in lines[:-1]:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d remove: ")
        return r.returncode, [l[len("2026-12-12 19:06:05 remove: "):] for l in lines if l]

    def test_a_utf8_log_removes_every_name_it_lists(self):
        profile = "C:\\users\\" + user_profile().name
        desktop_link = profile + "\\Desktop\\Café Crème 😀.lnk"
        programs = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
        group = programs + "\\Café Crème 説明"
        files = [UNI_DEST + "\\" + f for f in UNI_FILES]
        files += [desktop_link, group + "\\отчёт.lnk", UNI_DEST + "\\remove\\remove.exe",
                  UNI_DEST + "\\remove\\remove.log"]
        dirs = [group] + [UNI_DEST + "\\" + d for d in ("😀", "下载", "отчёт", "naïve", "remove")]
        dirs.append(UNI_DEST)
        for path in files[:-1]:
            unix = DRIVE_C / path[3:].replace("\\", "/")
            unix.parent.mkdir(parents=True, exist_ok=True)
            unix.write_bytes(b"installed")
        shutil.copy(WIN_BIN / "remove.exe", UNI_DEST_UNIX / "remove" / "remove.exe")
        self.assertEqual(reg("add", "HKCU\\" + UNI_KEY, "/v", "Название 😀", "/d", "données 下载",
                             "/f"), 0)
        self.assertEqual(reg("add", "HKCU\\" + UNI_KEY, "/ve", "/d", "Ελληνικά", "/f"), 0)
        self.assertEqual(reg("add", "HKLM\\" + UNI_UNINSTALL_KEY, "/v", "DisplayName", "/d",
                             UNI_APPLICATION, "/f"), 0)
        self.assertEqual(reg("add", "HKCU\\" + RUN_KEY, "/v", UNI_RUN_VALUE, "/d",
                             '"%s\\café.exe"' % UNI_DEST, "/f"), 0)
        self.assertEqual(reg("add", "HKCU\\" + RUN_KEY, "/v", "TervoKitTestNeighbour", "/d",
                             "x", "/f"), 0)
        self.addCleanup(reg, "delete", "HKCU\\" + RUN_KEY, "/v", "TervoKitTestNeighbour", "/f")
        values = ["HKCU,%s,Название 😀" % UNI_KEY, "HKCU,%s," % UNI_KEY,
                  "HKLM,%s,DisplayName" % UNI_UNINSTALL_KEY,
                  "HKCU,%s,%s,own" % (RUN_KEY, UNI_RUN_VALUE)]
        keys = ["HKLM," + UNI_UNINSTALL_KEY, "HKCU," + UNI_KEY, "HKCU,Software\\Café Crème"]
        log = ("[Options]\r\nUninstallApplication=%s\r\n\r\n" % UNI_APPLICATION +
               "".join("[%s]\r\n%s\r\n" % (h, "".join(l + "\r\n" for l in lines))
                       for h, lines in (("DelFiles", files), ("DelDirs", dirs),
                                        ("DelRegValues", values)))
               + "[DelRegKeys]\r\n" + "".join(k + "\r\n" for k in keys))
        (UNI_DEST_UNIX / "remove" / "remove.log").write_bytes(BOM + log.encode("utf-8"))

        code, report = self.remove_directly(UNI_DEST + "\\remove\\remove.exe", "/S")
        self.assertEqual(code, 0, report)
        for path in files:
            self.assertIn("Removed file: " + path, report)
        for path in dirs:
            self.assertIn("Removed directory: " + path, report)
        for line in values:
            self.assertIn("Removed registry value: " + line, report)
        for line in keys:
            self.assertIn("Removed registry key: " + line, report)
        self.assertEqual(report[-1], "Result: removed (exit code 0)")
        self.assertFalse(UNI_DEST_UNIX.exists())
        self.assertFalse((user_profile() / "Desktop" / "Café Crème 😀.lnk").exists())
        self.assertFalse((self.programs_unix() / "Café Crème 説明").exists())
        self.assertTrue(self.programs_unix().is_dir())
        for key in ("HKCU\\Software\\Café Crème", "HKLM\\" + UNI_UNINSTALL_KEY):
            self.assertNotEqual(reg("query", key), 0, key)
        self.assertNotEqual(reg("query", "HKCU\\" + RUN_KEY, "/v", UNI_RUN_VALUE), 0)
        self.assertEqual(reg("query", "HKCU\\" + RUN_KEY, "/v", "TervoKitTestNeighbour"), 0)
        # Only the copy waits for the restart, in the temporary folder.
        self.assertIn(r"\Temp\REM", pending_removals())
        self.assertNotIn("Program Files", pending_removals())

    def test_an_older_setups_log_in_the_ansi_code_page_removes_its_names(self):
        # An older setup wrote the log in the system's code page (1252 in this prefix), without a
        # byte order mark; the log lies in a folder whose name that code page cannot spell.
        folder = DEST + "\\журнал ログ"
        names = ["café.txt", "Überblick\\résumé.txt", "naïve.txt"]
        for name in names:
            unix = DEST_UNIX / name.replace("\\", "/")
            unix.parent.mkdir(parents=True, exist_ok=True)
            unix.write_text("installed")
        (DEST_UNIX / "журнал ログ").mkdir()
        log_path = folder + "\\remove.log"
        # The log's own folder cannot be spelt in 1252: the older log names the others only.
        files = [DEST + "\\" + n for n in names]
        dirs = [DEST + "\\Überblick", DEST]
        log = ("[Options]\r\nUninstallApplication=Café Crème\r\n\r\n[DelFiles]\r\n" +
               "".join(f + "\r\n" for f in files) + "\r\n[DelDirs]\r\n" +
               "".join(d + "\r\n" for d in dirs) + "\r\n")
        data = log.encode("cp1252")
        with self.assertRaises(UnicodeDecodeError):
            data.decode("utf-8")
        (DEST_UNIX / "журнал ログ" / "remove.log").write_bytes(data)
        code, report = self.remove_directly(windows_path(WIN_BIN / "remove.exe"), "/S", log_path)
        self.assertEqual(code, 0, report)
        for path in files:
            self.assertIn("Removed file: " + path, report)
        self.assertIn("Removed directory: " + DEST + "\\Überblick", report)
        self.assertIn("Kept directory (not empty): " + DEST, report)
        self.assertEqual(sorted(str(p.relative_to(DEST_UNIX)) for p in DEST_UNIX.rglob("*")),
                         ["журнал ログ", "журнал ログ/remove.log"])

    def test_a_protected_folder_named_beyond_ascii_is_refused_in_every_spelling(self):
        # The user's documents in a Cyrillic folder, named by the log in other cases.
        profile = user_profile()
        documents = profile / "Документы"
        documents.mkdir()
        (documents / "диплом.txt").write_text("years of work")
        self.addCleanup(shutil.rmtree, documents, ignore_errors=True)
        shell_folders = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\%s"
        for key in ("User Shell Folders", "Shell Folders"):
            saved = winetest.wine("reg", "query", shell_folders % key, "/v", "Personal").stdout
            value = re.search(rb"REG_\w+\s+(.*?)\s*$", saved.strip()).group(1).decode()
            self.addCleanup(winetest.wine, "reg", "add", shell_folders % key, "/v", "Personal",
                            "/d", value, "/f")
            reg("add", shell_folders % key, "/v", "Personal", "/d",
                "C:\\users\\%s\\Документы" % profile.name, "/f")
        self.install()
        hostile = ["C:\\users\\%s\\ДОКУМЕНТЫ\\диплом.txt" % profile.name,
                   "C:\\users\\%s\\документы" % profile.name]
        data = LOG_UNIX.read_bytes()
        if not data.startswith(BOM):
            LOG_UNIX.write_bytes(BOM + data.decode("cp1252").encode("utf-8"))
        add_to_log({"[DelFiles]\r\n": hostile[:1], "[DelDirs]\r\n": hostile[1:]})
        code, report = self.remove_directly(DEST + r"\remove\remove.exe", "/S")
        self.assertEqual(code, 1603 % 256, report)
        for line in hostile:
            self.assertTrue(any(r.startswith("Refused %s: " % line) for r in report), line)
        self.assertEqual((documents / "диплом.txt").read_text(), "years of work")
        wait_for_copies_to_end()
        self.assert_installation_gone()


PARENT = "C:\\Program Files\\TervoKitTest"
PARENT_UNIX = DRIVE_C / "Program Files" / "TervoKitTest"
PARENT_KEY = "Software\\TervoKitTest"
# The program as built, run on a log it is not listed in.
KIT_REMOVE = windows_path(WIN_BIN / "remove.exe")


def write_log(path_unix, files=(), dirs=(), values=(), keys=(), application="Orvendel"):
    """A remove log in setup's layout, UTF-8 after a byte order mark."""
    text = "[Options]\r\nUninstallApplication=%s\r\n\r\n" % application
    for header, lines in (("DelFiles", files), ("DelDirs", dirs), ("DelRegValues", values)):
        if lines:
            text += "[%s]\r\n%s\r\n" % (header, "".join(l + "\r\n" for l in lines))
    if keys:
        text += "[DelRegKeys]\r\n" + "".join(k + "\r\n" for k in keys)
    path_unix.parent.mkdir(parents=True, exist_ok=True)
    path_unix.write_bytes(BOM + text.encode("utf-8"))


class WholeApplications(RemoveBase):
    """Logs of applications of any size, and the folder and key above the installation that setup
    made for it (the publisher's), which go with it when nothing else is in them."""

    @staticmethod
    def clean():
        RemoveBase.clean()
        shutil.rmtree(PARENT_UNIX, ignore_errors=True)

    def test_a_log_of_20000_files_removes_them_all(self):
        app = PARENT + "\\Big"
        app_unix = PARENT_UNIX / "Big"
        files, dirs = [], []
        for d in range(200):
            name = "pkg%03d\\lib" % d
            (app_unix / name.replace("\\", "/")).mkdir(parents=True)
            dirs[:0] = [app + "\\pkg%03d" % d, app + "\\" + name]
            for f in range(100):
                (app_unix / name.replace("\\", "/") / ("m%02d.js" % f)).write_bytes(b"x")
                files.append(app + "\\" + name + "\\m%02d.js" % f)
        write_log(app_unix / "remove.log", files + [app + "\\remove.log"], dirs + [app])
        started = time.monotonic()
        code, report = self.remove("/S", app + "\\remove.log", program=KIT_REMOVE, timeout=1800)
        print("\n20,000 files removed in %.1f s (%s)" % (time.monotonic() - started, winetest.ARCH),
              file=sys.stderr)
        self.assertEqual(code, 0, report[-5:])
        self.assertEqual(sum(r.startswith("Removed file: ") for r in report), 20001)
        self.assertEqual(sum(r.startswith("Removed directory: ") for r in report), 401)
        self.assertFalse(app_unix.exists())

    def install_below_parent(self, others):
        """An installation in a folder and a key of the publisher's that setup made for it,
        recorded before what they hold, as the lists of setup's log grow; `others` puts another
        product's folder and key beside it."""
        app = PARENT + "\\Orvendel"
        app_unix = PARENT_UNIX / "Orvendel"
        (app_unix / "bin").mkdir(parents=True)
        (app_unix / "bin" / "quillard.exe").write_bytes(b"installed")
        self.assertEqual(reg("add", "HKCU\\%s\\Orvendel" % PARENT_KEY, "/v", "Path", "/d", app,
                             "/f"), 0)
        if others:
            (PARENT_UNIX / "Other").mkdir()
            (PARENT_UNIX / "Other" / "keep.txt").write_text("another product")
            self.assertEqual(reg("add", "HKCU\\%s\\Other" % PARENT_KEY, "/f"), 0)
        write_log(app_unix / "remove.log",
                  files=[app + "\\bin\\quillard.exe", app + "\\remove.log"],
                  dirs=[PARENT, app + "\\bin", app],
                  values=["HKCU,%s\\Orvendel,Path" % PARENT_KEY],
                  keys=["HKCU," + PARENT_KEY, "HKCU,%s\\Orvendel" % PARENT_KEY])
        return app

    def test_the_parent_folder_and_key_setup_made_go_when_empty(self):
        app = self.install_below_parent(others=False)
        code, report = self.remove("/S", app + "\\remove.log", program=KIT_REMOVE)
        self.assertEqual(code, 0, report)
        self.assertIn("Removed directory: " + PARENT, report)
        self.assertIn("Removed registry key: HKCU," + PARENT_KEY, report)
        self.assertFalse(PARENT_UNIX.exists())
        self.assertNotEqual(reg("query", "HKCU\\" + PARENT_KEY), 0)
        self.assertEqual(reg("query", "HKCU\\Software"), 0)

    def test_a_parent_folder_or_key_that_holds_another_product_stays(self):
        app = self.install_below_parent(others=True)
        code, report = self.remove("/S", app + "\\remove.log", program=KIT_REMOVE)
        self.assertEqual(code, 0, report)
        self.assertIn("Kept directory (not empty): " + PARENT, report)
        self.assertIn("Kept registry key (not empty): HKCU," + PARENT_KEY, report)
        self.assertEqual(sorted(str(p.relative_to(PARENT_UNIX)) for p in PARENT_UNIX.rglob("*")),
                         ["Other", "Other/keep.txt"])
        self.assertNotEqual(reg("query", "HKCU\\%s\\Orvendel" % PARENT_KEY), 0)
        self.assertEqual(reg("query", "HKCU\\%s\\Other" % PARENT_KEY), 0)


if __name__ == "__main__":
    winetest.main()
