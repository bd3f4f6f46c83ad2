import pickle
import struct
import unittest

import teskpy


def as_float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


class SnucTableTest(unittest.TestCase):
    def test_entries_and_text(self):
        empty = teskpy.SnucTable()
        self.assertEqual(empty.data, [])
        self.assertEqual(repr(empty), "<SnucTable size: 0>")
        full = teskpy.SnucTable(data=[(i, i + 0.5) for i in range(256)])
        self.assertEqual(str(full), "<SnucTable size: 256>")
        full.data = [(0, 1), (2, 3), (4, 5)]
        self.assertEqual(full.data, [(0.0, 1.0), (2.0, 3.0), (4.0, 5.0)])

    def test_values_are_32_bit_floats(self):
        table = teskpy.SnucTable([(0.1, 2.5)])
        lower, upper = table.data[0]
        self.assertEqual(upper, 2.5)
        self.assertNotEqual(lower, 0.1)
        self.assertEqual(lower, as_float32(0.1))

    def test_refused_values_change_nothing(self):
        table = teskpy.SnucTable([(1, 2)])
        for name, value in [("one number", [(1,)]), ("text", [("a", 1)]), ("not a list", 5)]:
            with self.subTest(name):
                with self.assertRaises(TypeError):
                    table.data = value
                with self.assertRaises(TypeError):
                    teskpy.SnucTable(value)
        self.assertEqual(table.data, [(1.0, 2.0)])

    def test_pickle_round_trip_and_bad_states(self):
        table = teskpy.SnucTable([(-0.25, 0.0), (1.5, 2.0), (3.0, 7.75)])
        copy = pickle.loads(pickle.dumps(table))
        self.assertEqual(copy.data, table.data)
        for state in [(), ([], [])]:
            with self.subTest(len(state)):
                with self.assertRaisesRegex(RuntimeError, "^Invalid state!$"):
                    teskpy.SnucTable.__new__(teskpy.SnucTable).__setstate__(state)
        with self.assertRaises(RuntimeError):
            teskpy.SnucTable.__new__(teskpy.SnucTable).__setstate__(("x",))


if __name__ == "__main__":
    unittest.main()
