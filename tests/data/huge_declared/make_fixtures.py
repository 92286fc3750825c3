#!/usr/bin/env python3
# Writes the small files that declare a picture far larger than their data
# can hold: each once cost seconds and gigabytes before the reader compared
# the declared size with the bytes it had. Run from this folder; the reader
# tests load each and expect a refusal within a small time and memory budget.
import struct

SIDE = 20000


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


def be16(v):
    return struct.pack('>H', v)


# --- JPEG, arithmetic coded (sequential and progressive) ---------------------
def jpeg_arith(sof):
    dqt = b'\xff\xdb' + be16(67) + b'\x00' + b'\x01' * 64
    comps = b''.join(bytes([i, 0x11, 0]) for i in (1, 2, 3))
    frame = bytes([0xFF, sof]) + be16(8 + 9) + b'\x08' + be16(SIDE) + be16(SIDE) + b'\x03' + comps
    se = 63 if sof == 0xC9 else 0
    scan = b'\xff\xda' + be16(12) + b'\x03' + b'\x01\x00\x02\x00\x03\x00' + bytes([0, se, 0])
    return b'\xff\xd8' + dqt + frame + scan + b'\x00' * 8 + b'\xff\xd9'


write('jpeg_arith_huge_declared.jpg', jpeg_arith(0xC9))
write('jpeg_arith_progressive_huge_declared.jpg', jpeg_arith(0xCA))


# --- TIFF ------------------------------------------------------------------
def tiff(entries, tail=b''):
    """Little-endian file: one directory at 8, then Tail (values and data)."""
    entries = sorted(entries)
    ifd_size = 2 + 12 * len(entries) + 4
    out = struct.pack('<H', len(entries))
    for tag, typ, cnt, val in entries:
        out += struct.pack('<HHI', tag, typ, cnt) + struct.pack('<I', val)
    return b'II' + struct.pack('<HI', 42, 8) + out + struct.pack('<I', 0) + tail, 8 + ifd_size


def tiff_picture(side, compression, spp, photometric, extra=()):
    # Values that do not fit an entry (three or four bits-per-sample) follow
    # the directory, then a few bytes of "data".
    n = 8 + len(extra) + (1 if spp > 1 else 0)
    data_at = 8 + 2 + 12 * n + 4
    bps_at = data_at
    data_at += 2 * spp if spp > 2 else 0
    entries = [(256, 4, 1, side), (257, 4, 1, side), (259, 3, 1, compression), (262, 3, 1, photometric),
               (273, 4, 1, data_at), (278, 4, 1, side), (279, 4, 1, 16)]
    entries.append((258, 3, spp, bps_at) if spp > 2 else (258, 3, 1, 8))
    if spp > 1:
        entries.append((277, 3, 1, spp))
    entries += list(extra)
    tail = (struct.pack('<%dH' % spp, *([8] * spp)) if spp > 2 else b'') + b'\xff\xd8' + b'\x00' * 14
    data, _ = tiff(entries, tail)
    return data


write('tiff_ojpeg_huge_declared.tif', tiff_picture(SIDE, 6, 3, 6))
write('tiff_rgba_alpha_before_limits.tif', tiff_picture(SIDE, 1, 4, 2, [(338, 3, 1, 2)]))
write('tiff_rgba_alpha_before_limits_65535.tif', tiff_picture(65535, 1, 4, 2, [(338, 3, 1, 2)]))
write('tiff_unknown_compression_blank.tif', tiff_picture(SIDE, 12345, 1, 1))


# --- GIF -------------------------------------------------------------------
ONE_PIXEL = b'\x02\x02\x44\x01\x00'  # code size 2: clear, index 0, end


def gif_frame(x, y, w, h, data=ONE_PIXEL):
    gce = b'\x21\xf9\x04\x00\x00\x00\x00\x00'
    return gce + b'\x2c' + struct.pack('<HHHH', x, y, w, h) + b'\x00' + data


