"""Names in any script under Wine: a script in UTF-8 whose files, folders, application name,
shortcuts, registry names and data and default directory are Latin-1, Cyrillic, Greek, Japanese,
Chinese and an emoji (a surrogate pair) installs every one of them as written; an older script in
the ANSI code page installs the same names; the unattended switches take any characters; the
wizard shows such a name. Results are read back through the W functions (setup_harness.exe) and as
UTF-8 names on the Linux side of the prefix."""
import os
import shutil
import sys
import pathlib
import unittest

# Wine passes arguments and file names between Linux and Windows in the locale's character set.
os.environ["LANG"] = "C.UTF-8"

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "ui"))
import screen  # noqa: E402
import uidriver  # noqa: E402
import winetest  # noqa: E402
from test_setup_engine import harness, install, unix_path  # noqa: E402
from test_wizard import WizardBase, run_setup  # noqa: E402
from winetest import DRIVE_C, WIN_BIN, windows_path  # noqa: E402

winetest.screenshot = screen.screenshot

BOM = b"\xef\xbb\xbf"
APP = "Отчёт 説明書 Café 📦"
KEY = "Software\\TervoKitTest\\Юникод 説明"
VALUE_NAME = "Имя Ελληνικά 📦"
GROUP = "Группа 中文"
# Every file of the package: name (relative, "/" between folders) and contents.
FILES = {
    "café.txt": "Latin-1",
    "Überblick/résumé.txt": "Latin-1 in a folder",
    "отчёт.txt": "Cyrillic",
    "Ελληνικά.txt": "Greek",
    "説明書.txt": "Japanese",
    "中文/说明.txt": "Chinese in a folder",
    "📦 box.txt": "outside the Basic Multilingual Plane",
}
DIRS = ["Überblick", "中文"]


def win(rel):
    return rel.replace("/", "\\")


def unicode_script():
    lines = ["[Private]", "ApplicationName=" + APP, "DefaultDirectory=%4\\" + APP,
             "SaveRemoveLog=%1\\remove.log", "", "[CreateDirs]"]
    lines += ["%1\\" + d for d in DIRS] + ["%7\\" + GROUP, "", "[CopyFiles]"]
    lines += ["%%0\\%s,%%1\\%s,%d" % (win(f), win(f), len(t.encode())) for f, t in FILES.items()]
    lines += ["", "[CreateShortcuts]",
              "%1\\説明書.txt,%7\\" + GROUP + "\\説明書 📦.lnk,Описание Ελληνικά 中文",
              "", "[AddRegistryKeys]", "HKCU," + KEY,
              "", "[AddRegistryValues]", "HKCU," + KEY + "," + VALUE_NAME + ",,Данные %1 説明", ""]
    return "\r\n".join(lines)


def make_package(name, script_bytes, files):
    base = winetest.scratch_dir("unicode-" + name)
    folder = base / "package"
    folder.mkdir()
    (folder / "setup.inf").write_bytes(script_bytes)
    (folder / "license.txt").write_bytes("Лицензия 許諾\r\n".encode())
    for rel, text in files.items():
        (folder / rel).parent.mkdir(parents=True, exist_ok=True)
        (folder / rel).write_bytes(text.encode())
    return base, folder


def remove_log_lines(path):
    data = path.read_bytes()
    assert data.startswith(BOM), data[:16]
    return data[3:].decode("utf-8").split("\r\n")


