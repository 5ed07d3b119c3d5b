"""Every name in every script, end to end, under a Wine prefix started in one locale (KIT_WINE_LOCALE:
en, ja or ru, so ANSI code page 1252, 932 or 1251): a package with file and folder names, an
application name, shortcuts, registry value names and data, and a DefaultDirectory in Latin-1,
Cyrillic, Greek, Japanese, Chinese and an emoji outside the BMP, installed silently and through the
wizard and removed again; an older script in code page 1252; Unicode in /D= and /LOG=; a package in
a folder and a TEMP whose names no ANSI code page holds (and, in the ja and ru prefixes, a user
profile named so too).

What the programs made is read back twice: as UTF-8 names on the Linux side of the prefix, and
through the W functions by wide_probe.exe, which converts with the system's own functions."""
import os
import pathlib
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "setup"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "ui"))
import screen  # noqa: E402
import uidriver  # noqa: E402
import winetest  # noqa: E402
from winetest import DRIVE_C, MKINSTALL, WIN_BIN, WIN_TESTS, windows_path  # noqa: E402

# The driver's "snap" pauses take their pictures through the composing screenshot.
winetest.screenshot = screen.screenshot

LOCALE = winetest.LOCALE
PROBE = WIN_TESTS / "wide_probe.exe"
BOM = b"\xef\xbb\xbf"

# What each locale's prefix must be: ANSI and OEM code pages, the user's and system's LCID, and
# whether its user profile carries a name outside every code page (scripts/wine-env).
LOCALES = {
    "en": {"acp": 1252, "oemcp": 437, "lcid": 0x0409, "user": None},
    "ja": {"acp": 932, "oemcp": 932, "lcid": 0x0411, "user": "Łukasz"},
    "ru": {"acp": 1251, "oemcp": 866, "lcid": 0x0419, "user": "Łukasz"},
}

APP = "Café Отчёт Ωμέγα 説明書 😀"
DEFAULT_DEST = r"C:\Program Files\Café Отчёт 説明書 😀"
# The package's files below %1, with a folder per script and one nested three deep.
FILES = ["café.txt", r"naïve\résumé.txt", "отчёт.txt", r"Ελληνικά\αλφάβητο.txt", "説明書.txt",
         r"下载\中文说明.txt", "😀 smile.txt", r"Überblick\Ωμέγα\説明\深い 😀.txt",
         r"remove\remove.exe"]
GROUP = "Отчёт 説明書 😀"
# (target below %1, shortcut folder, link name, description)
LINKS = [("説明書.txt", "%7", GROUP + r"\Ωμέγα 説明書 😀.lnk", "Описание 説明 😀"),
         ("café.txt", "%5", "Café 下载.lnk", "Café crème"),
         (r"remove\remove.exe", "%7", GROUP + r"\Удалить 削除.lnk", "Удалить")]
KEY = r"Software\Tervo Юникод\説明書 😀"
UNINSTALL = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Café 説明書"
# (name, data before expansion); the empty name is the key's default value.
VALUES = [("Имя 名前 😀", "Значение 値 Café 😀"), ("Путь", r"%1\説明書.txt"), ("", "默认 Ωμέγα")]

# Unattended switches, a TEMP and the package's own folder whose names no ANSI code page holds.
SWITCH_DEST = r"C:\Программы\Café"
LOG_DIR = r"C:\ログ 記録"
TEMP = r"C:\Temp Łukasz 下载 😀"
PACKAGE_FOLDER = "Пакет 下载 Łukasz 😀"

# The older script: code page 1252 bytes, packed with --codepage 1252.
LEGACY_APP = "Café Crème"
LEGACY_DEST = r"C:\Program Files\Café Crème"
LEGACY_FILES = ["café.txt", r"naïve\résumé.txt", r"remove\remove.exe"]
LEGACY_KEY = r"Software\Tervo Crème\Café"
LEGACY_VALUE = ("Façade", "Ça coûte 5 € — naïve")

ASK_CREATE = "The directory:\n\n'%s'\n\ndoes not exist. Do you want the directory to be created?"


def unix_path(path):
    """The Linux side of a C: path of the prefix."""
    assert path[:3].upper() == "C:\\", path
    return DRIVE_C.joinpath(*path[3:].split("\\"))


def q(text):
    """TEXT as one quoted word of a driver script."""
    return '"%s"' % text.replace("\\", "\\\\").replace("\n", "\\n").replace('"', '\\"')


