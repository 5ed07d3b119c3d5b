"""The wizard on a screen of 144 dots per inch (150%). Setup's manifest declares it aware of the
system's DPI (the image suite checks that), so Windows gives it the real DPI instead of stretching
a blurred 96-DPI picture, and the pages must then lay themselves out at that DPI: in dialog units,
growing with the font. Wine gives every program the system's DPI, aware or not, so this is the
layout an aware setup gets on Windows. The screenshots (dpi96-*, dpi144-*) are there to be looked
at; the test measures the page's width on them."""
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from test_wizard import TO_DESTINATION, WizardBase, package, run_setup  # noqa: E402
import winetest  # noqa: E402

DESKTOP = r"HKCU\Control Panel\Desktop"


def set_dpi(dpi):
    winetest.wine("reg", "add", DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                  "/f")


def page_width(shot):
    """The width of the page's light face along the screen's middle row, where the wizard sits
    centred over the dark backdrop."""
    row = subprocess.run(["convert", str(shot), "-crop", "x1+0+%d" % 512, "+repage", "txt:-"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    return sum(1 for line in row.splitlines()[1:]
               if all(int(v) >= 0xE0 for v in line.split("(")[1].split(")")[0].split(",")[:3]))


class HighDpi(WizardBase):
    def pages_at(self, dpi):
        set_dpi(dpi)
        self.addCleanup(set_dpi, 96)
        folder = package("dpi%d" % dpi)
        code, r = run_setup(folder, ["wait #32770 Welcome", "sleep 300",
                                     "snap dpi%d-welcome" % dpi] + TO_DESTINATION[1:] + [
            "sleep 300", "snap dpi%d-destination" % dpi,
            "click 7", 'wait #32770 "Exit Setup"', "click 1", "ended"])
        self.assertDriver(r)
        self.assertEqual(code, 0)
        return page_width(winetest.SCREENSHOTS / ("dpi%d-destination.png" % dpi))

    def test_pages_grow_with_the_system_dpi(self):
        normal, large = self.pages_at(96), self.pages_at(144)
        self.assertGreater(normal, 300)
        # 1.5 times as wide, give or take the rounding of dialog units and font metrics.
        self.assertAlmostEqual(large / normal, 1.5, delta=0.1)


if __name__ == "__main__":
    winetest.main()
