"""The uninstall entry a package writes, as the package managers see it, under Wine: a package made
by mkinstall init and pack, installed silently, leaves in the registry exactly the entry its
manifest publishes (AppsAndFeaturesEntries, PackageVersion, ProductCode), with its numbers as
REG_DWORD; the entry's QuietUninstallString takes it all away again. Number and expandable-string
values are recorded and removed as strings are, and one that was there before the run is left."""
import pathlib
import shutil
import subprocess
import sys
import unittest

import yaml

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import winetest  # noqa: E402
from winetest import DRIVE_C, MKINSTALL, WIN_TESTS, windows_path  # noqa: E402

ENTRY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\TervoQuill"
DEST = r"C:\Program Files\TervoQuill"
DEST_UNIX = DRIVE_C / "Program Files" / "TervoQuill"
OWN = r"Software\TervoKitTypes"
RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"


def registry(root_and_key):
    """The values of a key as reg.exe lists them: {name: (type, data)}; None when there is no
    such key."""
    r = winetest.wine("reg", "query", root_and_key)
    if r.returncode != 0:
        return None
    values = {}
    for line in r.stdout.decode("utf-8", "replace").replace("\r\n", "\n").split("\n"):
        if not line.startswith("    "):
            continue
        parts = line.strip().split("    ")
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


class PublishedEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = winetest.scratch_dir("published")

    def setUp(self):
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        shutil.rmtree(DEST_UNIX, ignore_errors=True)
        for key in ("HKLM\\" + ENTRY, "HKCU\\" + OWN):
            winetest.wine("reg", "delete", key, "/f")
        for name in ("TervoKitTypesNew", "TervoKitTypesUsers"):
            winetest.wine("reg", "delete", "HKCU\\" + RUN, "/v", name, "/f")
        for group in DRIVE_C.glob("users/*/**/TervoQuill"):
            shutil.rmtree(group, ignore_errors=True)

    def package(self, name, edit=None):
        """A folder made by init with the kit's probe as its program, EDIT applied to its
        script, packed for the suite's architecture; returns (package, script)."""
        folder = self.work / name / "TervoQuill"
        shutil.rmtree(folder.parent, ignore_errors=True)
        folder.mkdir(parents=True)
        shutil.copy(WIN_TESTS / "probe.exe", folder / "quill.exe")
        (folder / "license.txt").write_bytes(b"Quill's licence\r\n")
        made = subprocess.run([str(MKINSTALL), "init", str(folder), "--version", "3.0.1"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        script = (folder / "setup.inf").read_bytes().decode("utf-8")
        script = script.replace(ENTRY + ",Publisher,1,TervoQuill", ENTRY + ",Publisher,1,Tervo")
        script = script.replace("; License=Proprietary", "License=Proprietary")
        script = script.replace("; ShortDescription=", "ShortDescription=Writes with a quill")
        if edit:
            script = edit(script)
        (folder / "setup.inf").write_bytes(script.encode("utf-8"))
        package = folder.parent / "quill-setup.exe"
        packed = subprocess.run([str(MKINSTALL), "pack", "-q", "--no-check", str(folder), "-o",
                                 str(package), "--arch", winetest.ARCH],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(packed.returncode, 0, packed.stderr)
        return package, script

    def install(self, package):
        log = self.work / "install.log"
        if log.exists():
            log.unlink()
        code, _ = winetest.run_exit_code([windows_path(package), "/S",
                                          "/LOG=" + windows_path(log)], timeout=180)
        return code, log.read_bytes().decode("utf-8-sig") if log.exists() else ""

    def test_installed_entry_is_the_published_one_and_goes_with_the_uninstall(self):
        package, script = self.package("entry")
        out = self.work / "manifests"
        shutil.rmtree(out, ignore_errors=True)
        r = subprocess.run([str(MKINSTALL), "manifest", str(package), "--id", "Tervo.Quill",
                            "--url", "https://example.com/quill-setup.exe", "-o", str(out),
                            "--winget"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        installer = yaml.safe_load((out / "winget" / "Tervo.Quill.installer.yaml").read_text())
        version = yaml.safe_load((out / "winget" / "Tervo.Quill.yaml").read_text())

        code, log = self.install(package)
        self.assertEqual(code, 0, log)
        entry = registry("HKLM\\" + ENTRY)
        self.assertIsNotNone(entry, log)
        published = installer["AppsAndFeaturesEntries"]
        self.assertEqual(published, [{
            "DisplayName": entry["DisplayName"][1], "Publisher": entry["Publisher"][1],
            "DisplayVersion": entry["DisplayVersion"][1], "ProductCode": ENTRY.split("\\")[-1]}])
        self.assertEqual(installer["ProductCode"], "TervoQuill")
        self.assertEqual(version["PackageVersion"], entry["DisplayVersion"][1])
        self.assertEqual(entry["DisplayVersion"], ("REG_SZ", "3.0.1"))
        self.assertEqual(entry["InstallLocation"], ("REG_SZ", DEST))
        self.assertEqual(entry["QuietUninstallString"],
                         ("REG_SZ", '"%s\\remove.exe" /S' % DEST))
        size_kib = int(script.split(ENTRY + ",EstimatedSize,4,")[1].split("\r\n")[0])
        self.assertEqual(entry["EstimatedSize"], ("REG_DWORD", "0x%x" % size_kib))
        self.assertEqual(entry["NoModify"], ("REG_DWORD", "0x1"))
        self.assertEqual(entry["NoRepair"], ("REG_DWORD", "0x1"))
        removal = (DEST_UNIX / "remove.log").read_bytes().decode("utf-8-sig")
        for name in ("EstimatedSize", "NoModify", "NoRepair", "InstallLocation"):
            self.assertIn("\r\nHKLM,%s,%s\r\n" % (ENTRY, name), removal)

        # What a package manager runs to uninstall: the entry's own QuietUninstallString.
        program, arguments = entry["QuietUninstallString"][1][1:].split('" ', 1)
        code, _ = winetest.run_exit_code([program, arguments], timeout=180)
        self.assertEqual(code, 0)
        self.assertIsNone(registry("HKLM\\" + ENTRY), "every value and the key are gone")
        self.assertFalse(DEST_UNIX.exists(), list(DEST_UNIX.rglob("*")))

    def test_number_and_expandable_values_are_written_recorded_and_removed_alike(self):
        # Values of every type in a key of the installation's own and in Run: those setup
        # created are removed, the one the user had in Run before is overwritten and left.
        lines = ["HKCU,%s,Count,4,4294967295" % OWN, "HKCU,%s,Mask,4,0x1F" % OWN,
                 "HKCU,%s,Plugins,2,%%1\\plugins;%%SystemRoot%%\\x" % OWN,
                 "HKCU,%s,TervoKitTypesNew,4,7" % RUN, "HKCU,%s,TervoKitTypesUsers,2,%%1" % RUN]

        def edit(script):
            script = script.replace("[AddRegistryKeys]\r\n",
                                    "[AddRegistryKeys]\r\nHKCU,%s\r\n" % OWN)
            return script.replace("[AddRegistryValues]\r\n",
                                  "[AddRegistryValues]\r\n" + "".join(l + "\r\n" for l in lines))

        winetest.wine("reg", "add", "HKCU\\" + RUN, "/v", "TervoKitTypesUsers", "/t",
                      "REG_DWORD", "/d", "5", "/f")
        package, _ = self.package("types", edit)
        code, log = self.install(package)
        self.assertEqual(code, 0, log)
        own = registry("HKCU\\" + OWN)
        self.assertEqual(own, {"Count": ("REG_DWORD", "0xffffffff"),
                               "Mask": ("REG_DWORD", "0x1f"),
                               "Plugins": ("REG_EXPAND_SZ", DEST + "\\plugins;%SystemRoot%\\x")})
        run = registry("HKCU\\" + RUN)
        self.assertEqual(run["TervoKitTypesNew"], ("REG_DWORD", "0x7"))
        self.assertEqual(run["TervoKitTypesUsers"], ("REG_EXPAND_SZ", DEST))
        removal = (DEST_UNIX / "remove.log").read_bytes().decode("utf-8-sig")
        recorded = removal.split("[DelRegValues]\r\n", 1)[1].split("\r\n")[:len(lines)]
        self.assertEqual(recorded, ["HKCU,%s,Count" % OWN, "HKCU,%s,Mask" % OWN,
                                    "HKCU,%s,Plugins" % OWN,
                                    "HKCU,%s,TervoKitTypesNew,own" % RUN,
                                    "HKCU,%s,TervoKitTypesUsers" % RUN])

        # The user's value is left and named, which ends the run with 1603.
        log = self.work / "remove.log"
        if log.exists():
            log.unlink()
        code, _ = winetest.run_exit_code([DEST + r"\remove.exe", "/S", "/LOG=" + windows_path(log)],
                                         timeout=180)
        self.assertEqual(code, 1603)
        refused = [l for l in log.read_bytes().decode("utf-8-sig").split("\r\n") if "Refused" in l]
        self.assertEqual(len(refused), 1, refused)
        self.assertIn("Refused HKCU,%s,TervoKitTypesUsers: " % RUN, refused[0])
        self.assertIsNone(registry("HKCU\\" + OWN))
        run = registry("HKCU\\" + RUN)
        self.assertNotIn("TervoKitTypesNew", run)
        self.assertEqual(run["TervoKitTypesUsers"], ("REG_EXPAND_SZ", DEST))

    def test_number_data_that_is_none_stops_the_values_there(self):
        lines = ["HKCU,%s,Before,4,1" % OWN, "HKCU,%s,Bad,4,12x" % OWN,
                 "HKCU,%s,After,1,x" % OWN]

        def edit(script):
            script = script.replace("[AddRegistryKeys]\r\n",
                                    "[AddRegistryKeys]\r\nHKCU,%s\r\n" % OWN)
            return script.replace("[AddRegistryValues]\r\n",
                                  "[AddRegistryValues]\r\n" + "".join(l + "\r\n" for l in lines))

        package, _ = self.package("bad-number", edit)
        code, log = self.install(package)
        self.assertEqual(code, 1603, log)
        self.assertIn("setup: could not set registry value HKCU,%s,Bad: error 13 " % OWN, log)
        # The failed run is undone: the value written before the bad line goes with its key.
        self.assertIsNone(registry("HKCU\\" + OWN))
        self.assertIsNone(registry("HKLM\\" + ENTRY), "the entry's lines come after")


if __name__ == "__main__":
    winetest.main()
