"""Runs that fail or are cancelled undo themselves, under Wine: a file held open by a real program
of the test (during a first installation and over an earlier one; the wizard's Retry / Cancel, a
silent run's replacement at the next restart or its undo), a full disk half way through the copies
(a real tmpfs as a drive), and the exit chosen in the middle of the copies. After an undone run the
machine is as it was before: the files byte for byte, the shortcuts, the registry, and nothing the
run kept aside or half wrote."""
import contextlib
import functools
import subprocess

from test_wizard import (DEST, DEST_UNIX, DOSDEVICES, DRIVE_C, EXAMPLE, NOT_INSTALLED,  # noqa
                         TO_CONFIRM, TO_DESTINATION, UNINSTALL_KEY, WizardBase, package,
                         run_setup)
from test_unattended import log_lines
import uidriver
import winetest
from winetest import MKINSTALL, WIN_TESTS, windows_path

HOLDER = WIN_TESTS / "holder.exe"
CONTROL_KEY = r"HKLM\System\CurrentControlSet\Control"
IN_USE = ("The file %s is in use by another program.\n\nClose that program, then click Retry. "
          "Click Cancel to stop Setup: everything it has changed is put back as it was.")
UNDONE = "Everything Setup had changed is put back as it was."
# The system's text for a full disk: Windows' and Wine's words.
DISK_FULL = ("There is not enough space on the disk.", "Disk full.")


def full_disk_lines(source, target):
    """The log lines a copy stopped by a full disk may read, in the system's words."""
    return {"setup: could not copy %s to %s: error 112 %s" % (source, target, text)
            for text in DISK_FULL}
# Wine's Restart Manager names no program holding a file (RmGetList finds none), so the box names
# the file alone there.
HELD_FILE = DEST + r"\quillard.exe"

# A snap of the driver may also act once its picture is taken (the holder lets go, say).
_screenshot = winetest.screenshot
AFTER_SNAP = {}


@functools.lru_cache(maxsize=None)
def restart_renames_key():
    """The key of Control where Windows keeps the renames it carries out when it starts: the one
    that holds PendingFileRenameOperations, or, with none pending, the one that holds the system's
    GlobalFlag beside them."""
    for value in ("PendingFileRenameOperations", "GlobalFlag"):
        out = winetest.wine("reg", "query", CONTROL_KEY, "/s", "/v", value).stdout
        for line in out.decode("latin-1").splitlines():
            if line.startswith("HKEY_LOCAL_MACHINE\\") and line.strip().count("\\") == 4:
                return line.strip()
    raise AssertionError("no key of %s keeps the renames at restart" % CONTROL_KEY)


def _screenshot_then_act(name):
    out = _screenshot(name)
    action = AFTER_SNAP.pop(name, None)
    if action:
        action()
    return out


winetest.screenshot = _screenshot_then_act


