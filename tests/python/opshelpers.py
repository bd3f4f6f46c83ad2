"""Connected CoreManagers over simulated cores, for the operation and stream suites."""

import hashlib
import json
import zipfile

import teskpy
from simhelpers import start_simulators, use_serial_ports

ZNT_TRIGGER = 0x004
ZNT_FLASH = 0xD0000000
PLV_TRIGGER = 0x004
PLV_DIRTY_FLAGS = 0xB00
PLV_SAVE_TRIGGER = 0xB04


def connect(testcase, personality, *args, baudrate=None):
    """A simulator of the personality, offered as "sim0", and a CoreManager connected to it."""
    sim = start_simulators(testcase, 1, *args, personality=personality)[0]
    use_serial_ports(testcase, [sim])
    manager = teskpy.CoreManager()
    if baudrate is None:
        manager.connectUart("sim0")
    else:
        manager.connectUart("sim0", baudrate)
    sim.clear()
    return sim, manager


def write_uznt(path, members, device="ZNT640", plugin="ALL", main_restrictions=(), hashes=None):
    """A ".uznt" package of (name, address, bytes) members; `hashes` replaces the digests."""
    files = []
    for index, (name, address, data) in enumerate(members):
        digest = hashes[index] if hashes else hashlib.sha256(data).hexdigest()
        files.append({"hash": digest, "filename": name, "address": "0x%08X" % address})
    config = {"uznt_version": 1, "device": device, "plugin": plugin, "version": "2.0.0",
              "main_restrictions": list(main_restrictions), "loader_restrictions": [], "update_files": files}
    with zipfile.ZipFile(path, "w") as package:
        package.writestr("config.json", json.dumps(config))
        for name, _, data in members:
            package.writestr(name, data)
