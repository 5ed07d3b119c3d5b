"""Applications of any size under Wine: a whole-folder line of [CopyFiles] ("%0\\app\\*,%1\\app")
installs a nested tree with names in any script byte for byte, the remove log lists every file
and directory of it and remove.exe /S takes them away again; a tree of a few thousand files
installs silently and through the wizard; a script of megabytes is read whole; a script setup
cannot hold, or a whole-folder line that leaves the package, is refused with 1603 before anything
is made."""
import os
import pathlib
import shutil
import sys
import unittest

# Wine passes arguments and file names between Linux and Windows in the locale's character set.
os.environ["LANG"] = "C.UTF-8"

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "ui"))
import screen  # noqa: E402
import winetest  # noqa: E402
from test_wizard import TO_DESTINATION, ACCEPT_NEW, WizardBase, run_setup  # noqa: E402
from winetest import DRIVE_C, WIN_BIN, windows_path  # noqa: E402

winetest.screenshot = screen.screenshot

BOM = b"\xef\xbb\xbf"
ROOT_UNIX = DRIVE_C / "Tree Tests"
ROOT = "C:\\Tree Tests"
# A nested tree with names in several scripts, an empty folder, a file of no bytes and one of
# some size, and a name outside the Basic Multilingual Plane.
TREE = {
    "app.exe": b"MZ" + bytes(range(256)) * 40,
    "empty.dat": b"",
    "lib/Überblick/résumé.txt": "Latin-1 in a folder".encode(),
    "lib/中文/说明.txt": "Chinese".encode(),
    "lib/中文/深/更深/отчёт.txt": "Cyrillic four levels down".encode(),
    "📦 box/Ελληνικά.txt": "Greek under an emoji".encode(),
}
EMPTY_DIRS = ["lib/empty"]


def win(rel):
    return rel.replace("/", "\\")


def write_tree(folder, tree, empty_dirs=()):
    for rel, data in tree.items():
        (folder / rel).parent.mkdir(parents=True, exist_ok=True)
        (folder / rel).write_bytes(data)
    for rel in empty_dirs:
        (folder / rel).mkdir(parents=True, exist_ok=True)


def tree_dirs(tree, empty_dirs=()):
    """Every directory below the tree's root that TREE and EMPTY_DIRS make."""
    dirs = set(empty_dirs)
    for rel in tree:
        parent = pathlib.PurePosixPath(rel).parent
        while str(parent) != ".":
            dirs.add(str(parent))
            parent = parent.parent
    return dirs


def make_package(name, script, tree=None, empty_dirs=()):
    """A package folder with Setup.exe, remove.exe, SCRIPT (text, written as UTF-8) and TREE under
    app; returns it."""
    folder = winetest.scratch_dir("trees-" + name) / "package"
    folder.mkdir(parents=True)
    shutil.copy(WIN_BIN / "setup.exe", folder / "Setup.exe")
    shutil.copy(WIN_BIN / "remove.exe", folder / "remove.exe")
    (folder / "license.txt").write_bytes(b"Licence\r\n")
    if isinstance(script, str):
        script = script.replace("\n", "\r\n").encode()
    (folder / "setup.inf").write_bytes(script)
    write_tree(folder / "app", tree if tree is not None else TREE, empty_dirs)
    return folder


def tree_script(name, copy_lines, default_dir=None):
    return ("[Private]\nApplicationName=%s\nDefaultDirectory=%s\n"
            "SaveRemoveLog=%%1\\remove\\remove.log\n\n[CreateDirs]\n%%1\n%%1\\remove\n\n"
            "[CopyFiles]\n%%0\\remove.exe,%%1\\remove\\remove.exe,30000\n%s\n"
            % (name, default_dir or ROOT + "\\" + name, copy_lines))


def remove_log(dest_unix):
    data = (dest_unix / "remove" / "remove.log").read_bytes()
    assert data.startswith(BOM), data[:16]
    sections, current = {}, None
    for line in data[3:].decode("utf-8").split("\r\n"):
        if line.startswith("["):
            current = sections.setdefault(line, [])
        elif line and current is not None:
            current.append(line)
    return sections


def silent(folder, timeout=600):
    """setup.exe /S into the script's default directory; returns (exit code, log lines without
    their stamps)."""
    log = folder.parent / "setup.log"
    if log.exists():
        log.unlink()
    code, _ = winetest.run_exit_code([windows_path(folder / "Setup.exe"), "/S",
                                      "/LOG=" + windows_path(log)], timeout=timeout, cwd=folder)
    text = log.read_bytes()[3:].decode("utf-8") if log.exists() else ""
    return code, [line[20:] for line in text.split("\r\n")[:-1]]


