#!/usr/bin/env python3
# Writes the Direct3D 9 back end's texture-stage program tables (VqD3D9StageProgramTable.cpp) from the
# rules of the fixed-function path: what each colour-operation code does with the main texture T,
# the blend texture B and the vertex colour D for each blend-graph kind, vertex-colour use and
# alpha mode. The output is committed; run again after changing the rules:
#   python3 tools/d3d9stageprograms/d3d9_stage_programs.py src/library/graphics/d3d9/VqD3D9StageProgramTable.cpp
import sys

DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR = 0, 1, 2, 3, 4
COMP, AREP = 0x10, 0x20
DISABLE, SEL1, SEL2, MOD, MOD2X, MOD4X, ADD, SUB = 1, 2, 3, 4, 5, 6, 7, 10
BLENDDIFFUSEALPHA, BLENDFACTORALPHA, BLENDCURRENTALPHA = 12, 14, 16
X = -1  # left as is

ARG_NAMES = {DIFFUSE: 'D3DTA_DIFFUSE', CURRENT: 'D3DTA_CURRENT', TEXTURE: 'D3DTA_TEXTURE', TFACTOR: 'D3DTA_TFACTOR',
             SPECULAR: 'D3DTA_SPECULAR'}
OP_NAMES = {DISABLE: 'D3DTOP_DISABLE', SEL1: 'D3DTOP_SELECTARG1', SEL2: 'D3DTOP_SELECTARG2', MOD: 'D3DTOP_MODULATE',
            MOD2X: 'D3DTOP_MODULATE2X', MOD4X: 'D3DTOP_MODULATE4X', ADD: 'D3DTOP_ADD', SUB: 'D3DTOP_SUBTRACT',
            BLENDDIFFUSEALPHA: 'D3DTOP_BLENDDIFFUSEALPHA', BLENDFACTORALPHA: 'D3DTOP_BLENDFACTORALPHA',
            BLENDCURRENTALPHA: 'D3DTOP_BLENDCURRENTALPHA'}


def stage(tc, cop, c1, c2, aop, a1, a2):
    return dict(tc=tc, res=0, a1=a1, a2=a2, aop=aop, c1=c1, c2=c2, cop=cop)


def colour_op(code, vc, arg):
    """The code's colour operation on `arg` (TEXTURE or CURRENT) with D when vc: (op, arg1, arg2)."""
    base = code % 4 if code < 4 else {4: 0, 5: 2, 6: 3}[code]
    if base in (0, 1):
        return (MOD, arg, DIFFUSE) if vc else (SEL1, arg, X)
    if base == 2:
        return (MOD, arg | COMP, DIFFUSE) if vc else (SEL1, arg | COMP, X)
    return (MOD4X, arg, DIFFUSE if vc else TFACTOR)


def vertex_alpha_colour(code, va):
    return code >= 4 and va


def with_vertex_alpha(cop, c1, c2):
    """The colour operation times Da where D itself does not take part (one stage instead of two)."""
    return (MOD, c1, DIFFUSE | AREP) if cop == SEL1 else (cop, c1, DIFFUSE | AREP)


def single(code, vc, va, a):
    cop, c1, c2 = colour_op(code, vc, TEXTURE)
    if a == 0:
        aop, a1, a2 = SEL2, X, DIFFUSE
    else:
        aop, a1, a2 = (MOD, TEXTURE, DIFFUSE) if va else (SEL1, TEXTURE, X)
    stages = []
    if vertex_alpha_colour(code, va) and not vc:
        cop, c1, c2 = with_vertex_alpha(cop, c1, c2)
        return [stage(0, cop, c1, c2, aop, a1, a2)]
    stages.append(stage(0, cop, c1, c2, aop, a1, a2))
    if code == 1:
        stages.append(stage(1, BLENDCURRENTALPHA, CURRENT, TFACTOR, SEL1, CURRENT, X))
    if vertex_alpha_colour(code, va):
        stages.append(stage(0, MOD, CURRENT, DIFFUSE | AREP, SEL1, CURRENT, X))
    return stages


def finish(code, vc, va, a, stages):
    """D, Da and the code's operation on the blended CURRENT (cross-fade and mask)."""
    base_needed = not (code in (0, 4) and not vc)
    cop, c1, c2 = colour_op(code, vc, CURRENT) if base_needed else (SEL1, CURRENT, X)
    if a == 0:
        aop, a1, a2 = SEL2, X, DIFFUSE
    else:
        aop, a1, a2 = (MOD, CURRENT, DIFFUSE) if va else (SEL1, CURRENT, X)
    var = vertex_alpha_colour(code, va)
    if var and not vc:
        cop, c1, c2 = with_vertex_alpha(cop, c1, c2)
        var = False
    if base_needed or aop != SEL1 or cop != SEL1:
        stages.append(stage(0, cop, c1, c2, aop, a1, a2))
    if var:
        stages.append(stage(0, MOD, CURRENT, DIFFUSE | AREP, SEL1, CURRENT, X))
    return stages


def cross_fade(code, vc, va, a):
    stages = [stage(0, SEL1, TEXTURE, X, SEL1, TEXTURE, X),
              stage(1, BLENDFACTORALPHA, CURRENT, TEXTURE, BLENDFACTORALPHA, CURRENT, TEXTURE)]
    return finish(code, vc, va, a, stages)


