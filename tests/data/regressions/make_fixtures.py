#!/usr/bin/env python3
# Writes small files that once broke a reader; each is named after what it
# broke. Run from this folder.
import struct


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


# --- GIF: every frame with a full 256-entry local colour table ---------------
# Copying such a frame (frame counts and removal) needs the table and the
# code-size byte after it: 769 bytes, one more than the copy buffer held.
def lzw_codes(indexes):
    """8-bit code size, a clear before every index so that all codes stay 9 bits."""
    codes = []
    for i in indexes:
        codes += [256, i]
    codes.append(257)
    bits, n, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << n
        n += 9
        while n >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            n -= 8
    if n:
        out.append(bits & 0xFF)
    return b'\x08' + bytes([len(out)]) + bytes(out) + b'\x00'


def full_table(shift):
    return b''.join(bytes([(i + shift) % 256, i, 255 - i]) for i in range(256))


frames = b''
for k in range(3):
    frames += b'\x21\xf9\x04\x00\x05\x00\x00\x00'
    frames += b'\x2c' + struct.pack('<HHHH', 0, 0, 2, 2) + b'\x87' + full_table(k * 40) + lzw_codes([0, 255, 128, k])
write('gif_full_local_table.gif', b'GIF89a' + struct.pack('<HH', 2, 2) + b'\x00\x00\x00' + frames + b'\x3b')


# --- Metafiles whose headers the libraries would trust -----------------------
def emf(records, description=(0, 0), header_size=88):
    body = b''.join(struct.pack('<II', t, 8 + len(v)) + v for t, v in records)
    h = struct.pack('<II', 1, header_size) + struct.pack('<4i', 0, 0, 39, 19) + struct.pack('<4i', 0, 0, 1058, 529)
    h += struct.pack('<IIIIHH', 0x464D4520, 0x10000, header_size + len(body), len(records) + 1, 2, 0)
    h += struct.pack('<II', description[0], description[1]) + struct.pack('<5I', 0, 1024, 768, 320, 240)
    return h.ljust(header_size, b'\x00') + body


END = (14, struct.pack('<3I', 0, 16, 20))
# A description of 4000 characters at offset 88 of an 88-byte header.
write('emf_description_past_header.emf', emf([END], description=(4000, 88)))
# A record whose length runs past the end of the file.
past = emf([(39, struct.pack('<4I', 1, 0, 0xFF, 0))])
write('emf_record_past_end.emf', past[:88 + 4] + struct.pack('<I', 0x10000) + past[88 + 8:])


def text_record(text):
    chars = text.encode('utf-16-le')
    n = len(text)
    fixed = struct.pack('<4i', 0, 0, 39, 19) + struct.pack('<Iff', 1, 0.0, 0.0)
    off_string = 8 + len(fixed) + 8 + 4 + 4 + 4 + 16 + 4
    off_dx = off_string + len(chars)
    emrtext = struct.pack('<ii', 2, 2) + struct.pack('<III', n, off_string, 0) + struct.pack('<4i', 0, 0, 0, 0)
    emrtext += struct.pack('<I', off_dx)
    return 84, fixed + emrtext + chars + struct.pack('<%dI' % n, *([8] * n))


# Text drawn without any GUI application object (the command-line program).
write('emf_text_without_gui.emf', emf([text_record('Hi'), END]))


def wmf(max_record, records):
    body = b''.join(struct.pack('<IH', 3 + len(p) // 2, f) + p for f, p in records)
    return struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + len(body) // 2, 0, max_record, 0) + body


# A largest record of 2^31 words: the library's record buffer.
write('wmf_max_record_huge.wmf', wmf(0x7FFFFFFF, [(0, b'')]))
# A record that claims more words than the file holds.
cut = wmf(0x1000, [(0x020B, b'\x00\x00\x00\x00'), (0, b'')])
write('wmf_record_past_end.wmf', cut[:18] + struct.pack('<I', 0x1000) + cut[22:])
