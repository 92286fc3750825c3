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


# A description right after the 88-byte base header, as many writers put it:
# its first characters are no pixel-format block, and the file is valid.
def emf_described(text, records):
    chars = text.encode('utf-16-le')
    size = (88 + len(chars) + 3) // 4 * 4
    data = emf(records, description=(len(text), 88), header_size=size)
    return data[:88] + chars + data[88 + len(chars):]


# (A few mapping-mode records, as writers begin: the EMF library wants a
# file of more than a couple of records after such a header.)
write('emf_description_after_base_header.emf',
      emf_described('a drawing program\0a picture\0\0',
                    [(17, struct.pack('<I', 1))] * 5 + [(43, struct.pack('<4i', 2, 2, 30, 15)), END]))


# A description of no characters whose offset is the end of the file: the
# EMF library reads a description wherever its offset points, up to a NUL
# that is not there (found by fuzzing: a heap over-read).
over = emf([(17, struct.pack('<I', 1))] * 5 + [END])
write('emf_description_offset_at_end.emf', over[:60] + struct.pack('<II', 0, len(over)) + over[68:])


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


# --- Camera RAW: a TIFF directory the RAW decoder dies identifying --------
# Found by fuzzing: the distribution's decoder library crashes (a wild read)
# while it identifies these 536 bytes, which the TIFF reader refuses and the
# RAW reader is then offered. Readers identify RAW files in a child process.
write('raw_identify_crash.tif', bytes.fromhex(
    '49492a00080000001900fe0004000101000000000000000000000000000000010400010000000c000000010104000100'
    '00000a0000000201030001000000100000000301030001000000010000000601030001000000238000000f0102000900'
    '00003a0100001001020005000000440100001101040001000000e0010000150103000100000001000000160104000100'
    '00000a0000001701040001000000f00000001a010500010000004a0100001b01050010a2000001000000520100002801'
    '03000100000001000000310102000c0000005a0100008d82030001007ffd8257f8d08e820100240000000001010212c6'
    '0100040000000104000014c602000e000000660100001ac603000100000000660100f9e539fc000100001d0000000004'
    '00c60000010003ff0f000021c60a00090000007401000028c605000300003dbc0100005ac60300010000001500000000'
    '000000546573746d616b650000536500000000000000000000000000000000000000000000000000000000001dc60400'
    '01000000ff0f00494949490021c60a00090000007401000028c6050003000000bc0100005ac60300010000001500000b'
    '410d040e240f960f8c09bb06510b66085f0d020b5c0f6c0c3611770e8013e61065069f07ef08d709b50aa10b240caa0d'
    '6e0e1c0f34106a111d0b6708fa0ca40afd0e320ce810550e7112dd0fd414131247080a09f109dc0a040c550dfc0df10e'
    '13105d11e2110313'))


# --- A stored selection at the ends of the integer range --------------------
# A 100 x 100 selection record whose polygon points and box sit at the
# integer limits, with its plane selecting 60..99 both ways: placing it on a
# smaller picture shifts those points, which once overflowed.
def selection_record(side, points, box, plane_box):
    lo, hi = plane_box
    row_len = (side + 31) // 32 * 4
    rows = b''
    for y in range(side):
        row = bytearray(row_len)
        if lo <= y <= hi:
            for x in range(lo, hi + 1):
                row[x >> 3] |= 0x80 >> (x & 7)
        rows += bytes(row)
    out = struct.pack('<3i', side, side, len(points)) + b''.join(struct.pack('<2i', *p) for p in points)
    out += struct.pack('<4i', *box) + b'\x01'  # the box, selected
    out += struct.pack('<3i', 0, 0, 1)  # the layer's position, one bit per pixel
    out += struct.pack('<4i', lo, lo, hi, hi) + b'\x00' + rows
    return out


LO, HI = -2**31, 2**31 - 1
write('selection_at_integer_limits.rec',
      selection_record(100, [(LO, HI), (HI, LO), (LO, HI), (HI, LO)], (LO, LO, HI, HI), (60, 99)))


# --- A picture that FFmpeg's icon demultiplexer takes for a 1.6 GB entry -----
# Found by fuzzing the frame counts: the counts refuse these 65 bytes as an
# icon, the video reader is asked next, and FFmpeg's own icon reader
# allocated the size the entry declares. The video reader now opens video
# containers only.
write('media_probe_icon_huge_packet.bin', bytes.fromhex(
    '0000010001000804020001000100006600621600000028000000000000000000'
    '2a00000000000000018008000000010000000180080000000100000000000004'
    '08'))


# --- An AVI whose stream-name chunk declares 1.6 GB ---------------------------
# Found by fuzzing the video paths: FFmpeg's AVI reader allocated what the
# chunk declared before reading it. FFmpeg's allocations are now capped.
write('avi_stream_name_huge_chunk.avi', bytes.fromhex(
    '5249464672180000415649204c495354381200006864726c617669683800000090d00300400200000000000010090000'
    '030000000000000001000000000010000800000006000000000000000000000000000000000000004c495354e0100000'
    '7374726c7374726838000000766964730000000000c22b2e6ba3dd6beb00006d616b655f7a65726f00000000ff030000'
    '90000000ffffffff0000000000000000080006007374726e6f726d616c00000008000000faffffff0100180000000000'
    '900000000000000000000000000000000000000000000000000000000000000000000000000000000000000000646310'
    '0000003401000090000000'))