class Trees(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(ROOT_UNIX, ignore_errors=True)
        self.addCleanup(shutil.rmtree, ROOT_UNIX, True)

    def assert_tree(self, installed, tree, empty_dirs=()):
        names = {str(p.relative_to(installed)) for p in installed.rglob("*")}
        self.assertEqual(names, set(tree) | tree_dirs(tree, empty_dirs))
        for rel, data in tree.items():
            self.assertEqual((installed / rel).read_bytes(), data, rel)

    def test_whole_folder_line_installs_the_tree_and_remove_takes_it_away(self):
        dest_unix, dest = ROOT_UNIX / "Дерево 木", ROOT + "\\Дерево 木"
        script = tree_script("Tree", "%0\\app\\*,%1\\share\\app,12000", dest)
        folder = make_package("unicode", script, TREE, EMPTY_DIRS)
        code, lines = silent(folder)
        self.assertEqual(code, 0, lines)
        self.assert_tree(dest_unix / "share" / "app", TREE, EMPTY_DIRS)
        log = remove_log(dest_unix)
        files = log["[DelFiles]"]
        for rel in TREE:
            self.assertIn(dest + "\\share\\app\\" + win(rel), files)
        self.assertEqual(len(files), len(TREE) + 2)  # remove.exe and the log itself
        dirs = log["[DelDirs]"]
        tree_entries = [d for d in dirs if d.startswith(dest + "\\share\\app")]
        self.assertEqual(sorted(tree_entries),
                         sorted([dest + "\\share\\app"] +
                                [dest + "\\share\\app\\" + win(d)
                                 for d in tree_dirs(TREE, EMPTY_DIRS)]))
        # The folders made on the way to the tree's target are the installation's too.
        self.assertEqual([d for d in dirs if d in (dest + "\\share", ROOT)],
                         [dest + "\\share", ROOT])
        # Every directory comes before its parent, so that the uninstaller empties it first.
        for i, d in enumerate(dirs):
            for later in dirs[i + 1:]:
                self.assertFalse(later.startswith(d + "\\"), (d, later))
        self.assertIn("setup: copied the folder %s\\app" % windows_path(folder), lines)

        r = winetest.wine(dest_unix / "remove" / "remove.exe", "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertFalse((dest_unix / "share").exists())
        self.assertEqual([p for p in ROOT_UNIX.rglob("*") if p.name != "remove.exe"], [])

    def test_thousands_of_files_install_silently(self):
        tree = {"lib/d%02d/sub/f%04d.js" % (i % 40, i): b"%d" % i for i in range(3000)}
        folder = make_package("thousands", tree_script("Many", "%0\\app\\*,%1\\app,0"), tree)
        code, lines = silent(folder)
        self.assertEqual(code, 0, lines[-5:])
        self.assert_tree(ROOT_UNIX / "Many" / "app", tree)
        self.assertEqual(len(remove_log(ROOT_UNIX / "Many")["[DelFiles]"]), 3000 + 2)

    def test_a_script_of_megabytes_is_read_whole(self):
        # Five megabytes of comments lie before the lines that matter, far past what a fixed
        # buffer of the script would have kept.
        padding = "".join(";%s\n" % ("x" * 98) for _ in range(52000))
        script = tree_script("Big", padding + "%0\\app\\app.exe,%1\\late.exe,1\n"
                             "%0\\app\\*,%1\\app,1")
        self.assertGreater(len(script), 5000000)
        folder = make_package("megabytes", script)
        code, lines = silent(folder)
        self.assertEqual(code, 0, lines[-5:])
        self.assertEqual((ROOT_UNIX / "Big" / "late.exe").read_bytes(), TREE["app.exe"])
        self.assert_tree(ROOT_UNIX / "Big" / "app", TREE)

    def test_what_setup_cannot_carry_out_is_refused_before_anything_is_made(self):
        cases = {
            "outside the package": "C:\\windows\\*,%1\\app,1",
            "up out of the package": "%0\\app\\..\\..\\*,%1\\app,1",
            "a wildcard elsewhere": "%0\\ap*\\*,%1\\app,1",
            "no target": "%0\\app\\*,,1",
            "a folder that is not there": "%0\\nothing\\*,%1\\app,1",
        }
        for what, line in cases.items():
            with self.subTest(what):
                folder = make_package("refused", tree_script("Bad", line))
                code, lines = silent(folder)
                self.assertEqual(code, 1603, lines)
                self.assertFalse(ROOT_UNIX.exists(), lines)
                self.assertEqual(lines[-1], "setup: exit code 1603")
        # A script over what setup holds: a sparse file of 257 MiB costs the disk nothing.
        folder = make_package("too-large", tree_script("Bad", "%0\\app\\*,%1\\app,1"))
        with open(folder / "setup.inf", "r+b") as script:
            script.truncate(257 << 20)
        code, lines = silent(folder)
        self.assertEqual(code, 1603, lines)
        self.assertFalse(ROOT_UNIX.exists())
        self.assertIn("setup: The setup script %s\\setup.inf is too large to be read whole. "
                      "Nothing has been installed." % windows_path(folder), lines)


class Wizard(WizardBase):
    def setUp(self):
        super().setUp()
        shutil.rmtree(ROOT_UNIX, ignore_errors=True)
        self.addCleanup(shutil.rmtree, ROOT_UNIX, True)

    def test_thousands_of_files_through_the_wizard(self):
        tree = {"d%02d/f%04d.txt" % (i % 30, i): b"w%d" % i for i in range(2000)}
        folder = make_package("wizard", tree_script("Wizard Tree", "%0\\app\\*,%1\\app,0"), tree)
        code, r = run_setup(folder, TO_DESTINATION + ACCEPT_NEW + [
            'wait #32770 "Confirm Your Selections"',
            "click 6",
            "wait #32770 Copy 30000",
            "snap trees-copying",
            # The dialog answers while the folder is copied: its close asks the exit question,
            # and Resume lets the copy go on.
            "close",
            'wait #32770 "Exit Setup" 10000',
            "snap trees-exit-question",
            "click 2",
            "wait #32770 Setup 300000",
            "snap trees-finish",
            "click 1",
            "gone 10000",
        ], timeout=600)
        self.assertDriver(r)
        self.assertEqual(code, 0)
        installed = ROOT_UNIX / "Wizard Tree" / "app"
        self.assertEqual(sum(1 for p in installed.rglob("*") if p.is_file()), 2000)
        for rel, data in tree.items():
            self.assertEqual((installed / rel).read_bytes(), data, rel)
        self.assertEqual(len(remove_log(ROOT_UNIX / "Wizard Tree")["[DelFiles]"]), 2000 + 2)


if __name__ == "__main__":
    winetest.main()
