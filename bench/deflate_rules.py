#!/usr/bin/env python3
"""Deflate streams that libdeflate decodes and zlib refuses.

The library decodes with libdeflate first and keeps its result only when
the CRC-32 and length stored with the data match it; otherwise zlib
decides. The streams below that libdeflate accepts are the ones where the
two can still differ, and then the library returns libdeflate's (checked)
data. Run: python3 bench/deflate_rules.py
"""
import ctypes
import zlib

ld = ctypes.CDLL('libdeflate.so.0')
ld.libdeflate_alloc_decompressor.restype = ctypes.c_void_p
ld.libdeflate_deflate_decompress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]
dec = ld.libdeflate_alloc_decompressor()

class Bits:
    def __init__(s): s.acc=0; s.n=0; s.out=bytearray()
    def put(s, value, count):  # LSB first
        s.acc |= value << s.n; s.n += count
        while s.n >= 8: s.out.append(s.acc & 255); s.acc >>= 8; s.n -= 8
    def huff(s, code, length):  # Huffman codes go MSB first
        rev = int(format(code, '0%db' % length)[::-1], 2); s.put(rev, length)
    def done(s):
        if s.n: s.out.append(s.acc & 255)
        return bytes(s.out)

def canonical(lengths):
    maxlen = max(lengths); count=[0]*(maxlen+1)
    for l in lengths:
        if l: count[l]+=1
    code=0; nxt=[0]*(maxlen+2)
    for b in range(1,maxlen+1):
        code=(code+count[b-1])<<1 if b>1 else 0
        nxt[b]=code
    codes={}
    for sym,l in enumerate(lengths):
        if l: codes[sym]=(nxt[l],l); nxt[l]+=1
    return codes

def dynamic_block(nlit, litlens, distlens, clens, payload):
    b=Bits(); b.put(1,1); b.put(2,2)
    b.put(nlit-257,5); b.put(len(distlens)-1,5)
    order=[16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1,15]
    ncl=max(i for i,s in enumerate(order) if clens[s])+1
    ncl=max(ncl,4); b.put(ncl-4,4)
    for i in range(ncl): b.put(clens[order[i]],3)
    cc=canonical(clens)
    for l in litlens+distlens: b.huff(*cc[l])
    lc=canonical(litlens)
    for sym in payload: b.huff(*lc[sym])
    b.huff(*lc[256])
    return b.done()

def both(name, raw):
    out=ctypes.create_string_buffer(1000); got=ctypes.c_size_t(0)
    r=ld.libdeflate_deflate_decompress(dec, raw, len(raw), out, 1000, ctypes.byref(got))
    try: z=zlib.decompressobj(-15).decompress(raw); zr='ok %r'%z
    except zlib.error as e: zr='error: %s'%e
    print('%-40s libdeflate: %s %r | zlib: %s'%(name, 'ok' if r==0 else 'result %d'%r, out.raw[:got.value] if r==0 else b'', zr))

clens=[0]*19
for s in (0,1,8,9): clens[s]=2
# 288 literal/length codes (HLIT = 31): 224 of length 8 and 64 of length 9 make a complete code.
lit288=[8]*224+[9]*64
both('288 litlen codes declared', dynamic_block(288, lit288, [1], clens, b'hi'))
# Control: the same idea with 286 codes, complete: 2k+286-k=512 -> k=226.
lit286=[8]*226+[9]*60
both('286 litlen codes (control)', dynamic_block(286, lit286, [1], clens, b'hi'))
# 32 distance codes declared (HDIST = 31), unused.
both('32 distance codes declared', dynamic_block(286, lit286, [1]+[0]*31, clens, b'hi'))
# Incomplete code-length code: only three symbols of length 2.
cl3=[0]*19
for s in (1,8,9): cl3[s]=2
both('incomplete code-length code', dynamic_block(286, lit286, [1], cl3, b'hi'))
