#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small, realistic inputs of each reader.
Run again after changing it; the files are checked in beside their targets."""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def put(folder, name, data):
    path = os.path.join(ROOT, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def sj(text):
    return text.encode('cp932')


# Project block of the hub: name, NUL, flag, 32-bit size, data.
def record(name, data, flag=1):
    return name + b'\0' + bytes([flag]) + struct.pack('<i', len(data)) + data


reg = 'hubcore/tests/fuzz/registry'
put(reg, 'empty', b'\0')
put(reg, 'one', b'\0' + record(b'anchorfix', b'\x01\x00\x00\x00'))
put(reg, 'three', b'\0' + record(sj('色パレット'), bytes(range(40))) + record(b'tool', b'')
    + record(b'anmshelf', b'abc\0def'))
put(reg, 'dead', b'\0' + record(b'old', b'xyz', 0) + record(b'old', b'new'))
put(reg, 'same_name', b'\0' + record(b'a', b'1') + record(b'a', b'22') + record(b'b', b'3'))
put(reg, 'truncated', b'\0' + record(b'a', b'12345')[:-2])
put(reg, 'negative', b'\0' + b'a\0\x01' + struct.pack('<i', -1) + b'zz')
put(reg, 'no_nul', b'\0' + b'abcdef')
put(reg, 'fail_3', b'\x82' + record(b'a', b'1') + record(b'b', b'2'))
put(reg, 'fail_6', b'\x85' + record(b'a', b'1') + record(b'b', b'2') + record(b'c', b'3'))


# Companion backup file: name, NUL, 32-bit size, data.
def companion(name, data):
    return name + b'\0' + struct.pack('<i', len(data)) + data


bak = 'hubcore/tests/fuzz/backup'
put(bak, 'empty', b'')
put(bak, 'three', companion(sj('pelkoメモリ管理プラグイン'), record(b'x', b'1'))
    + companion(sj('相対パス'), b'\x01' * 30) + companion(b'Z', b''))
put(bak, 'long_name', companion(b'n' * 255, b'ok') + companion(b'n' * 256, b'no'))
put(bak, 'oversized', b'a\0' + struct.pack('<i', 1000) + b'short')
put(bak, 'path', b'C:\\aviutl\\exedit.auf')
put(bak, 'path_sjis', sj('C:\\表示\\exedit.auf'))

ver = 'hubcore/tests/fuzz/version'
sig = sj('拡張編集 version ')
put(ver, 'host', b'\0' + b'MZ\x90\0' * 8 + b'1.0\0' + b'xx' * 5 + b'1.10\0rest')
put(ver, 'host_cut', b'\x17' + b'0.99\0' + b'1' * 3 + b'.' + b'0.99i6\0')
put(ver, 'host_long', b'\x05' + b'1.10xxxxxxxxxxxxxxxxxxx\0' + b'0.96g\0')
put(ver, 'exedit', b'\0' + b'\0' * 30 + sig + b'0.92\0' + sig + b'0.91\0')
put(ver, 'exedit_cut', b'\x2b' + sig[:5] + sig + b'0.90c2\0')
put(ver, 'exedit_long', b'\x09' + sig + b'0.90c22\0')
put(ver, 'exedit_end', b'\x01' + sig + b'0.89j')
put(ver, 'both', b'\x33' + b'1.00\0' + sig + b'0.87g\0' + b'0.97a\0')


# FileArea: width, height, x, y, kind, threshold, options, failure, then pixel bytes.
def area(w, h, x, y, kind, t, options=3, fail=0, pixels=b''):
    return bytes([w, h, x & 0xFF, y & 0xFF, kind]) + struct.pack('<i', t) + bytes([options, fail]) + pixels


reg_ = 'hubcore/tests/fuzz/region'
grey = bytes([0x80, 0x80, 0x80, 0xFF])
put(reg_, 'all_pass', area(5, 3, 2, 1, 0, 0, pixels=grey))
put(reg_, 'alpha', area(7, 7, 3, 3, 4, 20, pixels=bytes([10, 20, 30, 40, 50, 60, 70, 200])))
put(reg_, 'hue', area(9, 9, 4, 4, 9, 30, pixels=bytes([0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255])))
put(reg_, 'hue_big', area(0x60 + 5, 0x60 + 1, 1, 1, 9, 40,
                          pixels=bytes([0, 40, 255, 255, 30, 60, 250, 255, 200, 0, 10, 255])))
put(reg_, 'sat', area(8, 4, 0, 0, 14, 10, pixels=bytes([1, 2, 250, 255, 100, 100, 100, 0])))
put(reg_, 'value', area(6, 6, 5, 5, 19, 15, pixels=bytes(range(0, 256, 7))))
put(reg_, 'luma', area(6, 2, 0, 1, 24, 30, pixels=bytes([10, 10, 10, 255, 11, 10, 10, 255])))
put(reg_, 'start_fails', area(4, 4, 1, 1, 0, 300, pixels=grey))
put(reg_, 'outside', area(4, 4, -1, 2, 2, 0, pixels=grey))
put(reg_, 'bad_size', area(0xFF, 4, 0, 0, 2, 0, pixels=grey))
put(reg_, 'other_kind', area(4, 4, 1, 1, 30, 0, pixels=grey))
put(reg_, 'fail_2', area(10, 10, 3, 3, 2, 0, fail=0xC1, pixels=grey))
put(reg_, 'fail_4', area(30, 30, 3, 3, 3, 0, fail=0xC3, pixels=grey))
