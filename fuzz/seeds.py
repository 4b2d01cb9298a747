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

# tintbox: palette files (the fixtures of the tests, in every encoding), colour names,
# settings and a delete list; the same bytes go to every reader.
pal = 'tintbox/tests/fuzz/palette'
for f in sorted(os.listdir(os.path.join(ROOT, 'tintbox/tests/fixtures'))):
    with open(os.path.join(ROOT, 'tintbox/tests/fixtures', f), 'rb') as src:
        put(pal, 'fixture_' + f, src.read())
line = sj('FFFFFF;白,E0E0E0,808080,404040') + b'\r\n'
put(pal, 'default_line', line * 8)
put(pal, 'typed', sj('ＦＦ００００：赤、　12 34 56;名前 あり，abc;x,;,;') + b'\n' + b'1;2;3,,,,,,\n')
put(pal, 'long_line', b'F' * 300 + b';' + sj('名') * 100 + b'\n')
put(pal, 'names', sj(';色名=RRGGBB\r\nred=FF0000\r\n赤=FF0000\r\n赤色=FE0000\r\n白=FFFFFF'))
put(pal, 'select', sj('フォルダ\\パレット'))
put(pal, 'mypalette', b'FF0000,00FF00,0000FF,FFFF00,00FFFF,FF00FF,FFFFFF,000000,'
    b'123456,789ABC,DEF012,345678,9ABCDE,F01234,56789A,')
put(pal, 'mypalette_short', b'FF00')
put(pal, 'deletelist', sj('C:\\aviutl\\palette\\a.cpe\nC:\\aviutl\\palette\\古い\n\r\n'))
put(pal, 'reserved', b'com1')
put(pal, 'lead_at_end', b'abc\x81')

# anmshelf: catalogue lines, an exedit name list, .anm headers and the column setting.
par = 'anmshelf/tests/fuzz/parsers'
put(par, 'catalogue', sj('フェード\t\tメモ\thttp://example.com/\t0\t5\t9000\r\n'
                         '揺れ\t@まとめ\t\t\t1\t-3\t0\r\n') + b'\t\t\t\t\t\t\r\n' + b'x\ty\n')
put(par, 'catalogue_long', b'a' * 600 + b'\t\t\t\t1\t2\t3\n')
put(par, 'name_list', b'\x03' + sj('ぼかし\0縁取り\0揺れ@まとめ\x01効果\0フェード\0\0'))
put(par, 'name_list_open', b'\x01' + sj('a\0b\0c'))
put(par, 'anm_header', sj('@揺れ\r\n--track0:振幅,0,100,10\r\n--track1:速さ,0,10,1,0.01\r\n'
                          '--check0:縦,1\r\n--color:0xffffff\r\n--dialog:色/col,local col=0xff0000;'
                          '距離,local d=10;\r\n--file:\r\n--param:a=1\r\n'))
put(par, 'anm_multi', sj('@一\r\n--track0:a,0,1,0\r\n@二\r\n--track0:b,0,2,1\r\n--dialog:x,local x=1;\r\n'))
put(par, 'columns', b'3,1,2,0,4,5,6,7')
put(par, 'columns_bad', b'1,1,2,3,4,5,6,7')

# anchorfix: a stored block (mode byte, 288-byte records) and filter data of a type.
def path_record(words, relative):
    return struct.pack('<6I', *words) + relative.ljust(264, b'\0')[:264]


anc = 'anchorfix/tests/fuzz/paths'
put(anc, 'block', b'\x01' + path_record((1, 2, 3, 0, 0, 0), sj('..\\素材\\a.mp4'))
    + path_record((4, 5, 6, 1, 7, 8), b'.\\b.wav'))
put(anc, 'block_program', b'\x00' + path_record((0, 0, 0, 0, 0, 0), b'x' * 264))
put(anc, 'block_short', b'\x01' + b'\0' * 100)
put(anc, 'video', b'\x00' + struct.pack('<I', 0) + sj('C:\\素材\\動画.mp4').ljust(400, b'\0'))
put(anc, 'audio', b'\x02' + struct.pack('<I', 0) + b'D:\\a.wav'.ljust(300, b'\0'))
put(anc, 'image', b'\x01' + b'\0' * 4 + b'E:\\p.png\0' + b'\0' * 300)
put(anc, 'script', b'\x07' + b'\0' * 264 + b'file="C:\\\\a\\\\b.png",x=1\0' + b'\0' * 40)
put(anc, 'script_long', b'\x08' + b'\0' * 264 + b'a=' + b'9' * 300 + b',file="C:\\\\x.png"\0')
put(par, 'sort', b''.join(b'%02d*' % i for i in reversed(range(62))))
put(par, 'sort_short', b''.join(b'%02d*' % i for i in range(40)))
put(par, 'catalogue_64k', b'n' * 70000 + b'\t@f\tm\tu\t0\t1\t2\r\nnext\t\t\t\t\t\t\r\n')

# Raw-audio cache: 12 bytes of the media file, channels, rate, samples, the reader's answers.
def media(head, channels, rate, samples, answers, raw=False):
    fmt = struct.pack('<iii', channels, rate, samples)
    if raw:
        fmt = fmt[:-1] + bytes([fmt[-1] | 0x80])
    return head.ljust(12, b'\0')[:12] + fmt + b''.join(struct.pack('<i', a) for a in answers)


aud = 'hubcore/tests/fuzz/audio'
put(aud, 'wave', b'RIFF\x24\x10\0\0WAVEfmt ')
put(aud, 'mp4', media(b'\0\0\0\x20ftypisom', 2, 47, 100, [47, 47, 6]))
put(aud, 'short_reads', media(b'OggS', 1, 9, 40, [9, 0, 3, 0, 0]))
put(aud, 'failed_read', media(b'\x1aE\xdf\xa3', 2, 9, 40, [9, -1]))
put(aud, 'too_many', media(b'ID3\x03', 2, 9, 40, [10]))
put(aud, 'no_audio', media(b'RIFF\0\0\0\0AVI ', 0, 48000, 1000, []))
put(aud, 'huge', media(b'fLaC', 65535, 8191, 0x7FFFFFFF, [1], raw=True))
put(aud, 'limit', media(b'fLaC', 1, 0x7FFFFFFF, 0x7FFFFFED, [], raw=True))
