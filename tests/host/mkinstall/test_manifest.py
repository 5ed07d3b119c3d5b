"""mkinstall manifest, run as a publisher runs it: packages made by init and pack, their winget
manifests validated against winget's own JSON schemas (tests/data/winget-schemas) and compared
with the uninstall entry the script writes; the Chocolatey files read back; and each value the
stores require and a package lacks refused with the script line that would give it."""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import jsonschema
import yaml

ROOT = pathlib.Path(os.environ.get("KIT_ROOT", pathlib.Path(__file__).resolve().parents[3]))
BUILD = pathlib.Path(os.environ.get("KIT_BUILD_ROOT", ROOT / "build"))
MKINSTALL = os.environ.get("MKINSTALL", str(BUILD / "check" / "bin" / "mkinstall"))
SCHEMAS = ROOT / "tests" / "data" / "winget-schemas"
EXAMPLE = BUILD / "win" / "examples" / "orvendel"
URL = "https://downloads.example.com/quill-setup.exe"
KEY = r"HKLM,SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quill"
SKIP_EXIT = 77


def mkinstall(*args):
    return subprocess.run([MKINSTALL, *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def validator(kind):
    schema = yaml.safe_load((SCHEMAS / ("manifest.%s.1.10.0.json" % kind)).read_text())
    return jsonschema.Draft7Validator(schema)


VALIDATORS = {"version": validator("version"), "installer": validator("installer"),
              "defaultLocale": validator("defaultLocale")}


def schema_errors(path):
    """What winget's schema says against one written file, the schema chosen by the file's name
    in the multi-file form (ID.yaml, ID.installer.yaml, ID.locale.en-US.yaml)."""
    kind = ("installer" if path.name.endswith(".installer.yaml") else
            "defaultLocale" if ".locale." in path.name else "version")
    document = yaml.safe_load(path.read_text(encoding="utf-8"))
    return [e.message for e in VALIDATORS[kind].iter_errors(document)]


QUOTES = "'\u2018\u2019\u201a\u201b"


def powershell_literal(text):
    """A single-quoted PowerShell string at the start of TEXT as PowerShell reads it: its value
    and what follows it."""
    assert text[0] in QUOTES, text
    value, at = "", 1
    while at < len(text):
        if text[at] in QUOTES:
            if at + 1 < len(text) and text[at + 1] in QUOTES:
                value += text[at]
                at += 2
                continue
            return value, text[at + 1:]
        value += text[at]
        at += 1
    raise AssertionError("unterminated: " + text)


def script_value(script, name):
    """The data of the last [AddRegistryValues] line that sets NAME in the entry, as setup
    writes it (the registry keeps the last)."""
    found = None
    for line in script.split("\r\n"):
        if line.startswith(KEY + "," + name + ","):
            found = line.split(",", 4)[4]
    return found


class Manifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="mkinstall-manifest-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def app(self, name, edit=None, elevation="admin", arch="x86", version="2.1.0"):
        """A folder made by init (version VERSION), with its [Private] texts for the stores
        filled in and EDIT applied to its script, packed; returns (package, script)."""
        folder = self.work / name / "Quill"
        shutil.rmtree(folder.parent, ignore_errors=True)
        folder.mkdir(parents=True)
        (folder / "quill.exe").write_bytes(b"MZ" + b"q" * 1000)
        (folder / "license.txt").write_bytes(b"Quill's licence\r\n")
        made = mkinstall("init", folder, "--version", version)
        self.assertEqual(made.returncode, 0, made.stderr)
        script = (folder / "setup.inf").read_bytes().decode("utf-8")
        script = script.replace("; License=Proprietary\r\n", "License=MIT\r\n")
        script = script.replace("; ShortDescription=\r\n",
                                "ShortDescription=Writes with a quill\r\n")
        if edit:
            script = edit(script)
        (folder / "setup.inf").write_bytes(script.encode("utf-8"))
        package = folder.parent / "quill-setup.exe"
        packed = mkinstall("pack", "-q", "--no-check", folder, "-o", package, "--arch", arch,
                           "--elevation", elevation)
        self.assertEqual(packed.returncode, 0, packed.stderr)
        return package, script

    def manifest(self, package, *args, url=URL):
        out = package.parent / "manifests"
        shutil.rmtree(out, ignore_errors=True)
        return out, mkinstall("manifest", package, "--id", "Tervo.Quill", "--url", url, "-o", out,
                              *args)

    def test_init_package_gives_manifests_that_validate_and_agree_with_the_entry(self):
        for arch, elevation, scope, requirement in (
                ("x86", "admin", "machine", "elevatesSelf"),
                ("x64", "highest", "machine", "elevatesSelf"),
                ("x86", "user", "user", "elevationProhibited")):
            with self.subTest(arch=arch, elevation=elevation):
                hkcu = (lambda s: s.replace("HKLM,SOFTWARE", "HKCU,Software")) \
                    if elevation == "user" else None
                package, script = self.app("good-%s-%s" % (arch, elevation), hkcu, elevation,
                                           arch)
                out, r = self.manifest(package)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                winget = out / "winget"
                files = sorted(p.name for p in winget.iterdir())
                self.assertEqual(files, ["Tervo.Quill.installer.yaml",
                                         "Tervo.Quill.locale.en-US.yaml", "Tervo.Quill.yaml"])
                for name in files:
                    self.assertEqual(schema_errors(winget / name), [], name)
                version = yaml.safe_load((winget / "Tervo.Quill.yaml").read_text())
                installer = yaml.safe_load((winget / files[0]).read_text())
                locale = yaml.safe_load((winget / files[1]).read_text())
                key = KEY if elevation != "user" else hkcu(KEY)
                entry = {n: script_value(script.replace(key, KEY), n) for n in
                         ("DisplayName", "Publisher", "DisplayVersion")}
                self.assertEqual(entry, {"DisplayName": "Quill", "Publisher": "Quill",
                                         "DisplayVersion": "2.1.0"})
                for document in (version, installer, locale):
                    self.assertEqual(document["PackageVersion"], "2.1.0")
                    self.assertEqual(document["PackageIdentifier"], "Tervo.Quill")
                self.assertEqual(installer["AppsAndFeaturesEntries"],
                                 [dict(entry, ProductCode="Quill")])
                self.assertEqual(installer["ProductCode"], "Quill")
                only = installer["Installers"]
                self.assertEqual(only, [{
                    "Architecture": arch, "InstallerUrl": URL,
                    "InstallerSha256": hashlib.sha256(package.read_bytes()).hexdigest().upper()}])
                self.assertEqual((installer["Scope"], installer["ElevationRequirement"]),
                                 (scope, requirement))
                self.assertEqual(installer["InstallerType"], "exe")
                self.assertEqual(installer["InstallerSwitches"], {
                    "Silent": "/S", "SilentWithProgress": "/S",
                    "InstallLocation": "/D=<INSTALLPATH>", "Log": '/LOG="<LOGPATH>"'})
                codes = {c["InstallerReturnCode"]: c["ReturnResponse"]
                         for c in installer["ExpectedReturnCodes"]}
                self.assertEqual(codes[1602], "cancelledByUser")
                self.assertEqual(codes[1603], "contactSupport")
                self.assertNotIn(3010, codes)  # a success code, never listed twice
                self.assertEqual(codes[2], "invalidParameter")
                self.assertEqual(installer["InstallerSuccessCodes"], [3010])
                self.assertEqual(installer["UpgradeBehavior"], "install")
                self.assertEqual((locale["Publisher"], locale["PackageName"], locale["License"],
                                  locale["ShortDescription"]),
                                 ("Quill", "Quill", "MIT", "Writes with a quill"))

                choco = out / "chocolatey"
                nuspec = ElementTree.parse(choco / "tervo.quill.nuspec").getroot()
                ns = {"n": "http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd"}
                self.assertEqual(nuspec.find("n:metadata/n:id", ns).text, "tervo.quill")
                self.assertEqual(nuspec.find("n:metadata/n:version", ns).text, "2.1.0")
                self.assertEqual(nuspec.find("n:metadata/n:authors", ns).text, "Quill")
                install = (choco / "tools" / "chocolateyInstall.ps1").read_bytes()
                self.assertTrue(install.startswith(b"\xef\xbb\xbf"))
                install = install.decode("utf-8-sig")
                bits = "64" if arch == "x64" else ""
                self.assertIn("url%s" % (bits + "bit" if bits else ""), install)
                self.assertIn("checksum%s = '%s'" % (bits, only[0]["InstallerSha256"]),
                              " ".join(install.split()))
                self.assertIn("silentArgs     = '/S'", install)
                self.assertIn("validExitCodes = @(0, 3010)", install)
                uninstall = (choco / "tools" / "chocolateyUninstall.ps1").read_bytes()
                uninstall = uninstall.decode("utf-8-sig")
                self.assertIn("QuietUninstallString", uninstall)
                place = {"admin": r"HKLM:\SOFTWARE\WOW6432Node\Microsoft",
                         "highest": r"HKLM:\SOFTWARE\Microsoft",
                         "user": r"HKCU:\Software\Microsoft"}[elevation]
                self.assertIn("'%s\\Windows\\CurrentVersion\\Uninstall\\Quill'" % place,
                              uninstall)

    def test_the_schemas_refuse_what_the_stores_refuse(self):
        # The validation is live: a version YAML reads as a number, a bad hash and a missing
        # field are each refused.
        package, _ = self.app("refused")
        out, r = self.manifest(package, "--winget")
        self.assertEqual(r.returncode, 0, r.stderr)
        installer = out / "winget" / "Tervo.Quill.installer.yaml"
        text = installer.read_text()
        for old, new in (('PackageVersion: "2.1.0"', "PackageVersion: 2.1"),
                         ("InstallerSha256: ", "InstallerSha256: 00"),
                         ("ManifestType: installer\n", "")):
            with self.subTest(old):
                installer.write_text(text.replace(old, new))
                self.assertNotEqual(schema_errors(installer), [])

    def test_only_the_store_asked_for(self):
        package, _ = self.app("one-store")
        for option, folders in (("--winget", ["winget"]), ("--choco", ["chocolatey"])):
            out, r = self.manifest(package, option)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(p.name for p in out.iterdir()), folders)

    def test_options_override_the_pages_but_never_the_entry(self):
        package, _ = self.app("override", version="1.6 beta 1")
        # Chocolatey takes no such version; winget does.
        _, r = self.manifest(package)
        self.assertEqual(r.returncode, 1)
        self.assertIn('the version "1.6 beta 1" is not one Chocolatey takes', r.stderr)
        out, r = self.manifest(package, "--version", "1.6.0-beta1", "--publisher", "Tervo Oy",
                               "--name", "Quill Writer", "--license", "Proprietary",
                               "--short-description", "Quills for everyone")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in (out / "winget").iterdir():
            self.assertEqual(schema_errors(name), [], name)
        installer = yaml.safe_load((out / "winget" / "Tervo.Quill.installer.yaml").read_text())
        locale = yaml.safe_load((out / "winget" / "Tervo.Quill.locale.en-US.yaml").read_text())
        self.assertEqual(installer["PackageVersion"], "1.6.0-beta1")
        self.assertEqual(installer["AppsAndFeaturesEntries"], [{
            "DisplayName": "Quill", "Publisher": "Quill", "DisplayVersion": "1.6 beta 1",
            "ProductCode": "Quill"}])
        self.assertEqual((locale["Publisher"], locale["PackageName"], locale["License"],
                          locale["ShortDescription"]),
                         ("Tervo Oy", "Quill Writer", "Proprietary", "Quills for everyone"))
        nuspec = (out / "chocolatey" / "tervo.quill.nuspec").read_text()
        self.assertIn("<version>1.6.0-beta1</version>", nuspec)

    def test_what_the_stores_require_and_the_package_lacks(self):
        def drop(name):
            return lambda s: "".join(l + "\r\n" for l in s.split("\r\n")[:-1]
                                     if not l.startswith(KEY + "," + name + ","))

        def line_of(script, text):
            return script.split("\r\n").index(text) + 1

        cases = [
            ("no publisher", drop("Publisher"), [],
             lambda s: 'setup.inf:%d: the uninstall entry has no Publisher, which the stores '
                       'require: add the line "%s,Publisher,1,My Company" to [AddRegistryValues], '
                       'or pass --publisher' % (line_of(s, KEY + ",DisplayName,1,Quill"), KEY)),
            ("no version", drop("DisplayVersion"), [],
             lambda s: 'add the line "%s,DisplayVersion,1,1.0"' % KEY),
            ("no quiet uninstall for Chocolatey", drop("QuietUninstallString"), [],
             lambda s: 'the uninstall entry has no QuietUninstallString, which Chocolatey '
                       'uninstalls by: add the line "%s,QuietUninstallString,1,"%%1\\remove.exe" '
                       '/S" to [AddRegistryValues]' % KEY),
            ("a variable in the name",
             lambda s: s.replace(KEY + ",DisplayName,1,Quill", KEY + ",DisplayName,1,Quill %1"),
             [],
             lambda s: 'setup.inf:%d: DisplayName "Quill %%1" holds a path variable'
                       % line_of(s, KEY + ",DisplayName,1,Quill %1")),
            ("a version written as a number",
             lambda s: s.replace(KEY + ",DisplayVersion,1,2.1.0", KEY + ",DisplayVersion,4,2"),
             [], lambda s: "DisplayVersion is written as a number (type 4)"),
            ("no licence", lambda s: s.replace("License=MIT\r\n", ""), [],
             lambda s: 'no License, which the stores require: add "License=Proprietary" to '
                       '[Private], or pass --license'),
            ("no entry at all", lambda s: s.replace(KEY, r"HKCU,Software\Tervo\Quill"), [],
             lambda s: "setup.inf writes no uninstall entry"),
            ("HKLM without elevation", None, ["--elevation-user"],
             lambda s: "the package asks for no elevation (--elevation user) but writes its "
                       "uninstall entry in HKLM"),
            ("an identifier of one part", None, ["--id", "Quill"],
             lambda s: "--id Quill is no winget identifier"),
            ("no address", None, ["--url", "ftp://example.com/q.exe"],
             lambda s: "--url ftp://example.com/q.exe is no download address"),
        ]
        for name, edit, args, expected in cases:
            with self.subTest(name):
                elevation = "user" if "--elevation-user" in args else "admin"
                args = [a for a in args if a != "--elevation-user"]
                package, script = self.app("lacks", edit, elevation)
                out = package.parent / "manifests"
                shutil.rmtree(out, ignore_errors=True)
                r = mkinstall("manifest", package, "--id", "Tervo.Quill", "--url", URL, "-o", out,
                              *args)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(expected(script), r.stderr)
                self.assertFalse(out.exists(), "nothing is written")

    def test_quotes_in_a_url_stay_inside_the_powershell_string(self):
        # PowerShell ends a single-quoted string at any of five quote characters; a URL holding
        # them must come out as one string with nothing after it on its line.
        package, _ = self.app("quotes")
        url = "https://example.com/q'x\u2019;Remove-Item C:\\ -Recurse;\u2018\u201a\u201b.exe"
        out, r = self.manifest(package, "--choco", url=url)
        self.assertEqual(r.returncode, 0, r.stderr)
        install = (out / "chocolatey" / "tools" / "chocolateyInstall.ps1").read_bytes()
        lines = install.decode("utf-8-sig").split("\r\n")
        line = next(l for l in lines if l.strip().startswith("url "))
        value, rest = powershell_literal(line[line.index("= ") + 2:])
        self.assertEqual((value, rest), (url, ""))

    def test_example_package(self):
        if not (EXAMPLE / "quillard.exe").exists():
            self.skipTest("the example package folder is made by the Windows build: %s" % EXAMPLE)
        package = self.work / "orvendel-setup.exe"
        r = mkinstall("pack", "-q", EXAMPLE, "-o", package)
        self.assertEqual(r.returncode, 0, r.stderr)
        out, r = self.manifest(package, "--winget", "--license", "Proprietary",
                               "--short-description", "A demonstration of the kit")
        self.assertEqual(r.returncode, 0, r.stderr)
        installer = yaml.safe_load((out / "winget" / "Tervo.Quill.installer.yaml").read_text())
        self.assertEqual(installer["PackageVersion"], "1.6 beta 1")
        self.assertEqual(installer["AppsAndFeaturesEntries"], [{
            "DisplayName": "Orvendel", "Publisher": "Tervo", "DisplayVersion": "1.6 beta 1",
            "ProductCode": "Orvendel"}])
        for name in (out / "winget").iterdir():
            self.assertEqual(schema_errors(name), [], name)

    def test_wrong_usage_and_unreadable_packages(self):
        for args in ([], ["p.exe"], ["p.exe", "--id", "A.B", "--url", URL],
                     ["p.exe", "--id", "A.B", "-o", "out"], ["p.exe", "--url", URL, "-o", "out"],
                     ["p.exe", "--id", "A.B", "--url", URL, "-o", "out", "--store", "x"]):
            with self.subTest(args):
                self.assertEqual(mkinstall("manifest", *args).returncode, 2)
        damaged = self.work / "damaged.exe"
        package, _ = self.app("damaged")
        data = bytearray(package.read_bytes())
        data[len(data) - 100] ^= 0xFF
        damaged.write_bytes(bytes(data))
        for broken in (damaged, self.work / "missing.exe"):
            with self.subTest(broken.name):
                out, r = self.manifest(broken)
                self.assertEqual(r.returncode, 1)
                self.assertNotEqual(r.stderr, "")
                self.assertFalse(out.exists())


if __name__ == "__main__":
    if not pathlib.Path(MKINSTALL).exists():
        print("skipped: no mkinstall at %s" % MKINSTALL)
        sys.exit(SKIP_EXIT)
    if not (BUILD / "win" / "bin" / "install.exe").exists() or \
            not (BUILD / "win64" / "bin" / "install.exe").exists():
        print("skipped: the packages need the Windows trees (make win win64)")
        sys.exit(SKIP_EXIT)
    unittest.main(verbosity=2)
