"""The UI driver against a small dialog: every command does what it says, and it fails loudly."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import uidriver  # noqa: E402
import winetest  # noqa: E402

TARGET = winetest.WIN_TESTS / "uitarget.exe"


class UiDriver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        uidriver.draw_frames()

    def test_reads_types_clicks_and_answers(self):
        code, r = uidriver.run_program_with_driver(TARGET, [], [
            'wait #32770 "Driver target"',
            "snap uidriver-target",
            'type 10 "say \\"hello\\" \\\\o/"',
            'expect 10 "say \\"hello\\" \\\\o/"',
            "expect-enabled 12 0",
            "expect-enabled Show 1",
            "expect-checked 11 0",
            # A click is handled before the next command looks.
            'click "Exit with 7"',
            "expect-checked 11 1",
            "state 11",
            "click 14",
            'msgbox "Target says" ok',
            'until-text 13 "sh*"',
            "click Thread",
            'msgbox "Thread box" ok "from another thread"',
            "controls",
            "click Done",
            "gone 10000",
        ])
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 7)
        self.assertEqual(r.messages(), [("Target says", 'say "hello" \\o/'),
                                        ("Thread box", "from another thread")])
        self.assertIn("STATE 11 checked=1 enabled=1 visible=1", r.lines)
        self.assertIn('CONTROL 12 Button style=0x58010000 "Disabled"', r.lines)
        self.assertTrue((winetest.SCREENSHOTS / "uidriver-target.png").exists())

    def test_texts_outside_the_code_page_pass_both_ways(self):
        # Cyrillic, Japanese and a character outside the BMP: none of them is in the ANSI code
        # page of the default prefix, so an A function on either side would turn them into "?".
        text = "Отчёт 説明書 \U0001F600"
        code, r = uidriver.run_program_with_driver(TARGET, [], [
            'wait #32770 "Driver target"',
            'type 10 "%s"' % text,
            'expect 10 "%s"' % text,
            "click Show",
            'msgbox "Target says" ok "%s"' % text,
            "click Done",
        ])
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.messages(), [("Target says", text)])
        self.assertIn('TEXT 10 "%s"' % text, r.lines)

    def test_watch_passes_when_the_program_ends_without_the_window(self):
        prog = uidriver.Program(TARGET)
        r = uidriver.run_driver(['wait #32770 "Driver target"', "click Done",
                                 'watch #32770 "Target says"'], program=prog)
        self.assertEqual(r.code, 0, r)
        self.assertIn("WATCH", r.lines)
        self.assertEqual(prog.wait(), 0)

    def test_failures_exit_non_zero(self):
        cases = [
            (['wait #32770 "Driver target"', "expect 13 \"other\"", "click Done"], 1, "reads"),
            (['wait #32770 "Driver target"', "expect-checked 11 1", "click Done"], 1, "checked=0"),
            (['wait #32770 "Driver target"', "click Done", 'wait #32770 "Never" 500'], 2, "no window"),
            (['wait #32770 "Driver target"', "click Done", "gone 10000", "bogus"], 3, "unknown"),
            (['wait #32770 "Driver target"', "until-text 13 shown 300"], 1, "still reads"),
            # A box that is up while the program runs is caught by a watch.
            (['wait #32770 "Driver target"', "click 14", 'watch #32770 "Target says"'], 1,
             "unexpected window"),
        ]
        for script, want, fragment in cases:
            with self.subTest(script=script[-1]):
                prog = uidriver.Program(TARGET)
                r = uidriver.run_driver(script, program=prog)
                if r.code == 1:
                    # Leave nothing behind: the failed script did not close the dialog.
                    if "watch" in script[-1]:
                        uidriver.run_driver(['msgbox "Target says" ok'])
                    uidriver.run_driver(['wait #32770 "Driver target"', "click Done"])
                prog.wait()
                self.assertEqual(r.code, want, r)
                self.assertIn(fragment, r.lines[-1])


if __name__ == "__main__":
    winetest.main()
