import pickle
import unittest

import teskpy

PC = teskpy.PixelCoordinates


def texts(pixels):
    return [str(p) for p in pixels.getDeadPixelsList()]


class DeadPixelTest(unittest.TestCase):
    def test_replacements_stay_sorted_and_bounded(self):
        pixel = teskpy.DeadPixel(3, 7)
        self.assertEqual((pixel.getCoordinates().x, pixel.getCoordinates().y), (3, 7))
        self.assertTrue(pixel.addReplacement(PC(4, 7)))
        self.assertFalse(pixel.addReplacement(PC(4, 7)))
        self.assertTrue(pixel.addReplacement(replacementCoordinates=PC(2, 7)))
        self.assertFalse(pixel.addReplacement(PC(3, 8)))
        self.assertEqual([str(p) for p in pixel.getReplacements()], ["[2, 7]", "[4, 7]"])
        self.assertFalse(pixel.removeReplacement(PC(3, 8)))
        self.assertTrue(pixel.removeReplacement(PC(2, 7)))
        pixel.clearReplacements()
        self.assertEqual(pixel.getReplacements(), [])

    def test_getters_are_copies(self):
        pixel = teskpy.DeadPixel(PC(3, 7))
        pixel.getCoordinates().x = 9
        self.assertEqual(str(pixel), "[3, 7]x()")

    def test_state_keeps_the_first_two_replacements(self):
        pixel = teskpy.DeadPixel.__new__(teskpy.DeadPixel)
        pixel.__setstate__((PC(3, 7), [PC(4, 7), PC(2, 7), PC(1, 7)]))
        self.assertEqual(str(pixel), "[3, 7]x([2, 7], [4, 7])")

    def test_refused_positions(self):
        for args, message in [((0, 1), "x == 0"), ((1, 0), "y == 0")]:
            with self.subTest(args):
                with self.assertRaises(ValueError) as raised:
                    teskpy.DeadPixel(*args)
                self.assertEqual(str(raised.exception), message)


class DeadPixelsTest(unittest.TestCase):
    def test_ordered_by_row_then_column(self):
        pixels = teskpy.DeadPixels()
        for x, y in [(5, 5), (2, 9), (7, 5)]:
            pixels.insertDeadPixel(teskpy.DeadPixel(x, y))
        self.assertEqual(texts(pixels), ["[5, 5]x()", "[7, 5]x()", "[2, 9]x()"])
        self.assertEqual(str(pixels), "<DeadPixels: 3x>")

    def test_insertion_bounds(self):
        pixels = teskpy.DeadPixels()
        pixels.insertDeadPixel(teskpy.DeadPixel(640, 480))
        for name, pixel in [("x past", teskpy.DeadPixel(641, 1)), ("y past", teskpy.DeadPixel(1, 481))]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    pixels.insertDeadPixel(deadPixel=pixel)
                self.assertEqual(str(raised.exception), "Invalid coordinates!")
                self.assertEqual(texts(pixels), ["[640, 480]x()"])

    def test_insert_replaces_and_takes_over_a_replacement(self):
        pixels = teskpy.DeadPixels()
        first = teskpy.DeadPixel(3, 7)
        first.addReplacement(PC(2, 7))
        first.addReplacement(PC(4, 7))
        pixels.insertDeadPixel(first)
        pixels.insertDeadPixel(teskpy.DeadPixel(4, 7))
        self.assertEqual(texts(pixels), ["[3, 7]x([2, 7])", "[4, 7]x()"])
        again = teskpy.DeadPixel(3, 7)
        pixels.insertDeadPixel(again)
        self.assertEqual(texts(pixels), ["[3, 7]x()", "[4, 7]x()"])

    def test_list_members_are_copies_and_erase(self):
        pixels = teskpy.DeadPixels()
        pixels.insertDeadPixel(teskpy.DeadPixel(3, 7))
        listed = pixels.getDeadPixelsList()[0]
        listed.addReplacement(PC(2, 7))
        self.assertEqual(texts(pixels), ["[3, 7]x()"])
        pixels.insertDeadPixel(listed)
        self.assertEqual(texts(pixels), ["[3, 7]x([2, 7])"])
        self.assertTrue(pixels.eraseDeadPixel(PC(3, 7)))
        self.assertFalse(pixels.eraseDeadPixel(deadPixelCoordinates=PC(3, 7)))
        self.assertEqual(str(pixels), "<DeadPixels: 0x>")

    def test_recompute_gives_each_pixel_a_replacement(self):
        pixels = teskpy.DeadPixels()
        pixels.insertDeadPixel(teskpy.DeadPixel(10, 10))
        pixels.recomputeReplacements()
        self.assertEqual(len(pixels.getDeadPixelsList()[0].getReplacements()), 1)

    def test_state_resolution_is_always_640_by_480(self):
        # Kept as it is: the state does not carry the sensor size.
        pixels = teskpy.DeadPixels.__new__(teskpy.DeadPixels)
        with self.assertRaises(RuntimeError) as raised:
            pixels.__setstate__([teskpy.DeadPixel(1280, 1)])
        self.assertEqual(str(raised.exception), "Invalid coordinates!")
        with self.assertRaises(TypeError):
            teskpy.DeadPixels.__new__(teskpy.DeadPixels).__setstate__([PC(1, 1)])

    def test_round_trip(self):
        pixels = teskpy.DeadPixels()
        pixel = teskpy.DeadPixel(3, 7)
        pixel.addReplacement(PC(2, 7))
        pixels.insertDeadPixel(pixel)
        copy = pickle.loads(pickle.dumps(pixels))
        self.assertEqual(texts(copy), texts(pixels))


if __name__ == "__main__":
    unittest.main()
