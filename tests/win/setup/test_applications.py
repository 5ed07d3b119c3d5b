"""Real applications from folder to installed tree and back under Wine: typescript and eslint as
npm installs them (some fourteen hundred files) and Python's standard library as Debian installs
it (some seven hundred), each given to `mkinstall init` as it is and packed by `mkinstall pack`
with the script init wrote. The package installs silently (/S /D=) and through the wizard (the
UI driver clicks through every page); the installed tree is the folder byte for byte, the program
group holds the uninstall shortcut, Windows lists the application; remove.exe /S then leaves the
prefix as it found it: no file, folder, shortcut or key of the application, nor the folders made
on the way to the destination.

The trees come from scripts/app-trees (built once under build/apps, the Node tree fetched by npm
at the versions tests/data/apps/node pins). Each case prints how long its installation and its
removal took."""
import os
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

# Wine passes arguments and file names between Linux and Windows in the locale's character set.
os.environ["LANG"] = "C.UTF-8"

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "ui"))
import screen  # noqa: E402
import uidriver  # noqa: E402
import winetest  # noqa: E402
from test_wizard import TO_LICENSE, WizardBase, harness  # noqa: E402
from winetest import DRIVE_C, MKINSTALL, ROOT, WIN_BIN, windows_path  # noqa: E402

winetest.screenshot = screen.screenshot

TREES = winetest.BUILD / "apps"
UNINSTALL = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"
# Where a run may leave files that are no part of the application: the uninstaller's own copy
# waits in the temporary folder for the next restart, and Wine keeps its own records.
WINE_OWN = ("windows/", "users/")


def app_trees():
    """The trees' folder, made or found up to date by scripts/app-trees; a tree that cannot be
    had fails the suite, saying why."""
    r = subprocess.run([str(ROOT / "scripts" / "app-trees"), str(TREES)], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=900)
    if r.returncode != 0:
        raise AssertionError("scripts/app-trees failed:\n" + r.stdout[-3000:])
    return TREES


def relative_entries(folder):
    """({file paths}, {directory paths}) below FOLDER, relative, with forward slashes."""
    files, dirs = set(), set()
    for root, dirnames, filenames in os.walk(folder):
        base = pathlib.Path(root).relative_to(folder)
        dirs.update(str(base / d) for d in dirnames)
        files.update(str(base / f) for f in filenames)
    return files, dirs


def drive_c_record():
    """Every path under drive_c outside the places Wine and the temporary folder change."""
    files, dirs = relative_entries(DRIVE_C)
    return {p for p in files | dirs if not p.startswith(WINE_OWN)}


def group_folders(name):
    return [p for p in DRIVE_C.glob("users/*/**/Programs/" + name)]


