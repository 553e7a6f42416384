#!/usr/bin/python3
"""Reads back what a Windows build of varo says of itself, prints it, and
fails unless it is what a player's copy must carry: the version resource of
VERSION, the application manifest, a console program, no time stamp.

Usage: tools/release/pe_check.py VARO.EXE VERSION   (Debian's python3-pefile)
"""
import sys
import xml.etree.ElementTree as ET

import pefile

RT_MANIFEST = 24
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
SUPPORTED_OS = {
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}

faults = []


def expect(ok, what):
    if not ok:
        faults.append(what)


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    for key, value in table.entries.items():
                        strings[key.decode()] = value.decode()
    return strings


def manifest(pe):
    """The manifest a program's start reads: type RT_MANIFEST, id 1."""
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            if name.id != 1:
                continue
            data = name.directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size).decode("utf-8")
    return None


def check_manifest(text):
    root = ET.fromstring(text)
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    expect(levels == ["asInvoker"], f"execution level {levels}, not asInvoker")
    ids = {e.get("Id") for e in root.iter(COMPATIBILITY + "supportedOS")}
    expect(ids == set(SUPPORTED_OS), f"supported systems {sorted(ids)}")
    page = [e.text for e in root.iter(SETTINGS_2019 + "activeCodePage")]
    expect(page == ["UTF-8"], f"active code page {page}, not UTF-8")
    long_paths = [e.text for e in root.iter(SETTINGS_2016 + "longPathAware")]
    expect(long_paths == ["true"], f"long-path aware {long_paths}")
    expect(root.tag == ASM_V1 + "assembly", f"manifest root {root.tag}")


def main():
    path, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    print(f"{path}:")
    subsystem = pe.OPTIONAL_HEADER.Subsystem
    stamp = pe.FILE_HEADER.TimeDateStamp
    print(f"  subsystem {subsystem} (3: console), time stamp {stamp}")
    expect(subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI, "not a console program")
    expect(stamp == 0, "the PE header carries a time stamp")

    strings = version_strings(pe)
    print("  version resource:")
    for key, value in sorted(strings.items()):
        print(f"    {key}: {value}")
    expect(strings.get("ProductVersion") == version, f"ProductVersion is not {version}")
    expect(strings.get("FileVersion") == version, f"FileVersion is not {version}")
    for key in ("ProductName", "FileDescription", "OriginalFilename", "LegalCopyright"):
        expect(strings.get(key), f"no {key} in the version resource")
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    numbers = [int(n) for n in version.split(".")] + [0]
    if fixed is None:
        expect(False, "no fixed file information")
    else:
        got = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
        print(f"    (fixed file version {'.'.join(map(str, got))})")
        expect(got == numbers, f"fixed file version {got}, not {numbers}")

    text = manifest(pe)
    expect(text is not None, "no application manifest")
    if text is not None:
        print("  manifest:")
        print("\n".join("    " + line for line in text.strip().splitlines()))
        check_manifest(text)

    for fault in faults:
        print(f"pe_check: {path}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
