import os
import pickle
import tempfile
import unittest

import teskpy

TABLE = [[i, 255 - i, (i * 7) % 256] for i in range(256)]


class PaletteTest(unittest.TestCase):
    def test_tables(self):
        palette = teskpy.Palette("iron", TABLE)
        self.assertEqual(palette.getName(), "iron")
        self.assertEqual(palette.getRgb(), TABLE)
        black = teskpy.Palette("black", [[0, 0, 0]] * 256)
        self.assertEqual(black.getYCbCr()[0], [0, 128, 128])
        palette.getRgb()[0][0] = 99
        self.assertEqual(palette.getRgb()[0][0], 0)
        palette.setName("")
        self.assertEqual(str(palette), "Palette: ")

    def test_refused_tables(self):
        for name, args in [
            ("255 entries", ("n", TABLE[:255])),
            ("257 entries", ("n", TABLE + [[0, 0, 0]])),
            ("2 values", ("n", [[0, 0]] * 256)),
            ("256", ("n", [[256, 0, 0]] * 256)),
            ("negative", ("n", [[-1, 0, 0]] * 256)),
            ("float", ("n", [[1.0, 0, 0]] * 256)),
        ]:
            with self.subTest(name):
                with self.assertRaises(TypeError):
                    teskpy.Palette(*args)
        with self.assertRaises(TypeError):
            teskpy.Palette(name="n", rgb=TABLE)

    def test_file_round_trip_names_it_after_the_stem(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.plt")
            teskpy.Palette("iron", TABLE).save(path)
            loaded = teskpy.Palette.load(path)
            self.assertEqual((loaded.getName(), loaded.getRgb()), ("x", TABLE))

            written = os.path.join(folder, "hand.plt")
            with open(written, "w") as f:
                f.write("".join("%d;%d;%d\n" % (i, i, 0) for i in range(256)))
            self.assertEqual(teskpy.Palette.load(written).getRgb()[5], [5, 5, 0])

            bad = os.path.join(folder, "bad.plt")
            with open(bad, "w") as f:
                f.write("1;2\n")
            for name, call, message in [
                ("bad file", lambda: teskpy.Palette.load(bad), "Read failed."),
                ("missing file", lambda: teskpy.Palette.load(os.path.join(folder, "none.plt")), "Read failed."),
                ("no directory", lambda: loaded.save(os.path.join(folder, "no", "x.plt")), "Save failed."),
            ]:
                with self.subTest(name):
                    with self.assertRaises(RuntimeError) as raised:
                        call()
                    self.assertEqual(str(raised.exception), message)

    def test_pickle_keeps_name_and_table(self):
        copy = pickle.loads(pickle.dumps(teskpy.Palette("iron", TABLE)))
        self.assertEqual((copy.getName(), copy.getRgb()), ("iron", TABLE))


if __name__ == "__main__":
    unittest.main()