def mask(code, vc, va, a):
    stages = [stage(1, SEL1, TEXTURE, X, SEL1, TEXTURE, X), stage(0, SEL1, CURRENT, X, MOD, CURRENT, TEXTURE)]
    return finish(code, vc, va, a, stages)


def threshold(code, vc, va, a):
    # Stage 0 adds (or subtracts) the factor alpha to B's alpha; the stage after it scales the sum
    # (MODULATE, 2X or 4X set per draw) and, where the main texture is sampled, multiplies by T's alpha.
    stages = [stage(0, SEL2, X, DIFFUSE, ADD, TEXTURE, TFACTOR)]
    cop, c1, c2 = colour_op(code, vc, TEXTURE)
    if a == 1:
        stages.append(stage(1, SEL1, CURRENT, X, MOD, SPECULAR, CURRENT))
        stages.append(stage(1, cop, c1, c2, MOD, TEXTURE, CURRENT))
    elif a == 2:
        stages.append(stage(1, cop, c1, c2, MOD, TEXTURE, CURRENT))
    else:
        stages.append(stage(1, cop, c1, c2, MOD, SPECULAR, CURRENT))
    var = vertex_alpha_colour(code, va)
    if va or var:
        stages.append(stage(0, MOD if var else SEL1, CURRENT, DIFFUSE | AREP if var else X,
                            MOD if va else SEL1, DIFFUSE if va else CURRENT, CURRENT if va else X))
    return stages


def program(code, level, vc, va, a):
    if level == 0:
        return single(code, vc, va, a)
    if code == 1:
        return []
    return [cross_fade, threshold, mask][level - 1](code, vc, va, a)


def untextured():
    white = []
    progs = []
    for code in range(7):
        if code == 0:
            s = [stage(0, SEL2, DIFFUSE, DIFFUSE, SEL2, X, DIFFUSE)]
        elif code == 1:
            s = [stage(0, BLENDDIFFUSEALPHA, DIFFUSE, TFACTOR, SEL2, X, DIFFUSE)]
        elif code == 2:
            s = [stage(0, SEL1, DIFFUSE | COMP, X, SEL2, X, DIFFUSE)]
        elif code == 3:
            s = [stage(0, MOD4X, DIFFUSE, TEXTURE, SEL2, X, DIFFUSE)]
        elif code == 4:
            s = [stage(0, MOD, DIFFUSE, DIFFUSE | AREP, SEL2, X, DIFFUSE)]
        elif code == 5:
            s = [stage(0, MOD, DIFFUSE | COMP, DIFFUSE | AREP, SEL2, X, DIFFUSE)]
        else:
            s = [stage(0, MOD4X, DIFFUSE, TEXTURE, SEL2, X, DIFFUSE),
                 stage(0, MOD, CURRENT, DIFFUSE | AREP, SEL1, CURRENT, X)]
        progs.append(s)
    progs.append([stage(0, SEL1, DIFFUSE, X, SEL2, X, DIFFUSE)])  # effective mode 3
    return progs


def arg_text(v):
    if v == X:
        return '-1'
    parts = [ARG_NAMES[v & 0xF]]
    if v & COMP:
        parts.append('D3DTA_COMPLEMENT')
    if v & AREP:
        parts.append('D3DTA_ALPHAREPLICATE')
    return ' | '.join(parts)


def stage_text(s):
    return '{%d, %d, %s, %s, %s, %s, %s, %s}' % (s['tc'], s['res'], arg_text(s['a1']), arg_text(s['a2']),
                                                 OP_NAMES[s['aop']], arg_text(s['c1']), arg_text(s['c2']),
                                                 OP_NAMES[s['cop']])


END = '{-1, -1, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE}'


def record_text(stages, comment):
    assert len(stages) < 16
    body = ', '.join([stage_text(s) for s in stages] + [END])
    return '    // %s\n    {%d, {%s}},' % (comment, len(stages), body)


def main(path):
    out = ['// Generated by tools/d3d9stageprograms/d3d9_stage_programs.py: the texture-stage programs of the',
           '// fixed-function path (see VqD3D9DrawState.h for the index). Do not edit; run the generator.',
           '// clang-format off',
           '#include "graphics/d3d9/VqD3D9DrawState.h"', '', 'namespace ViRez {', '',
           'const D3D9_STAGE_PROGRAM g_D3D9StagePrograms[D3D9_STAGE_PROGRAMS] = {']
    n = 0
    for code in range(7):
        for level in range(4):
            for vc in range(2):
                for va in range(2):
                    for a in range(3):
                        out.append(record_text(program(code, level, vc, va, a),
                                               'code %d, level %d, vertex colour %d, vertex alpha %d, alpha mode %d'
                                               % (code, level, vc, va, a)))
                        n += 1
    assert n == 336
    out.append('};')
    out.append('')
    out.append('const D3D9_STAGE_PROGRAM g_D3D9UntexturedStagePrograms[D3D9_UNTEXTURED_STAGE_PROGRAMS] = {')
    for i, s in enumerate(untextured()):
        out.append(record_text(s, 'code %d' % i if i < 7 else 'effective mode 3'))
    out.append('};')
    out.append('')
    out.append('}  // namespace ViRez')
    out.append('// clang-format on')
    open(path, 'w').write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main(sys.argv[1])