def content(name):
    return ("the file " + name + "\r\n").encode("utf-8")


def probe(*args):
    """wide_probe.exe's lines, decoded as the UTF-8 it writes."""
    r = winetest.wine(PROBE, *args, timeout=120)
    text = r.stdout.decode("utf-8")
    if r.returncode != 0:
        raise AssertionError("wide_probe %s: status %d: %s %r" % (args, r.returncode, text,
                                                                  r.stderr[-2000:]))
    return text.splitlines()


def probe_tree(path):
    """{relative name: size, or None for a folder} below PATH, through FindFirstFileW."""
    lines = probe("tree", path)
    if lines == ["missing"]:
        return None
    out = {}
    for line in lines:
        kind, rest = line.split(" ", 1)
        if kind == "d":
            out[rest] = None
        else:
            size, name = rest.split(" ", 1)
            out[name] = int(size)
    return out


def unix_tree(path):
    """The same listing from the Linux side, names as Wine stored them."""
    root = unix_path(path)
    if not root.exists():
        return None
    return {str(p.relative_to(root)).replace("/", "\\"): None if p.is_dir() else p.stat().st_size
            for p in root.rglob("*")}


def probe_values(key):
    """{name: data} of the key's values through RegEnumValueW, or None when it is absent."""
    lines = probe("reg", key)
    if lines == ["missing"]:
        return None
    out = {}
    for line in lines:
        name, kind, data = line[2:].split("\t", 2)
        out[name] = data
    return out


def probe_link(path):
    return dict(line.split(" ", 1) for line in probe("lnk", path))


