"""The kill -9 soak in short: 50 rounds of the real program killed while it saves its settings."""

import unittest

import soak


class ShortSoakTest(unittest.TestCase):
    def test_fifty_rounds_leave_whole_files(self):
        self.assertEqual(soak.main(["--rounds", "50", "--seed", "18"]), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
