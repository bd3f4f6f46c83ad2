import re
import unittest

import teskpy

# (Python name, argument names, docstring summary) in registration order.
ROWS = [
    ("connectUartAuto", [], "Automatically connect to the first available UART port."),
    ("connectUart", ["port"], "Connect to a UART device using a port."),
    ("connectUart", ["port", "baudrate"], "Connect to a UART device using a port and baudrate."),
    ("connectUart", ["port", "baudrate"], "Connect to a UART device using a port and baudrate."),
    ("findGigeDevices", [], "Find all GigE Vision devices on the network."),
    ("connectGigeWithID", ["connectionID"], "Connect to a GigE Vision device by ID."),
    ("connectGigeWithDevice", ["gigeDevice"], "Connect to a GigE Vision device by object."),
    ("disconnect", [], "Disconnect from the current device."),
    ("resetCore", [], "Perform a soft reset of the core system."),
    ("resetToFactoryDefault", [], "Reset the device to factory settings."),
    ("savePersistanceGroup", ["group"], "Save a persistence group on the connected device."),
    ("getPortName", [], "Returns the portname of the currently connected UART port or an empty string."),
    ("activateCommonTrigger", ["trigger"], "Activate a predefined common trigger."),
    ("activateCommonTrigger", ["trigger"], "Activate a predefined common trigger."),
    ("supportsCommonTrigger", ["trigger"], "Check whether the active target supports a predefined common trigger."),
    ("supportsCommonTrigger", ["trigger"], "Check whether the active target supports a predefined common trigger."),
    ("activateResetTriggerAndReconnect", ["trigger"], "Reset and reconnect after activating a trigger."),
    ("activateResetTriggerAndReconnect", ["trigger"], "Reset and reconnect after activating a trigger."),
    ("supportsResetTrigger", ["trigger"], "Check whether the active target supports a predefined reset trigger."),
    ("supportsResetTrigger", ["trigger"], "Check whether the active target supports a predefined reset trigger."),
    ("runNucOffsetUpdate", [], "Run a NUC offset calibration."),
    ("captureImage", [], "Capture a single image frame."),
    ("captureImages", ["count"], "Capture multiple images in sequence."),
    ("startStream", ["videoFormat"], "Start video streaming with the specified format."),
    ("getImageDataFromStream", [], "Get image data from the video stream."),
    ("colorizeImageDataToArgb", ["palette", "imageData", "alpha"],
     "Colorize image data to ARGB format with alpha transparency."),
    ("colorizeImageDataToBgra", ["palette", "imageData", "alpha"],
     "Colorize image data to BGRA format with alpha transparency."),
    ("colorizeImageDataToArgb", ["palette", "imageData"], "Colorize image data to ARGB format."),
    ("colorizeImageDataToBgra", ["palette", "imageData"], "Colorize image data to BGRA format."),
    ("convertYuyvToBgra", ["imageData"], "Convert YUYV image data to BGRA format."),
    ("convertYuyvToArgb", ["imageData"], "Convert YUYV image data to ARGB format."),
    ("stopStream", [], "Stop the video stream."),
    ("isValidVideoFormat", ["videoformat", "firmwareType"],
     "Check if the video format is valid for a given firmware type."),
    ("isNucActive", [], "Returns if NUC is currently being performed."),
    ("isCameraNotReady", [], "Returns if camera is not ready to perform an operation."),
    ("isCameraInMain", [], "Returns whether the camera is in main."),
    ("isCameraInLoader", [], "Returns whether the camera is in loader."),
    ("isAnyTriggerActive", [], "Returns if camera is currently performing a trigger."),
    ("getPropertyIds", [], "Retrieve a list of available property IDs."),
    ("hasProperty", ["property"], "Check if a given property is readable or writable."),
    ("getPropertyDescription", ["property"], "Get a description of the specified property."),
    ("getMinAndMaxValidValues", ["property"], "Get the minimum and maximum valid values of an arithmetic property."),
    ("getPropertyMinimumSupportedVersion", ["property"],
     "Get the minimum main firmware version supporting a property."),
    ("isPropertyReadable", ["property"], "Check if the property is readable."),
    ("isPropertyWritable", ["property"], "Check if the property is writable."),
    ("getPropertyValue", ["property"], "Get the value of a given property."),
    ("setPropertyValue", ["property", "value"], "Set the value of a given property."),
    ("setPropertyValueAndConfirm", ["property", "value"], "Set the value of a given property and confirm the write."),
    ("updateFirmware", ["firmwarePath"], "Update the device firmware using a given file path."),
]