def _reg_text(escaped):
    """A text of Wine's registry files: backslash escapes, "\\xH" with up to four hex digits for a
    UTF-16 unit (a character outside the BMP is two of them)."""
    units, i = [], 0
    while i < len(escaped):
        c = escaped[i]
        if c != "\\":
            units.append(ord(c))
            i += 1
            continue
        e = escaped[i + 1]
        if e == "x":
            j = i + 2
            while j < min(i + 6, len(escaped)) and escaped[j] in "0123456789abcdefABCDEF":
                j += 1
            units.append(int(escaped[i + 2:j], 16))
            i = j
            continue
        units.append(ord({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(e, e)))
        i += 2
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le")


def reg_file_values(path, key):
    """{name: data} of the string values of KEY as the wineserver saved them in PATH (system.reg
    for HKLM, user.reg for HKCU), or None when the key is not there."""
    values, inside = None, False
    for line in path.read_text(encoding="ascii").splitlines():
        if line.startswith("["):
            inside = _reg_text(line[1:line.rindex("]")]).lower() == key.lower()
            if inside:
                values = {}
            continue
        if inside and line.startswith(("\"", "@=")):
            if line.startswith("@="):
                name, rest = "", line[2:]
            else:
                end = 1
                while line[end] != '"':
                    end += 2 if line[end] == "\\" else 1
                name, rest = _reg_text(line[1:end]), line[end + 2:]
            if rest.startswith('"') and rest.endswith('"'):
                values[name] = _reg_text(rest[1:-1])
    return values


def expected_tree(files):
    """{relative name: size, or None for a folder} of FILES and their folders."""
    tree = {}
    for rel in files:
        parts = rel.split("\\")
        for i in range(1, len(parts)):
            tree["\\".join(parts[:i])] = None
        tree[rel] = len(file_bytes(rel))
    return tree


def file_bytes(rel):
    if rel.endswith("remove.exe"):
        return (WIN_BIN / "remove.exe").read_bytes()
    return content(rel)


def make_package_folder(folder, files, script_bytes):
    folder.mkdir(parents=True)
    for rel in files:
        path = folder.joinpath(*rel.split("\\"))
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(file_bytes(rel))
    (folder / "setup.inf").write_bytes(script_bytes)
    (folder / "license.txt").write_bytes(b"Use it well.\r\n")


def dirs_of(files):
    """[CreateDirs] lines for the folders of FILES, parents first."""
    out = []
    for rel in files:
        parts = rel.split("\\")[:-1]
        for i in range(1, len(parts) + 1):
            line = "%1\\" + "\\".join(parts[:i])
            if line not in out:
                out.append(line)
    return out


def main_script():
    lines = ["[CopyFiles]"]
    lines += ["%%0\\%s,%%1\\%s,%d" % (rel, rel, len(file_bytes(rel))) for rel in FILES]
    lines += ["", "[CreateDirs]", "%1"] + dirs_of(FILES) + ["%7\\" + GROUP]
    lines += ["", "[CreateShortcuts]"]
    lines += ["%%1\\%s,%s\\%s,%s" % link for link in LINKS]
    lines += ["", "[AddRegistryKeys]", "HKCU," + KEY, "HKLM," + UNINSTALL]
    lines += ["", "[AddRegistryValues]"]
    lines += ["HKCU,%s,%s,1,%s" % (KEY, name, data) for name, data in VALUES]
    lines += ["HKLM,%s,DisplayName,1,%s" % (UNINSTALL, APP),
              'HKLM,%s,UninstallString,1,"%%1\\remove\\remove.exe"' % UNINSTALL]
    lines += ["", "[Private]", 'ApplicationName="%s"' % APP,
              'ApplicationNameVer="%s 1.0"' % APP,
              "DefaultDirectory=%4\\" + DEFAULT_DEST.split("\\", 2)[2],
              "SaveRemoveLog=%1\\remove\\remove.log", ""]
    # Saved as a UTF-8 editor saves it, without a byte-order mark: valid UTF-8 is read as UTF-8.
    return "\r\n".join(lines).encode("utf-8")


def legacy_script():
    lines = ["[CopyFiles]"]
    lines += ["%%0\\%s,%%1\\%s,%d" % (rel, rel, len(file_bytes(rel))) for rel in LEGACY_FILES]
    lines += ["", "[CreateDirs]", "%1"] + dirs_of(LEGACY_FILES)
    lines += ["", "[AddRegistryKeys]", "HKCU," + LEGACY_KEY]
    lines += ["", "[AddRegistryValues]", "HKCU,%s,%s,1,%s" % ((LEGACY_KEY,) + LEGACY_VALUE)]
    lines += ["", "[Private]", 'ApplicationName="%s"' % LEGACY_APP,
              "DefaultDirectory=%4\\" + LEGACY_DEST.split("\\", 2)[2],
              "SaveRemoveLog=%1\\remove\\remove.log", ""]
    text = "\r\n".join(lines).encode("cp1252")
    assert not _is_utf8(text)
    return text


def _is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def pack(folder, package, *options):
    r = subprocess.run([str(MKINSTALL), "pack", "-q", str(folder), "-o", str(package), "--arch",
                        winetest.ARCH, *options], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise AssertionError("mkinstall pack %s: %d %s" % (folder.name, r.returncode,
                                                          r.stderr.decode("utf-8", "replace")))


def prefix_processes():
    """(pid, lower-cased command line) of every process running in this prefix."""
    mark = ("WINEPREFIX=" + str(winetest.PREFIX)).encode()
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            cmdline = (proc / "cmdline").read_bytes().lower()
            environ = (proc / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if mark in environ:
            yield int(proc.name), cmdline


class _Watched:
    """A command line run by wide_probe.exe (CreateProcessW, the full exit code), started once the
    driver's watch has begun; run_driver calls wait() when the driver prints WATCH."""

    def __init__(self, command, environment):
        self.args = ["run"]
        for name, value in environment.items():
            self.args += ["--env", "%s=%s" % (name, value)]
        self.args += command
        self.result = None
        self.lock = threading.Lock()

    def wait(self):
        with self.lock:
            if self.result is None:
                lines = probe(*self.args)
                self.result = int(lines[-1].split(" ")[1]) if lines[-1].startswith("EXIT ") \
                    else AssertionError("wide_probe run: %r" % lines)
        if isinstance(self.result, AssertionError):
            raise self.result
        return self.result


def run_silently(command, environment=None):
    """Runs COMMAND while the driver fails on any visible top-level window; the full exit code."""
    program = _Watched(command, environment or {})
    r = uidriver.run_driver(["watch * *"], timeout=240, program=program)
    if r.code != 0:
        raise AssertionError("a window appeared during an unattended run: %s" % r)
    return program.wait()


def setUpModule():
    # Wine draws the frames (there is no window manager on Xvfb), for screenshots with captions.
    uidriver.draw_frames()
    winetest.wine("reg", "add", r"HKCU\Software\Wine\AppDefaults\Setup.exe\X11 Driver", "/v",
                  "Managed", "/d", "N", "/f")
    # A fresh prefix links the desktop folder to the home directory; keep shortcuts inside.
    for desktop in DRIVE_C.glob("users/*/Desktop"):
        if desktop.is_symlink():
            desktop.unlink()
            desktop.mkdir()


def stop_wineserver():
    """Stops this locale's wineserver, which saves the registry files first; the next program
    starts it again."""
    subprocess.run([str(winetest.ROOT / "scripts" / "wine-prefix"), "stop"], check=True)


def tearDownModule():
    # This locale's wineserver goes now: the next entry uses another prefix.
    stop_wineserver()


class Base(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = winetest.scratch_dir("unicode-" + LOCALE)

    def setUp(self):
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        for pid, cmdline in prefix_processes():
            if b"setup.exe" in cmdline or b"remove.exe" in cmdline:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
        for dest in (DEFAULT_DEST, SWITCH_DEST, LEGACY_DEST, TEMP, LOG_DIR):
            shutil.rmtree(unix_path(dest), ignore_errors=True)
        for folder in list(DRIVE_C.glob("users/*")) + [DRIVE_C / "ProgramData"]:
            for found in list(folder.rglob(GROUP)) + list(folder.rglob("Café 下载.lnk")):
                if found.is_dir():
                    shutil.rmtree(found, ignore_errors=True)
                else:
                    found.unlink()
        probe("regdel", r"HKCU\Software\Tervo Юникод", r"HKCU\Software\Tervo Crème",
              "HKLM\\" + UNINSTALL)


class Prefix(unittest.TestCase):
    def test_prefix_is_the_windows_it_claims(self):
        want = LOCALES[LOCALE]
        facts = dict(line.split(" ", 1) for line in probe("locale"))
        self.assertEqual(int(facts["ACP"]), want["acp"], facts)
        self.assertEqual(int(facts["OEMCP"]), want["oemcp"], facts)
        for which in ("USERLCID", "SYSLCID", "UILANG"):
            self.assertEqual(int(facts[which]), want["lcid"], facts)
        # Every name of the suite that it calls "outside the code page" is so in this locale.
        codec = "cp%d" % want["acp"]
        for name in (TEMP, PACKAGE_FOLDER, "😀"):
            self.assertRaises(UnicodeEncodeError, name.encode, codec)
        profile = probe("env", "USERPROFILE")[0][len("value "):]
        if want["user"]:
            self.assertEqual(profile, "C:\\users\\" + want["user"])
            self.assertRaises(UnicodeEncodeError, profile.encode, codec)
            self.assertTrue(unix_path(profile).is_dir())
        self.assertEqual(probe("env", "TEMP"), ["value %s\\Temp" % profile])

    def test_fonts_draw_japanese_chinese_and_cyrillic(self):
        # Wine finds the Linux side's fonts through fontconfig; without one that covers a script,
        # its names draw as boxes in every screenshot. The font is linked behind the interface
        # fonts, as Windows links its CJK fonts in every locale (scripts/wine-prefix).
        for lang in ("ja", "zh-cn", "ru", "el"):
            with self.subTest(lang=lang):
                listing = subprocess.run(["fc-list", ":lang=" + lang, "family"],
                                         stdout=subprocess.PIPE, text=True).stdout
                self.assertIn("WenQuanYi Micro Hei", listing, "no font for " + lang)
        links = probe_values(r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink"
                             r"\SystemLink")
        for face in ("Tahoma", "MS Shell Dlg", "MS Sans Serif", "Times New Roman"):
            self.assertIn("wqy-microhei.ttc,WenQuanYi Micro Hei", links.get(face, "").split("|"),
                          face)


class Names(Base):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.work / "source"
        make_package_folder(folder, FILES, main_script())
        packages = cls.work / PACKAGE_FOLDER
        packages.mkdir()
        cls.package = packages / ("Café 説明書 😀 %s.exe" % LOCALE)
        pack(folder, cls.package)

    def assert_installed(self, dest):
        """Every file, folder, link and value of the package under DEST, exactly as written, on
        both sides of the prefix; the remove log (UTF-8 with a byte-order mark) lists them.
        Returns the links' paths."""
        want = expected_tree(FILES)
        got = probe_tree(dest)
        self.assertIsNotNone(got, dest + " is missing")
        log_size = got.get(r"remove\remove.log")
        self.assertIsNotNone(log_size, got)
        want[r"remove\remove.log"] = log_size
        self.assertEqual(got, want)
        self.assertEqual(unix_tree(dest), want)
        for rel in FILES:
            self.assertEqual(unix_path(dest + "\\" + rel).read_bytes(), file_bytes(rel), rel)

        log = unix_path(dest + r"\remove\remove.log").read_bytes()
        self.assertTrue(log.startswith(BOM), log[:40])
        text = log[len(BOM):].decode("utf-8")
        self.assertTrue(text.startswith("[Options]\r\nUninstallApplication=%s\r\n" % APP), text)
        lines = text.split("\r\n")
        for rel in FILES + [r"remove\remove.log"]:
            self.assertIn(dest + "\\" + rel, lines)
        for name, _ in VALUES:
            self.assertIn("HKCU,%s,%s" % (KEY, name), lines)
        self.assertIn("HKCU," + KEY, lines)

        links = [l for l in lines if l.endswith(".lnk")]
        self.assertEqual(len(links), len(LINKS), text)
        for (target, folder, name, description), path in zip(LINKS, links):
            self.assertTrue(path.endswith("\\" + name), (path, name))
            if folder == "%5":
                self.assertTrue(path.endswith("\\Desktop\\" + name), path)
            # The link's item list names the target exactly. (Wine keeps a second copy of the
            # path, the one GetPath returns, only in the ANSI code page.)
            read = probe_link(path)
            self.assertEqual(read.get("items"), dest + "\\" + target, read)
            self.assertEqual(read.get("desc"), description, read)
            # On the Linux side: the file by its name, its description stored in UTF-16.
            self.assertIn(description.encode("utf-16-le"), unix_path(path).read_bytes(), path)

        values = probe_values("HKCU\\" + KEY)
        self.assertEqual(values, {name: data.replace("%1", dest) for name, data in VALUES})
        uninstall = probe_values("HKLM\\" + UNINSTALL)
        self.assertEqual(uninstall, {"DisplayName": APP,
                                     "UninstallString": '"%s\\remove\\remove.exe"' % dest})
        return links

    def assert_removed(self, dest, links):
        self.assertIsNone(unix_tree(dest))
        self.assertIsNone(probe_tree(dest))
        for path in links:
            self.assertFalse(unix_path(path).exists(), path)
        self.assertFalse(unix_path(links[0].rsplit("\\", 1)[0]).exists(), "the group folder")
        self.assertIsNone(probe_values("HKCU\\" + KEY))
        self.assertIsNone(probe_values("HKLM\\" + UNINSTALL))

    def test_silent_install_with_unicode_switches_and_temp_then_silent_removal(self):
        unix_path(LOG_DIR).mkdir()
        unix_path(TEMP).mkdir()
        log = LOG_DIR + r"\インストール 😀.log"
        code = run_silently([windows_path(self.package), "/S", "/LOG=" + log,
                             "/D=" + SWITCH_DEST], {"TEMP": TEMP, "TMP": TEMP})
        data = unix_path(log).read_bytes() if unix_path(log).exists() else b""
        self.assertEqual(code, 0, data.decode("utf-8", "replace"))
        self.assertFalse(unix_path(DEFAULT_DEST).exists())
        links = self.assert_installed(SWITCH_DEST)

        # The log: UTF-8 with a byte-order mark, naming the package and the destination as they
        # are; the package unpacked below the TEMP it was given.
        self.assertTrue(data.startswith(BOM), data[:40])
        lines = [l[20:] for l in data[len(BOM):].decode("utf-8").split("\r\n") if l]
        self.assertIn("install: package " + windows_path(self.package), lines)
        self.assertIn("setup: destination " + SWITCH_DEST, lines)
        self.assertTrue(any(l.startswith("install: extracting the package into " + TEMP + "\\")
                            for l in lines), lines)
        self.assertEqual(lines[-2:], ["setup: exit code 0", "install: exit code 0"])
        self.assertEqual(list(unix_path(TEMP).iterdir()), [], "the package's temp folder is gone")

        # The registry on the Linux side, as the wineserver saves it when it stops.
        stop_wineserver()
        self.assertEqual(reg_file_values(winetest.PREFIX / "user.reg", KEY),
                         {name: data.replace("%1", SWITCH_DEST) for name, data in VALUES})
        self.assertEqual(reg_file_values(winetest.PREFIX / "system.reg", UNINSTALL),
                         {"DisplayName": APP,
                          "UninstallString": '"%s\\remove\\remove.exe"' % SWITCH_DEST})

        code = run_silently([SWITCH_DEST + r"\remove\remove.exe", "/S"])
        self.assertEqual(code, 0)
        self.assert_removed(SWITCH_DEST, links)

    def test_wizard_install_to_the_default_directory_then_removal_with_its_questions(self):
        snap = LOCALE + "-unicode-"
        code, r = uidriver.run_program_with_driver(self.package, [], [
            "wait #32770 Welcome 60000",
            "expect 1000 " + q("Welcome to the Setup program. This program will install %s on "
                               "Your computer." % APP),
            "snap %s1-welcome" % snap,
            "click 6",
            'wait #32770 "Software License Agreement"',
            "click 1002",
            "click 6",
            'wait #32770 "Choose Destination Location"',
            "expect 1010 " + q("Setup will install %s int the folowing directory." % APP),
            "expect 1012 " + q(DEFAULT_DEST),
            "snap %s2-destination" % snap,
            "click 6",
            "msgbox Setup - " + q(ASK_CREATE % DEFAULT_DEST),
            "snap %s3-create-box" % snap,
            "msgbox Setup yes",
            'wait #32770 "Select Program Folder"',
            "click 7",
            'wait #32770 "Exit Setup"',
            "expect 1008 " + q("Setup is not complete. If You quit Setup program now, the program "
                               "%s will not be installed." % APP),
            "snap %s4-exit" % snap,
            "click 2",
            "gone 5000",
            'wait #32770 "Select Program Folder"',
            "click 6",
            'wait #32770 "Confirm Your Selections"',
            "snap %s5-confirm" % snap,
            "click 6",
            "wait #32770 Setup 60000",
            "expect 1023 " + q("Setup has finished installing %s on your computer." % APP),
            "snap %s6-finish" % snap,
            "click 1",
            "ended",
        ], timeout=300)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 0)
        links = self.assert_installed(DEFAULT_DEST)

        # The uninstaller's questions carry the application name as the remove log has it.
        remover = DEFAULT_DEST + r"\remove\remove.exe"
        code, r = uidriver.run_program_with_driver(remover, [], [
            "wait #32770 Remove 30000",
            "snap %s7-remove-question" % snap,
            "msgbox Remove yes " + q("Do you want to remove %s and all of its components?" % APP),
            "wait #32770 Remove 60000",
            "snap %s8-removed" % snap,
            "msgbox Remove ok " + q("%s was removed from your computer." % APP),
            "ended",
        ], timeout=180)
        self.assertEqual(r.code, 0, r)
        self.assert_removed(DEFAULT_DEST, links)


class Legacy(Base):
    def test_script_in_code_page_1252_installs_the_same_names(self):
        folder = self.work / "legacy"
        make_package_folder(folder, LEGACY_FILES, legacy_script())
        package = self.work / "legacy.exe"
        pack(folder, package, "--codepage", "1252")
        code = run_silently([windows_path(package), "/S"])
        self.assertEqual(code, 0)
        want = expected_tree(LEGACY_FILES)
        got = probe_tree(LEGACY_DEST)
        self.assertIsNotNone(got, LEGACY_DEST + " is missing")
        want[r"remove\remove.log"] = got.get(r"remove\remove.log")
        self.assertEqual(got, want)
        self.assertEqual(unix_tree(LEGACY_DEST), want)
        self.assertEqual(probe_values("HKCU\\" + LEGACY_KEY), dict([LEGACY_VALUE]))
        log = unix_path(LEGACY_DEST + r"\remove\remove.log").read_bytes()
        self.assertTrue(log.startswith(BOM), log[:40])
        lines = log[len(BOM):].decode("utf-8").split("\r\n")
        self.assertIn("UninstallApplication=" + LEGACY_APP, lines)
        self.assertIn(LEGACY_DEST + r"\naïve\résumé.txt", lines)
        self.assertIn("HKCU,%s,%s" % (LEGACY_KEY, LEGACY_VALUE[0]), lines)

        code = run_silently([LEGACY_DEST + r"\remove\remove.exe", "/S"])
        self.assertEqual(code, 0)
        self.assertIsNone(unix_tree(LEGACY_DEST))
        self.assertIsNone(probe_values("HKCU\\" + LEGACY_KEY))


if __name__ == "__main__":
    winetest.main()