class Engine(unittest.TestCase):
    """The installation run through setup_harness.exe, on the script's decoded text."""

    def tearDown(self):
        harness("regdel", "HKCU", "Software\\TervoKitTest")

    def check_installed(self, dest, files, result):
        self.assertEqual(result["RESULT"], "1", result)
        for rel, text in files.items():
            self.assertEqual((dest / rel).read_bytes(), text.encode(), rel)
        names = sorted(str(p.relative_to(dest)) for p in dest.rglob("*"))
        expected = set(files) | {str(pathlib.PurePath(f).parent) for f in files} | {"remove.log"}
        self.assertEqual(names, sorted(expected - {"."}))

    def test_names_in_every_script_installed_as_written(self):
        for variant, data in (("utf8", unicode_script().encode()),
                              ("marked", BOM + unicode_script().encode())):
            with self.subTest(variant=variant):
                base, package = make_package(variant, data, FILES)
                dest = base / ("Назначение " + variant)
                result = install(package, dest)
                folders = result
                group = unix_path(folders["PROGRAMS"] + "\\" + GROUP)
                self.addCleanup(shutil.rmtree, group, True)
                self.assertEqual(result["NAME"], APP)
                self.assertEqual(result["DEFAULTDIR"],
                                 dict(harness("startup"))["PROGRAMFILESDIR"] + "\\" + APP)
                self.check_installed(dest, FILES, result)
                self.assertTrue(group.is_dir())

                d = windows_path(dest)
                link = folders["PROGRAMS"] + "\\" + GROUP + "\\説明書 📦.lnk"
                read = dict(harness("link", link))
                self.assertEqual((read["IDPATH"], read["DESCRIPTION"]),
                                 (d + "\\説明書.txt", "Описание Ελληνικά 中文"))
                # The link's item list keeps each name of the target in UTF-16.
                data = unix_path(link).read_bytes()
                for part in (dest.name, "説明書.txt", "Описание Ελληνικά 中文"):
                    self.assertIn(part.encode("utf-16-le") + b"\0\0", data)
                value = dict(harness("regget", "HKCU", KEY, VALUE_NAME))
                data_text = "Данные " + d + " 説明"
                self.assertEqual((value["TYPE"], value["VALUE"]), ("1", data_text))
                self.assertEqual(int(value["SIZE"]), len(data_text.encode("utf-16-le")) // 2 + 1)

                lines = remove_log_lines(dest / "remove.log")
                self.assertEqual(lines[:2], ["[Options]", "UninstallApplication=" + APP])
                for rel in FILES:
                    self.assertIn(d + "\\" + win(rel), lines)
                for folder in DIRS:
                    self.assertIn(d + "\\" + folder, lines)
                self.assertIn(link, lines)
                self.assertIn(folders["PROGRAMS"] + "\\" + GROUP, lines)
                self.assertIn("HKCU," + KEY + "," + VALUE_NAME, lines)
                self.assertIn("HKCU," + KEY, lines)

    def test_script_in_the_ansi_code_page_installs_the_same_names(self):
        # The default prefix is a Western system: its ANSI code page is 1252.
        files = {"café.txt": "é", "Überblick/résumé.txt": "ü", "Œuvre €.txt": "1252 only"}
        script = ("[Private]\r\nApplicationName=Café Crème\r\nSaveRemoveLog=%1\\remove.log\r\n"
                  "[CreateDirs]\r\n%1\\Überblick\r\n[CopyFiles]\r\n" +
                  "".join("%%0\\%s,%%1\\%s,1\r\n" % (win(f), win(f)) for f in files))
        base, package = make_package("ansi", script.encode("cp1252"), files)
        dest = base / "dest"
        result = install(package, dest)
        self.assertEqual(result["NAME"], "Café Crème")
        self.check_installed(dest, files, result)
        lines = remove_log_lines(dest / "remove.log")
        self.assertEqual(lines[1], "UninstallApplication=Café Crème")
        self.assertIn(windows_path(dest) + "\\Œuvre €.txt", lines)

    def test_a_script_marked_utf8_that_is_not_cannot_be_read(self):
        base, package = make_package("badmark", BOM + "[Private]\r\nApplicationName=Café\r\n"
                                     .encode("cp1252"), {})
        result = install(package, base / "dest")
        self.assertEqual(result.get("LOAD"), "0", result)


class Unattended(unittest.TestCase):
    """setup.exe itself, started with the unattended switches in any characters."""

    def test_switches_take_any_characters(self):
        base, package = make_package("switches", unicode_script().encode(), FILES)
        shutil.copy(WIN_BIN / "setup.exe", package / "Setup.exe")
        dest_unix = DRIVE_C / "Программы" / "Café"
        shutil.rmtree(DRIVE_C / "Программы", ignore_errors=True)
        self.addCleanup(shutil.rmtree, DRIVE_C / "Программы", True)
        self.addCleanup(harness, "regdel", "HKCU", "Software\\TervoKitTest")
        logs = base / "ログ 記録"
        logs.mkdir()
        log = logs / "導入 📦.log"
        r = winetest.wine(package / "Setup.exe", "/S", "/LOG=" + windows_path(log),
                          "/D=C:\\Программы\\Café", cwd=package)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        for rel, text in FILES.items():
            self.assertEqual((dest_unix / rel).read_bytes(), text.encode(), rel)
        for group in DRIVE_C.glob("users/*/**/" + GROUP):
            self.addCleanup(shutil.rmtree, group, True)
        # setup started the log, so it wrote the byte-order mark; every line is UTF-8.
        data = log.read_bytes()
        self.assertTrue(data.startswith(BOM), data[:32])
        lines = [line[20:] for line in data[3:].decode("utf-8").split("\r\n")[:-1]]
        self.assertIn("setup: destination C:\\Программы\\Café", lines)
        self.assertIn("setup: copied %s\\📦 box.txt to C:\\Программы\\Café\\📦 box.txt"
                      % windows_path(package), lines)
        self.assertIn("setup: set registry value HKCU,%s,%s" % (KEY, VALUE_NAME), lines)
        self.assertEqual(lines[-1], "setup: exit code 0")
        self.assertEqual(remove_log_lines(dest_unix / "remove.log")[1],
                         "UninstallApplication=" + APP)

    def test_a_destination_over_the_limit_in_units_is_a_bad_command_line(self):
        base, package = make_package("longdest", unicode_script().encode(), FILES)
        shutil.copy(WIN_BIN / "setup.exe", package / "Setup.exe")
        log = base / "setup.log"
        # 130 emoji: 520 bytes of UTF-8 fit setup's buffer, 260 UTF-16 units do not fit Windows.
        r = winetest.wine(package / "Setup.exe", "/S", "/LOG=" + windows_path(log),
                          "/D=C:\\" + "📦" * 130, cwd=package)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(log.read_bytes()[3:].decode("utf-8").endswith("setup: exit code 2\r\n"))


class Wizard(WizardBase):
    """The wizard with Cyrillic and Japanese in the application's name and destination: the pages,
    the backdrop's title, a message box and the exit question draw them (screenshots)."""

    def test_wizard_shows_the_names(self):
        name = "Отчёт 説明書"
        script = ("[Private]\r\nApplicationName=%s\r\nDefaultDirectory=C:\\Программы\\説明書\r\n"
                  "[CopyFiles]\r\n%%0\\readme.txt,%%1\\readme.txt,1\r\n" % name)
        base, package = make_package("wizard", script.encode(), {"readme.txt": "x"})
        shutil.copy(WIN_BIN / "setup.exe", package / "Setup.exe")
        code, r = run_setup(package, [
            "wait #32770 Welcome",
            "snap unicode-1-welcome",
            "click 6",
            'wait #32770 "Software License Agreement"',
            "click 1002",
            "snap unicode-2-license",
            "click 6",
            'wait #32770 "Choose Destination Location"',
            "snap unicode-3-destination",
            "click 6",
            "wait #32770 Setup",
            "snap unicode-4-create-directory",
            "msgbox Setup no",
            'wait #32770 "Choose Destination Location"',
            "click 7",
            'wait #32770 "Exit Setup"',
            "snap unicode-5-exit",
            "click 1",
            "gone 5000",
        ])
        self.assertDriver(r)
        self.assertEqual(code, 0)
        self.assertFalse((DRIVE_C / "Программы").exists())


if __name__ == "__main__":
    winetest.main()
