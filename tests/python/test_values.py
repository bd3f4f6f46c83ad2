import pickle
import unittest

import teskpy
import teskpy_registryhooks as registry
import teskpy_testhooks as hooks
from valuehelpers import image_state, unpickle


def dead_pixel_with_replacements():
    pixel = teskpy.DeadPixel(3, 7)
    pixel.addReplacement(teskpy.PixelCoordinates(4, 7))
    pixel.addReplacement(teskpy.PixelCoordinates(2, 7))
    return pixel


def gige(name="", mac=None):
    return unpickle(teskpy.gigeDevice, (1, mac, None, None, None, name, "id-1", True))


class TextFormTest(unittest.TestCase):
    def test_text_forms(self):
        frame = unpickle(teskpy.ImageData, (teskpy.PRE_IGC, [0] * 614400, 640, 480))
        image = unpickle(teskpy.Image, image_state([0] * 6, 3, 2))
        image640 = unpickle(teskpy.Image, image_state([], 640, 480))
        palette = teskpy.Palette("n", [[i, i, i] for i in range(256)])
        for name, text, expected in [
            ("coordinates str", str(teskpy.PixelCoordinates(3, 7)), "[3, 7]"),
            ("coordinates repr", repr(teskpy.PixelCoordinates(3, 7)), "<PixelCoordinates: [3, 7]>"),
            ("dead pixel with replacements", str(dead_pixel_with_replacements()), "[3, 7]x([2, 7], [4, 7])"),
            ("dead pixel bare", str(teskpy.DeadPixel(3, 7)), "[3, 7]x()"),
            ("dead pixel repr", repr(teskpy.DeadPixel(3, 7)), "<DeadPixel [3, 7]x()>"),
            ("dead pixels", repr(teskpy.DeadPixels()), "<DeadPixels: 0x>"),
            ("dead pixels str", str(teskpy.DeadPixels()), "<DeadPixels: 0x>"),
            ("image data", repr(frame), "<ImageData: 640 x 480 PRE_IGC>"),
            ("image", repr(image640), "<Image: 640 x 480>"),
            ("image str", str(image), "<Image: 3 x 2>"),
            ("palette repr", repr(palette), "<Palette: n>"),
            ("palette str", str(palette), "Palette: n"),
            ("gige empty name", str(gige()), "GigeDevice Name - "),
            ("gige repr", repr(gige()), "<GigeDevice Name - >"),
            ("gige named", repr(gige("cam")), "<GigeDevice Name - cam>"),
        ]:
            with self.subTest(name):
                self.assertEqual(text, expected)