# The argument types that tell the overloads apart, in the order they are tried.
OVERLOAD_TYPES = {
    "connectUart": [["str"], ["str", "teskpy.Baudrate"], ["str", "str"]],
    "activateCommonTrigger": [["teskpy.CommonTrigger"], ["str"]],
    "supportsCommonTrigger": [["teskpy.CommonTrigger"], ["str"]],
    "activateResetTriggerAndReconnect": [["teskpy.ResetTrigger"], ["str"]],
    "supportsResetTrigger": [["teskpy.ResetTrigger"], ["str"]],
    "colorizeImageDataToArgb": [["teskpy.Palette", "teskpy.ImageData", "int"], ["teskpy.Palette", "teskpy.ImageData"]],
    "colorizeImageDataToBgra": [["teskpy.Palette", "teskpy.ImageData", "int"], ["teskpy.Palette", "teskpy.ImageData"]],
}

SIGNATURE = re.compile(r"^(?:\d+\. )?(\w+)\(self: teskpy\.CoreManager((?:, \w+: [\w.\[\]]+)*)\) -> ")


def docstring(summary, arguments):
    return summary + "\n\nParameters\n----------\n" + ("\n".join(arguments) if arguments else "None")


def overloads(name):
    """(argument names, argument types, docstring) per overload, in the order they are tried."""
    found = []
    lines = getattr(teskpy.CoreManager, name).__doc__.split("\n")
    for index, line in enumerate(lines):
        match = SIGNATURE.match(line)
        if not match or match.group(1) != name:
            continue
        arguments = [part.split(": ") for part in match.group(2).split(", ")[1:]]
        # The docstring follows the blank line after the signature, up to the next blank pair.
        body = []
        for text in lines[index + 2:]:
            if SIGNATURE.match(text):
                break
            body.append(text)
        found.append(([a for a, _ in arguments], [t for _, t in arguments], "\n".join(body).strip("\n")))
    return found


class MethodTableTest(unittest.TestCase):
    def test_rows_names_argument_names_and_docstrings(self):
        by_name = {}
        for name, arguments, summary in ROWS:
            by_name.setdefault(name, []).append((arguments, docstring(summary, arguments)))
        for name, rows in by_name.items():
            with self.subTest(name=name):
                found = overloads(name)
                self.assertEqual([(a, d) for a, _, d in found], rows)

    def test_overloads_are_tried_in_table_order(self):
        for name, types in OVERLOAD_TYPES.items():
            with self.subTest(name=name):
                self.assertEqual([t for _, t, _ in overloads(name)], types)

    def test_stop_stream_docstring_is_exact(self):
        doc = teskpy.CoreManager.stopStream.__doc__
        self.assertEqual(doc.split("\n\n", 1)[1].rstrip("\n"),
                         "Stop the video stream.\n\nParameters\n----------\nNone")

    def test_no_class_or_init_docstring(self):
        self.assertIsNone(teskpy.CoreManager.__doc__)
        self.assertEqual(overloads("__init__"), [([], [], "")])

    def test_keyword_names_differ_in_the_case_of_f(self):
        manager = teskpy.CoreManager()
        # Only the names are checked here: the keyword call reaches the member.
        for call in (lambda: manager.isValidVideoFormat(videoformat=teskpy.VideoFormat.PRE_IGC,
                                                        firmwareType=teskpy.Plugin.USB),
                     lambda: manager.startStream(videoFormat=teskpy.VideoFormat.PRE_IGC)):
            with self.subTest():
                try:
                    call()
                except TypeError as error:
                    self.fail(error)
                except RuntimeError:
                    pass
        with self.assertRaises(TypeError):
            manager.isValidVideoFormat(videoFormat=teskpy.VideoFormat.PRE_IGC, firmwareType=teskpy.Plugin.USB)
        with self.assertRaises(TypeError):
            manager.startStream(videoformat=teskpy.VideoFormat.PRE_IGC)

    def test_trigger_argument_is_no_int(self):
        manager = teskpy.CoreManager()
        with self.assertRaises(TypeError):
            manager.activateCommonTrigger(4)

    def test_unknown_baudrate_name_raises_before_connecting(self):
        manager = teskpy.CoreManager()
        for name in ("9600", "B_9600", ""):
            with self.subTest(name=name):
                with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
                    manager.connectUart("ttyNOPE0", name)


if __name__ == "__main__":
    unittest.main()