def gif(w, h, frames):
    screen = b'GIF89a' + struct.pack('<HH', w, h) + b'\x80\x00\x00' + b'\x00\x00\x00\xff\xff\xff'
    return screen + b''.join(frames) + b'\x3b'


write('gif_frame_huge_declared.gif',
      b'GIF89a' + struct.pack('<HH', 32000, 32000) + b'\x00\x00\x00' +
      b'\x2c' + struct.pack('<HHHH', 0, 0, 32000, 32000) + b'\x00' + b'\x08\x03\x00\x01\x02\x00' + b'\x3b')
write('gif_canvas_unchecked_screen.gif', gif(SIDE, SIDE, [gif_frame(0, 0, 1, 1), gif_frame(1, 1, 1, 1)]))
write('gif_canvas_unchecked_offset.gif', gif(1, 1, [gif_frame(0, 0, 1, 1), gif_frame(65534, 65534, 1, 1)]))


# --- BMP -------------------------------------------------------------------
def bmp(bits, compression, side=32768, palette=b'', data=b''):
    info = struct.pack('<IiiHHIIiiII', 40, side, side, 1, bits, compression, 0, 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + 40 + len(palette)
    head = b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset)
    return head + info + palette + data


write('bmp_24bit_huge_declared.bmp', bmp(24, 0))
write('bmp_32bit_huge_declared.bmp', bmp(32, 0))
write('bmp_rle8_huge_declared.bmp', bmp(8, 1, palette=b'\x00\x00\x00\x00\xff\xff\xff\x00', data=b'\x02\x01\x00\x01'))


# --- PCX and DCX -------------------------------------------------------------
def pcx(side=SIDE):
    h = struct.pack('<BBBBHHHHHH', 10, 5, 1, 8, 0, 0, side - 1, side - 1, 300, 300)
    h += b'\x00' * 48 + b'\x00' + b'\x03' + struct.pack('<HH', side, 1)
    h = h.ljust(128, b'\x00')
    return h + b'\xff\x00' * 8


write('pcx_rle_huge_declared.pcx', pcx())
# Four pixels across, but 255 planes of 65529-byte lines for 9731 rows: the
# work is in the lines as stored, not in the picture's width.
h = struct.pack('<BBBBHHHHHH', 10, 5, 1, 8, 0, 0, 3, 9730, 300, 300)
h += b'\x00' * 48 + b'\x00' + b'\xff' + struct.pack('<HH', 65529, 1)
write('pcx_wide_planes_small_picture.pcx', h.ljust(128, b'\x00') + b'\xc4\xff' * 16)
page = pcx()
write('dcx_pcx_huge_declared.dcx', struct.pack('<III', 987654321, 12, 0) + page)


# --- TGA -------------------------------------------------------------------
write('tga_rle_huge_declared.tga',
      struct.pack('<BBBHHBHHHHBB', 0, 0, 10, 0, 0, 0, 0, 0, SIDE, SIDE, 24, 0x20) + b'\xff\x10\x20\x30' * 4)


# --- PNM -------------------------------------------------------------------
write('pnm_p6_huge_declared.ppm', b'P6\n%d %d\n255\n' % (SIDE, SIDE) + b'\x00' * 16)
write('pnm_p6_16bit_huge_declared.ppm', b'P6\n%d %d\n65535\n' % (SIDE, SIDE) + b'\x00' * 16)


# --- PSD -------------------------------------------------------------------
def psd(layers):
    head = b'8BPS' + be16(1) + b'\x00' * 6 + be16(3) + struct.pack('>II', SIDE, SIDE) + be16(8) + be16(3)
    records = b''
    channels = b''
    for _ in range(layers):
        records += struct.pack('>iiiiH', 0, 0, SIDE, SIDE, 3)
        for cid in (0, 1, 2):
            records += struct.pack('>hI', cid, 2)
        records += b'8BIMnorm' + bytes([255, 0, 0, 0])
        records += struct.pack('>I', 12) + struct.pack('>II', 0, 0) + b'\x00\x00\x00\x00'
        channels += b'\x00\x00' * 3
    info = be16(layers) + records + channels
    section = struct.pack('>I', len(info)) + info
    return (head + struct.pack('>I', 0) + struct.pack('>I', 0) + struct.pack('>I', len(section)) + section +
            be16(0) + b'\x00' * 8)


