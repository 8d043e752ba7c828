# What a ZIP archive says of itself, as JSON on standard output, read by
# Python's zipfile (allowZip64=False, which refuses to write ZIP64 but
# still reads it: the fields below tell where it is used): each member's
# name, the system and versions that made it and that it
# needs, its flags, ZIP64's field (hex), its mode, size and offset, what its
# local header says; whether the archive ends with ZIP64's records; and the
# first member whose bytes do not match their CRC-32, if any, unless
# --layout says the members' bytes are not what the archive holds (a
# sparse file of its headers alone).
#
# usage: python3 zip_describe.py [--layout] ARCHIVE
import json
import struct
import sys
import zipfile

layout = sys.argv[1] == '--layout'
with open(sys.argv[-1], 'rb') as archive, zipfile.ZipFile(archive, allowZip64=False) as zip:
    members = []
    for info in zip.infolist():
        archive.seek(info.header_offset)
        (needs, flags, size, length, extra_length) = struct.unpack('<4xHH10xI4xHH', archive.read(30))
        archive.seek(length, 1)
        local_extra = archive.read(extra_length)
        members.append({'name': info.filename, 'system': info.create_system, 'made': info.create_version,
                        'needs': info.extract_version, 'flags': info.flag_bits, 'extra': info.extra.hex(),
                        'mode': oct(info.external_attr >> 16), 'size': info.file_size, 'offset': info.header_offset,
                        'local': {'needs': needs, 'flags': flags, 'size': size, 'extra': local_extra.hex()}})
    archive.seek(-22 - 20, 2)
    locator = archive.read(4)
    described = {'members': members, 'zip64 end': locator == b'PK\x06\x07'}
    if not layout:
        described['bad'] = zip.testzip()
    print(json.dumps(described))