def esc(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace('"', '\\"')


class Holder:
    """A real program holding FILE open (shared for reading only) until released."""

    def __init__(self, path):
        self.proc = subprocess.Popen([str(winetest.WINE_RUN), str(HOLDER), windows_path(path)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().strip()
        if line != b"HELD":
            self.release()
            raise AssertionError("the holder could not open %s: %r" % (path, line))

    def release(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"\n")
                self.proc.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
            self.proc.wait(timeout=60)


@contextlib.contextmanager
def held(path):
    holder = Holder(path)
    try:
        yield holder
    finally:
        holder.release()


def version_two(name, extra_files=0):
    """The example as version 2 in a package folder with Setup.exe: the read-me and the program
    changed, its DisplayVersion 2.0, and EXTRA_FILES more small files copied after the program."""
    script = (EXAMPLE / "setup.inf").read_bytes().decode("latin-1").replace("\r\n", "\n")
    script = script.replace("DisplayVersion,1,1.6 beta 1", "DisplayVersion,1,2.0")
    added = "".join("%%0\\more\\m%03d.txt,%%1\\m%03d.txt,10\n" % (i, i)
                    for i in range(extra_files))
    script = script.replace("%1\\quillard.exe,614400\n", "%1\\quillard.exe,614400\n" + added)
    folder = package(name, script)
    (folder / "readme.txt").write_bytes(b"Version 2 read-me\r\n")
    with open(folder / "quillard.exe", "ab") as program:
        program.write(b"version 2 overlay")
    if extra_files:
        (folder / "more").mkdir()
        for i in range(extra_files):
            (folder / "more" / ("m%03d.txt" % i)).write_bytes(b"more %d" % i)
    return folder


class Rollback(WizardBase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = winetest.scratch_dir("rollback")
        cls.v1 = package("rollback-v1")

    def setUp(self):
        super().setUp()
        self.clear_pending()
        self.log = self.work / "setup.log"
        if self.log.exists():
            self.log.unlink()

    def tearDown(self):
        self.clear_pending()
        super().tearDown()

    @staticmethod
    def clear_pending():
        winetest.wine("reg", "delete", restart_renames_key(), "/v", "PendingFileRenameOperations",
                      "/f")

    def silent(self, folder, *args):
        """Setup.exe of FOLDER run with /S and a log; no window may appear. Its exit code."""
        code, _ = uidriver.run_without_windows(
            [windows_path(folder / "Setup.exe"), "/S", "/LOG=" + windows_path(self.log)] +
            list(args), cwd=folder)
        return code

    def machine(self, dest_unix=DEST_UNIX):
        """What an installation changes: the destination's tree with every file's bytes, the
        shortcuts, the uninstall key's values, and the files the run would keep aside."""
        tree = {}
        if dest_unix.exists():
            for p in sorted(dest_unix.rglob("*")):
                tree[p.relative_to(dest_unix).as_posix()] = p.read_bytes() if p.is_file() else None
        links = {}
        for p in sorted((DRIVE_C / "users").rglob("*")):
            if "Orvendel" in str(p) and "Temp" not in p.parts:
                links[p.relative_to(DRIVE_C).as_posix()] = p.read_bytes() if p.is_file() else None
        key = winetest.wine("reg", "query", "HKLM\\" + UNINSTALL_KEY)
        values = sorted(l.strip() for l in key.stdout.decode("latin-1").splitlines()
                        if "REG_" in l)
        return {"tree": tree, "links": links, "values": (key.returncode, values)}

    def assert_nothing_kept_aside(self, *folders):
        for folder in folders or (DEST_UNIX,):
            if folder.exists():
                self.assertEqual([p for p in folder.rglob(".setup-*")], [], folder)

    def install_v1(self):
        self.assertEqual(self.silent(self.v1), 0)
        self.log.unlink()
        return self.machine()

    # Silent runs.

    def test_silent_file_in_use_replaced_at_restart_over_an_earlier_installation(self):
        before = self.install_v1()
        # Through the package, which passes Setup.exe's code on.
        v2 = version_two("in-use-restart")
        (v2 / "Setup.exe").unlink()
        package_file = v2.parent / "v2.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", str(v2), "-o", str(package_file), "--arch",
                        winetest.ARCH], check=True)
        with held(DEST_UNIX / "quillard.exe"):
            code, _ = uidriver.run_without_windows(
                [windows_path(package_file), "/S", "/LOG=" + windows_path(self.log)])
        self.assertEqual(code, 3010)
        lines = log_lines(self.log)
        self.assertIn("setup: the file is in use and is replaced when Windows restarts: " +
                      HELD_FILE, lines)
        self.assertEqual(lines[-2:], ["setup: exit code 3010", "install: exit code 3010"])
        # Everything else is version 2 now; the program is, once Windows has restarted.
        self.assertEqual((DEST_UNIX / "readme.txt").read_bytes(), b"Version 2 read-me\r\n")
        self.assertEqual((DEST_UNIX / "quillard.exe").read_bytes(),
                         before["tree"]["quillard.exe"])
        self.assertIn("2.0", " ".join(self.machine()["values"][1]))
        self.assertEqual(winetest.wine("wineboot", "-r").returncode, 0)
        self.assertEqual((DEST_UNIX / "quillard.exe").read_bytes(),
                         (v2 / "quillard.exe").read_bytes())
        self.assert_nothing_kept_aside()
        log = (DEST_UNIX / "remove" / "remove.log").read_bytes().decode("utf-8")
        self.assertIn(HELD_FILE + "\r\n", log)

    def test_silent_file_in_use_undone_when_no_restart_can_be_scheduled(self):
        # The system's record of renames at restart is damaged (a number where a list of names
        # belongs): the replacement cannot be scheduled, so the run is undone, over an earlier
        # installation as well as on a first one (where only the held file was there).
        winetest.wine("reg", "add", restart_renames_key(), "/v", "PendingFileRenameOperations", "/t",
                      "REG_DWORD", "/d", "1", "/f")
        for first in (True, False):
            with self.subTest(first=first):
                self.clean()
                if first:
                    DEST_UNIX.mkdir(parents=True)
                    (DEST_UNIX / "quillard.exe").write_bytes(b"someone's own program")
                    before = self.machine()
                else:
                    before = self.install_v1()
                if self.log.exists():
                    self.log.unlink()
                with held(DEST_UNIX / "quillard.exe"):
                    code = self.silent(version_two("in-use-undone"))
                self.assertEqual(code, 1603)
                lines = log_lines(self.log)
                self.assertIn("setup: the file is in use and cannot be replaced when Windows "
                              "restarts: %s: error 32 Sharing violation." % HELD_FILE, lines)
                self.assertIn("setup: undoing the installation", lines)
                self.assertFalse([l for l in lines if "could not" in l], lines)
                self.assertEqual(lines[-1], "setup: exit code 1603")
                self.assertEqual(self.machine(), before)
                self.assert_nothing_kept_aside()

    def test_silent_full_disk_half_way_is_undone_with_nothing_cut(self):
        # A drive of 1 MB; the package says its files are small, so the destination check lets
        # it through, and a 2 MB file in the middle of the copies fills the drive.
        mount, dest = self.full_drive()
        folder = self.full_disk_package("full-silent")
        before_empty = sorted(mount.iterdir())
        self.assertEqual(self.silent(folder, "/D=" + dest), 1603)
        lines = log_lines(self.log)
        self.assertTrue(full_disk_lines(windows_path(folder) + "\\big.bin", dest + "\\big.bin") &
                        set(lines), lines)
        self.assertEqual(sorted(mount.iterdir()), before_empty)
        self.assertEqual(self.machine(), self.machine_before_any())

        # Over an earlier installation on that drive: every file is put back whole.
        self.assertEqual(self.silent(self.v1, "/D=" + dest), 0)
        before = self.machine(mount / "Orvendel")
        self.log.unlink()
        self.assertEqual(self.silent(folder, "/D=" + dest), 1603)
        lines = log_lines(self.log)
        self.assertTrue(full_disk_lines(windows_path(folder) + "\\big.bin", dest + "\\big.bin") &
                        set(lines), lines)
        self.assertEqual(self.machine(mount / "Orvendel"), before)
        self.assert_nothing_kept_aside(mount)

        # The big file inside a whole folder, copied by the system's file copy rather than the
        # shell's: the same reason, the same undo.
        self.log.unlink()
        tree = self.full_disk_package("full-tree", tree=True)
        self.assertEqual(self.silent(tree, "/D=" + dest), 1603)
        lines = log_lines(self.log)
        self.assertTrue(full_disk_lines(windows_path(tree) + "\\data\\big.bin",
                                        dest + "\\data\\big.bin") & set(lines), lines)
        self.assertEqual(self.machine(mount / "Orvendel"), before)
        self.assert_nothing_kept_aside(mount)

    def machine_before_any(self):
        self.clean()
        return self.machine()

    def full_drive(self):
        """A drive of 1 MB (a tmpfs under a free letter) and the destination on it."""
        mount = winetest.tmpfs(self, "1m")
        letter = next(l for l in "tsrqpon" if not (DOSDEVICES / (l + ":")).exists())
        (DOSDEVICES / (letter + ":")).symlink_to(mount)
        self.addCleanup((DOSDEVICES / (letter + ":")).unlink)
        return mount, "%s:\\Orvendel" % letter.upper()

    def full_disk_package(self, name, tree=False):
        """The example with a 2 MB file said to take one byte after the program: listed, or in a
        whole folder (TREE) beside a small one."""
        line = "%0\\data\\*,%1\\data,1\n" if tree else "%0\\big.bin,%1\\big.bin,1\n"
        script = (EXAMPLE / "setup.inf").read_bytes().decode("latin-1").replace("\r\n", "\n")
        script = script.replace("%1\\quillard.exe,614400\n", "%1\\quillard.exe,614400\n" + line)
        folder = package(name, script)
        big = folder / "data" / "big.bin" if tree else folder / "big.bin"
        big.parent.mkdir(exist_ok=True)
        big.write_bytes(bytes(range(256)) * (2 * 4096))
        if tree:
            (big.parent / "a-small.txt").write_bytes(b"small")
        return folder

    # The wizard.

    def test_wizard_file_in_use_retry_after_the_program_ends(self):
        # A first installation into a folder where the program is already there and running.
        DEST_UNIX.mkdir(parents=True)
        (DEST_UNIX / "quillard.exe").write_bytes(b"someone's own program")
        holder = Holder(DEST_UNIX / "quillard.exe")
        self.addCleanup(holder.release)
        AFTER_SNAP["rollback-in-use-retry"] = holder.release
        box = IN_USE % HELD_FILE
        code, r = run_setup(self.v1, TO_DESTINATION + [
            "click 6", 'wait #32770 "Select Program Folder"', "click 6",
            'wait #32770 "Confirm Your Selections"', "click 6",
            "wait #32770 Setup 60000",
            "snap rollback-in-use",
            # Still held: Retry asks again.
            'msgbox Setup retry "%s"' % esc(box),
            "wait #32770 Setup 60000",
            "snap rollback-in-use-retry",  # the holder ends here
            'msgbox Setup retry "%s"' % esc(box),
            'wait #32770 Setup 60000', "click 1019", "click 1020", "command 2",
            "ended",
        ])
        self.assertDriver(r)
        self.assertEqual((DEST_UNIX / "quillard.exe").read_bytes(),
                         (self.v1 / "quillard.exe").read_bytes())
        self.assertTrue((DEST_UNIX / "remove" / "remove.log").exists())
        self.assert_nothing_kept_aside()

    def test_wizard_file_in_use_cancel_restores_the_earlier_installation(self):
        before = self.install_v1()
        v2 = version_two("in-use-cancel")
        with held(DEST_UNIX / "quillard.exe"):
            code, r = run_setup(v2, TO_DESTINATION + [
                "click 6", 'wait #32770 "Select Program Folder"', "click 6",
                'wait #32770 "Confirm Your Selections"', "click 6",
                'msgbox Setup cancel "%s"' % esc(IN_USE % HELD_FILE),
                "watch #32770 Setup",  # nothing more to say: the user chose to stop
            ])
        self.assertDriver(r)
        self.assertEqual(self.machine(), before)
        self.assert_nothing_kept_aside()

    def test_wizard_full_disk_names_the_disk_and_leaves_nothing(self):
        mount, dest = self.full_drive()
        folder = self.full_disk_package("full-wizard")
        before = self.machine()
        failed = ("Setup stopped at this step:\n\ncould not copy %s\\big.bin to %s\\big.bin\n\n"
                  "*" % (windows_path(folder), dest))
        code, r = run_setup(folder, TO_DESTINATION + [
            "type 1012 %s" % dest, "click 6", "msgbox Setup yes",
            'wait #32770 "Select Program Folder"', "click 6",
            'wait #32770 "Confirm Your Selections"', "click 6",
            "wait #32770 Setup 60000",
            "snap rollback-full-disk",
            "msgbox Setup ok *",  # read below
            'msgbox Setup ok "%s"' % esc(NOT_INSTALLED),
            "watch #32770 Setup",
        ])
        self.assertDriver(r)
        self.assertIn(r.messages()[-2][1], [failed[:-1] + text + "\n\n" + UNDONE
                                            for text in DISK_FULL])
        self.assertEqual(list(mount.iterdir()), [])
        self.assertEqual(self.machine(), before)

    def test_wizard_exit_in_the_middle_of_the_copies_leaves_the_machine_as_before(self):
        # Esc on the copy dialog, then Exit Setup, half way through the copies: on a first
        # installation nothing is left, over an earlier one that one is whole again.
        v2 = version_two("cancel", extra_files=80)
        for first in (True, False):
            with self.subTest(first=first):
                self.clean()
                before = self.machine() if first else self.install_v1()
                to_folder = ["click 6", "msgbox Setup yes"] if first else ["click 6"]
                code, r = run_setup(v2, TO_DESTINATION + to_folder + [
                    'wait #32770 "Select Program Folder"', "click 6",
                    'wait #32770 "Confirm Your Selections"', "click 6",
                    "wait #32770 Copy 60000",
                    'until-text 1025 "%s" 60000' % esc(DEST + "\\m030.txt"),
                    "command 2",
                    'wait #32770 "Exit Setup"',
                    "snap rollback-exit-mid-copy-%s" % ("first" if first else "over"),
                    "click 1",
                    "watch #32770 Setup",
                ])
                self.assertDriver(r)
                self.assertEqual(self.machine(), before)
                self.assert_nothing_kept_aside()

if __name__ == "__main__":
    winetest.main()