write('psd_layer_huge_declared.psd', psd(1))
write('psd_layers_huge_declared.psd', psd(18))


# --- DICOM, RLE coded --------------------------------------------------------
def element(group, elem, vr, value):
    if vr in (b'OB', b'OW', b'SQ', b'UN'):
        return struct.pack('<HH', group, elem) + vr + b'\x00\x00' + struct.pack('<I', len(value)) + value
    return struct.pack('<HH', group, elem) + vr + struct.pack('<H', len(value)) + value


def dicom_rle(rows, cols, samples, photometric):
    syntax = b'1.2.840.10008.1.2.5\x00'
    meta = element(2, 0x10, b'UI', syntax)
    meta = element(2, 0, b'UL', struct.pack('<I', len(meta))) + meta
    ds = element(0x28, 0x2, b'US', struct.pack('<H', samples))
    ds += element(0x28, 0x4, b'CS', photometric)
    if samples == 3:
        ds += element(0x28, 0x6, b'US', struct.pack('<H', 0))
    ds += element(0x28, 0x10, b'US', struct.pack('<H', rows)) + element(0x28, 0x11, b'US', struct.pack('<H', cols))
    ds += element(0x28, 0x100, b'US', struct.pack('<H', 8)) + element(0x28, 0x101, b'US', struct.pack('<H', 8))
    ds += element(0x28, 0x102, b'US', struct.pack('<H', 7)) + element(0x28, 0x103, b'US', struct.pack('<H', 0))
    header = struct.pack('<I', samples) + b''.join(struct.pack('<I', 64 + 2 * i) for i in range(samples))
    frame = header.ljust(64, b'\x00') + b'\x81\x00' * samples
    items = struct.pack('<HHI', 0xFFFE, 0xE000, 0) + struct.pack('<HHI', 0xFFFE, 0xE000, len(frame)) + frame
    pixel = struct.pack('<HH', 0x7FE0, 0x10) + b'OB\x00\x00' + struct.pack('<I', 0xFFFFFFFF) + items
    pixel += struct.pack('<HHI', 0xFFFE, 0xE0DD, 0)
    return b'\x00' * 128 + b'DICM' + meta + ds + pixel


write('dicom_rle_colour_huge_declared.dcm', dicom_rle(SIDE, SIDE, 3, b'RGB '))
write('dicom_rle_grey_huge_declared.dcm', dicom_rle(32767, 32767, 1, b'MONOCHROME2 '))


# --- JPEG 2000 codestream, one grey tile --------------------------------------
siz = struct.pack('>HIIIIIIIIH', 0, SIDE, SIDE, 0, 0, SIDE, SIDE, 0, 0, 1) + b'\x07\x01\x01'
cod = bytes([0, 0]) + be16(1) + bytes([0, 5, 4, 4, 0, 1])
qcd = bytes([0x40]) + bytes([0x40]) * 16
body = b'\x00' * 8
sot_len = 12 + 2 + len(body)
j2k = (b'\xff\x4f' + b'\xff\x51' + be16(2 + len(siz)) + siz + b'\xff\x52' + be16(2 + len(cod)) + cod +
       b'\xff\x5c' + be16(2 + len(qcd)) + qcd + b'\xff\x90' + be16(10) + struct.pack('>HIBB', 0, sot_len, 0, 1) +
       b'\xff\x93' + body + b'\xff\xd9')
write('jpeg2000_tile_huge_declared.j2k', j2k)