class PicklingTest(unittest.TestCase):
    def test_round_trips_at_every_protocol(self):
        frame = unpickle(teskpy.ImageData, (teskpy.POST_IGC, [1, 2, 3, 4], 2, 2))
        image = unpickle(teskpy.Image, image_state([5, 6, 7, 8], 2, 2))
        pixels = teskpy.DeadPixels()
        pixels.insertDeadPixel(dead_pixel_with_replacements())
        palette = teskpy.Palette("iron", [[i, 255 - i, i // 2] for i in range(256)])
        preset = teskpy.PresetId(teskpy.Lens.ZNT_25, teskpy.LensVariant.B,
                                 teskpy.PresetVersion.PRESET_VERSION_NOT_DEFINED, teskpy.Range.NOT_DEFINED)
        # Values as a core with items newer than the tables hands them out.
        registry.storePresetNumbers("PRESET_ID", 99, 7, 9, -1)
        unlisted_preset = registry.get("PRESET_ID")
        registry.storeBaudrateNumber("BAUDRATE", 99)
        unlisted_rate = registry.get("BAUDRATE")
        values = [
            ("coordinates", teskpy.PixelCoordinates(3, 7)),
            ("image data", frame),
            ("image", image),
            ("dead pixel", dead_pixel_with_replacements()),
            ("dead pixels", pixels),
            ("palette", palette),
            ("gige", gige("cam", mac="")),
            ("snuc table", teskpy.SnucTable([(-0.25, 0.0), (1.5, 2.0)])),
            ("preset id", preset),
            ("preset id with unlisted items", unlisted_preset),
            ("unlisted lens", unlisted_preset.lens),
            ("unlisted range", unlisted_preset.range),
            ("unlisted property enumeration item", unlisted_rate),
            ("address range", unpickle(hooks.addressRange, (0x10, 0x13))),
            ("enumeration", teskpy.Baudrate.B_921600),
            ("hooks enumeration", hooks.TCSI_STATUS.WRONG_CHECKSUM),
        ]
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for name, value in values:
                with self.subTest(name, protocol=protocol):
                    copy = pickle.loads(pickle.dumps(value, protocol))
                    self.assertIs(type(copy), type(value))
                    self.assertEqual(repr(copy.__getstate__()), repr(value.__getstate__()))
                    if "__str__" in type(value).__dict__:  # not the address range
                        self.assertEqual(str(copy), str(value))
                    if not hasattr(value, "__members__"):
                        self.assertIsNot(copy, value)

    def test_classes_without_state_refuse_every_protocol(self):
        frame = unpickle(teskpy.ImageData, (teskpy.POST_IGC, [1, 2, 3, 4], 2, 2))
        for name, value, text in [
            ("manager", teskpy.CoreManager(), "cannot pickle 'teskpy.CoreManager' object"),
            ("packet", hooks.TCSIPacket([0xAA] * 8), "cannot pickle 'teskpy_testhooks.TCSIPacket' object"),
            ("frame with delay", hooks.makeFrameWithDelay(frame, 40),
             "cannot pickle 'teskpy_testhooks.FrameWithDelay' object"),
        ]:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                with self.subTest(name, protocol=protocol):
                    with self.assertRaises(TypeError) as raised:
                        pickle.dumps(value, protocol)
                    self.assertEqual(str(raised.exception), text)

    def test_state_of_the_wrong_length(self):
        for name, cls, state in [
            ("coordinates 1", teskpy.PixelCoordinates, (1,)),
            ("coordinates 3", teskpy.PixelCoordinates, (1, 2, 3)),
            ("gige 7", teskpy.gigeDevice, (1, None, None, None, None, "", "")),
            ("gige 9", teskpy.gigeDevice, (1, None, None, None, None, "", "", True, 0)),
            ("image data 3", teskpy.ImageData, (teskpy.POST_IGC, [1], 1)),
            ("image 12", teskpy.Image, image_state([], 0, 0)[:12]),
            ("image 14", teskpy.Image, image_state([], 0, 0) + (1,)),
            ("dead pixel 1", teskpy.DeadPixel, (teskpy.PixelCoordinates(1, 1),)),
            ("palette 1", teskpy.Palette, ("n",)),
            ("address range 3", hooks.addressRange, (1, 2, 3)),
        ]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    unpickle(cls, state)
                self.assertEqual(str(raised.exception), "Invalid state!")

    def test_elements_that_do_not_convert(self):
        for name, cls, state in [
            ("coordinates str", teskpy.PixelCoordinates, ("1", 2)),
            ("image serial of 2", teskpy.Image, image_state([], 0, 0)[:6] + ([1, 2],) + image_state([], 0, 0)[7:]),
            ("image float timestamp", teskpy.Image, image_state([], 0, 0)[:3] + (1.5,) + image_state([], 0, 0)[4:]),
            ("image data bytes", teskpy.ImageData, (teskpy.POST_IGC, b"\x01", 1, 1)),
            ("dead pixel None", teskpy.DeadPixel, (None, [])),
            ("gige number name", teskpy.gigeDevice, (1, None, None, None, None, 5, "", True)),
        ]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError):
                    unpickle(cls, state)

    def test_two_element_image_data_state_means_640_by_480(self):
        frame = unpickle(teskpy.ImageData, (teskpy.POST_IGC, [9] * 307200))
        self.assertEqual((frame.getWidth(), frame.getHeight()), (640, 480))
        with self.assertRaises(RuntimeError) as raised:
            unpickle(teskpy.ImageData, (teskpy.POST_IGC, [9] * 4))
        self.assertEqual(str(raised.exception), "Invalid image data size!")

    def test_gige_keeps_none_apart_from_empty(self):
        device = pickle.loads(pickle.dumps(gige("cam", mac="")))
        self.assertEqual(device.__getstate__()[1:3], ("", None))
        self.assertEqual((device.getMac(), device.getGateway()), ("", ""))


class GigeDeviceTest(unittest.TestCase):
    def test_type_names(self):
        for code, text in [(0, "Unknown"), (1, "USB"), (2, "Network"), (7, "")]:
            with self.subTest(code):
                device = unpickle(teskpy.gigeDevice, (code, None, None, None, None, "n", "c", True))
                self.assertEqual(device.getType(), text)
                self.assertEqual(device.__getstate__()[0], code)

    def test_name_is_the_serial_number_and_texts_read_back(self):
        device = unpickle(teskpy.gigeDevice, (2, "00:11", "10.0.0.1", "255.0.0.0", "10.0.0.2", "cam", "c-9", False))
        self.assertEqual(device.getName(), "cam")
        self.assertEqual(device.getSerialNumber(), "cam")
        self.assertEqual([device.getMac(), device.getGateway(), device.getSubnet(), device.getIp(),
                          device.getConnectionID()], ["00:11", "10.0.0.1", "255.0.0.0", "10.0.0.2", "c-9"])

    def test_no_constructor(self):
        with self.assertRaises(TypeError):
            teskpy.gigeDevice()


if __name__ == "__main__":
    unittest.main()