class Applications(WizardBase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.trees = app_trees()

    def setUp(self):
        super().setUp()
        self.cleanups, self.names = [], []

    def tearDown(self):
        # What a failed case left: its folders, its program group and its uninstall entry.
        for path in self.cleanups:
            shutil.rmtree(path, ignore_errors=True)
        for name in self.names:
            for group in group_folders(name):
                shutil.rmtree(group, ignore_errors=True)
            harness("regdel", "HKLM", UNINSTALL + "\\" + name)
        super().tearDown()

    def application(self, tree, folder_name, name=None):
        """A copy of TREE in a scratch folder called FOLDER_NAME with the script init wrote, and
        the package pack made of it; returns (folder, package, the name init used)."""
        out = winetest.scratch_dir("apps-" + tree)
        folder = out / folder_name
        shutil.copytree(self.trees / tree, folder)
        init = [str(MKINSTALL), "init", str(folder)] + (["--name", name] if name else [])
        r = subprocess.run(init, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        script = (folder / "setup.inf").read_text(encoding="utf-8")
        # The package's folders are whole-folder lines: the script stays small whatever they hold.
        self.assertLess(len(script), 20000)
        self.names.append(name or folder_name)
        package = out / (tree + "-setup.exe")
        r = subprocess.run([str(MKINSTALL), "pack", str(folder), "-o", str(package), "--arch",
                            winetest.ARCH], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return folder, package, name or folder_name

    def assert_installed(self, folder, dest_unix, name):
        """The destination holds the folder's files byte for byte (but setup.inf, which init lists
        nowhere), the kit's remove.exe and the remove log; the shortcut and the uninstall entry are
        there."""
        want_files, want_dirs = relative_entries(folder)
        want_files.discard("setup.inf")
        got_files, got_dirs = relative_entries(dest_unix)
        self.assertEqual(got_dirs, want_dirs)
        self.assertEqual(got_files, want_files | {"remove.exe", "remove.log"})
        for rel in want_files:
            self.assertEqual((dest_unix / rel).read_bytes(), (folder / rel).read_bytes(), rel)
        self.assertEqual((dest_unix / "remove.exe").read_bytes(),
                         (WIN_BIN / "remove.exe").read_bytes())
        log = (dest_unix / "remove.log").read_bytes().decode("utf-8-sig")
        self.assertEqual(log.count("\r\n%s\\" % self.dest_of(dest_unix)),
                         len(want_files) + 2 + len(want_dirs), "every file and folder is logged")
        links = [p.name for g in group_folders(name) for p in g.iterdir()]
        self.assertEqual(links, ["Uninstall %s.lnk" % name])
        value = dict(harness("regget", "HKLM", UNINSTALL + "\\" + name, "DisplayName"))
        self.assertEqual(value.get("VALUE"), name)

    @staticmethod
    def dest_of(dest_unix):
        return "C:\\" + str(dest_unix.relative_to(DRIVE_C)).replace("/", "\\")

    def remove(self, dest_unix, name, before):
        """remove.exe /S from the destination; the prefix is then as it was before the install."""
        start = time.monotonic()
        code, out = winetest.run_exit_code([self.dest_of(dest_unix) + "\\remove.exe", "/S"],
                                           timeout=600)
        took = time.monotonic() - start
        self.assertEqual(code, 0, out[-2000:])
        self.assertEqual(sorted(drive_c_record() - before), [])
        self.assertFalse(dest_unix.exists())
        self.assertEqual(group_folders(name), [])
        r = winetest.wine("reg", "query", "HKLM\\%s\\%s" % (UNINSTALL, name))
        self.assertNotEqual(r.returncode, 0, "the uninstall key is gone")
        return took

    def report(self, what, install, remove):
        print("\n%s, %s: installed in %.1f s, removed in %.1f s" % (
            what, winetest.ARCH, install, remove), file=sys.stderr, flush=True)

    def silent_road(self, tree, folder_name, name=None):
        folder, package, name = self.application(tree, folder_name, name)
        # Below a folder that is not there yet: the installation makes it and removes it again.
        dest_unix = DRIVE_C / "Apps" / name
        self.cleanups.append(DRIVE_C / "Apps")
        before = drive_c_record()
        start = time.monotonic()
        code, out = winetest.run_exit_code(
            [windows_path(package), "/S", "/D=" + self.dest_of(dest_unix)], timeout=600)
        took = time.monotonic() - start
        self.assertEqual(code, 0, out[-2000:])
        self.assert_installed(folder, dest_unix, name)
        self.report("%s silently" % tree, took, self.remove(dest_unix, name, before))

    def wizard_road(self, tree, folder_name, name=None):
        folder, package, name = self.application(tree, folder_name, name)
        # The destination the script proposes, under Program Files.
        dest_unix = DRIVE_C / "Program Files" / name
        self.cleanups.append(dest_unix)
        before = drive_c_record()
        shot = "apps-%s-" % tree
        start = time.monotonic()
        code, r = uidriver.run_program_with_driver(package, [], [
            "wait #32770 Welcome 120000",
        ] + TO_LICENSE[1:] + [
            "snap %s1-licence" % shot,
            "click 1002", "click 6",
            'wait #32770 "Choose Destination Location"',
            "click 6", "msgbox Setup yes",
            'wait #32770 "Select Program Folder"',
            "click 6",
            'wait #32770 "Confirm Your Selections"',
            "click 6",
            "wait #32770 Copy 60000",
            "snap %s2-copying" % shot,
            "wait #32770 Setup 600000",
            "snap %s3-finish" % shot,
            "click 1",
            "ended",
        ], timeout=900)
        took = time.monotonic() - start
        self.assertDriver(r)
        self.assertEqual(code, 0)
        self.assert_installed(folder, dest_unix, name)
        self.report("%s through the wizard" % tree, took, self.remove(dest_unix, name, before))

    def test_node_tree_silently(self):
        self.silent_road("node", "node-app", "Node Tools")

    def test_node_tree_through_the_wizard(self):
        self.wizard_road("node", "node-app", "Node Tools")

    def test_python_library_silently(self):
        self.silent_road("python", "Python Library")

    def test_python_library_through_the_wizard(self):
        self.wizard_road("python", "Python Library")


if __name__ == "__main__":
    winetest.main()
