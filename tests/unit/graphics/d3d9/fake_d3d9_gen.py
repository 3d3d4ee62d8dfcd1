# Writes FakeD3D9Generated.h: a recording override of every method of the faked Direct3D 9
# interfaces, read from the platform's declarations. Run again when PlatformD3D9.h changes:
#   python3 fake_d3d9_gen.py FakeD3D9Generated.h ../../../../src/platform/include
import re, sys
hdr = open(sys.argv[2] + '/PlatformD3D9.h').read() + open(sys.argv[2] + '/PlatformOle32.h').read()
def methods(iface):
    m = re.search(r'struct %s : (\w+) \{(.*?)\n\};' % iface, hdr, re.S)
    assert m, iface
    base, body = m.group(1), m.group(2)
    out = []
    for line in re.finditer(r'virtual (.+?) STDMETHODCALLTYPE (\w+)\((.*?)\) = 0;', body, re.S):
        ret, name, params = line.group(1).strip(), line.group(2), ' '.join(line.group(3).split())
        out.append((ret, name, params))
    return base, out
def chain(iface):
    res = []
    while iface != 'IUnknown':
        base, ms = methods(iface)
        res = ms + res
        iface = base
    return res
def argnames(params):
    if params.strip() in ('', 'void'): return []
    names = []
    for p in params.split(','):
        p = p.strip()
        names.append(re.findall(r'(\w+)\s*$', p)[0])
    return names
targets = [('IDirect3D9Ex', 'FakeDirect3D9Base'), ('IDirect3DDevice9Ex', 'FakeDevice9Base'),
           ('IDirect3DSurface9', 'FakeSurface9Base'), ('IDirect3DSwapChain9', 'FakeSwapChain9Base'),
           ('IDirect3DVertexDeclaration9', 'FakeDeclaration9Base'),
           ('IDirect3DVertexBuffer9', 'FakeVertexBuffer9Base'), ('IDirect3DIndexBuffer9', 'FakeIndexBuffer9Base'),
           ('IDirect3DTexture9', 'FakeTexture9Base')]
o = []
o.append('// Generated from PlatformD3D9.h by fake_d3d9_gen.py: every method of the faked interfaces,')
o.append('// each recording its call and answering the scripted default (see FakeD3D9.h). Do not edit.')
o.append('#pragma once\n')
o.append('#include "FakeD3D9Record.h"\n')
o.append('namespace FakeD3D9 {\n')
for iface, cls in targets:
    o.append('class %s : public %s, public Counted {' % (cls, iface))
    o.append('public:')
    o.append('    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }')
    o.append('    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }')
    o.append('    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }')
    for ret, name, params in chain(iface):
        args = argnames(params)
        call = 'Default<%s>("%s"%s)' % (ret, name, ''.join(', ' + a for a in args))
        if ret == 'void':
            body = '{ %s; }' % call.replace('Default<void>', 'Default<int>')
        else:
            body = '{ return %s; }' % call
        o.append('    %s STDMETHODCALLTYPE %s(%s) override %s' % (ret, name, params, body))
    o.append('};\n')
o.append('}  // namespace FakeD3D9')
open(sys.argv[1], 'w').write('\n'.join(o) + '\n')
