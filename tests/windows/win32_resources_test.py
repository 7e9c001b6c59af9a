#!/usr/bin/env python3
"""The Windows program's executable resources, read back from the built file
with wrestool (icoutils): the icon group 32512 with six PNG-compressed 32-bit
images, the version block, and the manifest.

    win32_resources_test.py PROGRAM.exe VALUES_H
"""
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

PROGRAM = None
VALUES_H = None

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def extract(resource_type, name=None):
    command = ["wrestool", "--extract", "--raw", f"--type={resource_type}"]
    if name is not None:
        command.append(f"--name={name}")
    return subprocess.run(command + [str(PROGRAM)], check=True, capture_output=True).stdout


def listing():
    """(type, name) of every resource, as wrestool lists them."""
    out = subprocess.run(["wrestool", "--list", str(PROGRAM)], check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        kind = re.search(r"--type=(\S+)", line)
        name = re.search(r"--name=(\S+)", line)
        if kind and name:
            found.append((kind.group(1), name.group(1).strip("'")))
    return found


def config_text(constant):
    text = Path(VALUES_H).read_text(encoding="utf-8")
    match = re.search(r"inline constexpr std::string_view " + constant + r' = "([^"]*)";', text)
    if not match:
        raise AssertionError(f"{constant} not in {VALUES_H}")
    return match.group(1)


def read_version_block(data, offset=0):
    """One VS_VERSIONINFO node: (key, value, children), value as bytes."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    position = offset + 6
    key_end = position
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < end:
        child, child_end = read_version_block(data, position)
        children.append(child)
        position = (child_end + 3) & ~3
    return (key, value, value_type, children), end


class ProgramResources(unittest.TestCase):
    def test_icon_group_32512_holds_six_png_images(self):
        self.assertIn(("14", "32512"), listing())
        group = extract(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = []
        for index in range(count):
            width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            image = extract(RT_ICON, icon_id)
            self.assertTrue(image.startswith(PNG_SIGNATURE), f"image {icon_id} is not PNG")
            png_width, png_height, depth, colour = struct.unpack_from(">IIBB", image, 16)
            self.assertEqual((png_width, png_height), (width or 256, height or 256))
            self.assertEqual((bits, depth, colour), (32, 8, 6), f"image {icon_id} is not 32-bit RGBA")
            sizes.append(png_width)
        self.assertEqual(sorted(sizes), [16, 24, 32, 48, 64, 256])

    def test_version_block(self):
        root, _ = read_version_block(extract(RT_VERSION, 1))
        key, fixed, _, children = root
        self.assertEqual(key, "VS_VERSION_INFO")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
        self.assertEqual(signature, 0xFEEF04BD)
        major, minor, patch = (int(part) for part in config_text("kVersionText").split("."))
        self.assertEqual((file_ms, file_ls), (major << 16 | minor, patch << 16))
        self.assertEqual((product_ms, product_ls), (major << 16 | minor, patch << 16))

        by_key = {child[0]: child for child in children}
        tables = by_key["StringFileInfo"][3]
        self.assertEqual([table[0] for table in tables], ["000004b0"])
        strings = {entry[0]: entry[1].decode("utf-16-le").rstrip("\0") for entry in tables[0][3]}
        self.assertEqual(strings, {
            "CompanyName": config_text("kPackageAuthor"),
            "FileDescription": config_text("kProductName"),
            "ProductName": config_text("kProductName"),
            "FileVersion": config_text("kVersionText"),
            "ProductVersion": config_text("kVersionText"),
        })
        self.assertEqual(strings["CompanyName"], "Talvorenix LLC")
        translation = by_key["VarFileInfo"][3][0]
        self.assertEqual(translation[0], "Translation")
        self.assertEqual(struct.unpack("<HH", translation[1]), (0x0000, 0x04B0))

    def test_manifest_asks_for_common_controls_6_and_per_monitor_dpi(self):
        self.assertIn(("24", "1"), listing())
        manifest = ET.fromstring(extract(RT_MANIFEST, 1))
        identities = [element.attrib for element in manifest.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")]
        self.assertIn("Microsoft.Windows.Common-Controls", [identity.get("name") for identity in identities])
        controls = next(i for i in identities if i.get("name") == "Microsoft.Windows.Common-Controls")
        self.assertEqual(controls.get("version"), "6.0.0.0")
        self.assertEqual(controls.get("publicKeyToken"), "6595b64144ccf1df")
        awareness = manifest.find(".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
        self.assertIsNotNone(awareness)
        self.assertEqual(awareness.text.split(",")[0].strip(), "PerMonitorV2")
        legacy = manifest.find(".//{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
        self.assertEqual(legacy.text.strip(), "true/pm")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    PROGRAM, VALUES_H = Path(sys.argv[1]), Path(sys.argv[2])
    if not PROGRAM.is_file():
        sys.exit(f"no program at {PROGRAM}")
    unittest.main(argv=sys.argv[:1], verbosity=2)
