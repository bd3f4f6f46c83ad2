"""The names CTest gives the tests: the same from build to build, so no parameter value
printed into them (a value printed as bytes holds heap addresses)."""

import os
import re
import subprocess
import unittest

BUILD = os.environ["TESKPY_BUILD_DIR"]


class TestNames(unittest.TestCase):
    def test_no_name_carries_a_printed_parameter(self):
        listing = subprocess.run(["ctest", "--test-dir", BUILD, "-N"], capture_output=True, text=True, timeout=120,
                                 check=True).stdout
        names = re.findall(r"^\s*Test\s+#\d+: (.*)$", listing, re.MULTILINE)
        self.assertGreater(len(names), 100, listing[-2000:])
        for name in names:
            with self.subTest(name=name):
                self.assertNotIn("#", name)
                self.assertNotIn("GetParam", name)
                self.assertRegex(name, r"^[\w./:-]+$")


if __name__ == "__main__":
    unittest.main()
