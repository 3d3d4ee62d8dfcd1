#!/usr/bin/env python3
"""Fails naming every case of a test program that no CTest test of this build runs.

   check-every-case.py CTEST BUILD_DIR PROGRAMS_FILE [LABEL]

PROGRAMS_FILE (written by tests/CMakeLists.txt) has one line per test program: its name, its
path and the gtest filters of the cases that no CTest test of this build has to run (the cases
that run only as a child of another case or script, and in a ThreadSanitizer build the cases left
to the other builds), separated by tabs. The CTest tests are read from CTest itself (with LABEL,
only the tests that carry it): each test whose command runs a program (directly or under
xvfb-run) runs the cases its gtest filter (--gtest_filter or GTEST_FILTER) selects from the
program's list (--gtest_list_tests, in gtest's order); of a test split into shards
(GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) only the cases of the shards that some test runs count.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys


def list_cases(path):
    """The program's cases, in gtest's order."""
    env = {k: v for k, v in os.environ.items() if not k.startswith('GTEST_')}
    result = subprocess.run([path, '--gtest_list_tests'], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors='replace', timeout=300)
    if result.returncode != 0:
        raise RuntimeError('%s --gtest_list_tests ended with status %d:\n%s' % (path, result.returncode, result.stdout))
    cases, suite = [], None
    for line in result.stdout.splitlines():
        text = line.split('  #', 1)[0].rstrip()
        if not text.strip():
            continue
        if not line.startswith(' '):
            suite = text  # "Suite." or "Instance/Suite."
        elif suite is not None:
            cases.append(suite + text.strip())
    return cases


def pattern_matches(patterns, name):
    """gtest's match of one side of a filter: patterns separated by ':', with * and ?."""
    for pattern in patterns.split(':'):
        expression = ''.join('.*' if c == '*' else '.' if c == '?' else re.escape(c) for c in pattern)
        if re.fullmatch(expression, name, re.S):
            return True
    return False


def selected(gtest_filter, cases):
    """The cases a gtest filter ("positive-negative") selects, in their order."""
    positive, _, negative = gtest_filter.partition('-')
    return [c for c in cases if pattern_matches(positive or '*', c) and not (negative and pattern_matches(negative, c))]


def switched_off(case):
    """A DISABLED_ case: gtest leaves it out of every filter and shard, so no test runs it."""
    return any(part.startswith('DISABLED_') for part in case.replace('.', '/').split('/'))


def main():
    ctest, build, programs_file = sys.argv[1:4]
    label = sys.argv[4] if len(sys.argv) > 4 else None
    programs = {}  # real path -> (name, filters of the cases not run here by themselves)
    for line in open(programs_file, encoding='utf-8'):
        fields = line.rstrip('\n').split('\t')
        if len(fields) >= 2:
            programs[os.path.realpath(fields[1])] = (fields[0], [f for f in fields[2:] if f])
    listing = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1'], stdout=subprocess.PIPE, check=True)
    tests = json.loads(listing.stdout)['tests']

    # (program, arguments, environment) -> {shard total: set of shard indexes run}
    runs = {}
    for test in tests:
        properties = {p['name']: p['value'] for p in test.get('properties', [])}
        if properties.get('DISABLED') or (label and label not in properties.get('LABELS', [])):
            continue
        command = test.get('command') or []
        for index, word in enumerate(command):
            path = os.path.realpath(word)
            if path in programs and (index == 0 or os.path.basename(command[0]) == 'xvfb-run'):
                environment = dict(e.split('=', 1) for e in properties.get('ENVIRONMENT', []) if '=' in e)
                total = int(environment.pop('GTEST_TOTAL_SHARDS', '1'))
                shard = int(environment.pop('GTEST_SHARD_INDEX', '0'))
                key = (path, tuple(command[index + 1:]), tuple(sorted(environment.items())))
                runs.setdefault(key, {}).setdefault(total, set()).add(shard)
                break

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        listed = dict(zip(programs, pool.map(list_cases, programs)))
    missing, counts = [], {'run': 0, 'child': 0, 'all': 0}
    for path, (name, not_here) in sorted(programs.items(), key=lambda p: p[1][0]):
        everything = [c for c in listed[path] if not switched_off(c)]
        run = set()
        for (program, args, environment), shards in runs.items():
            if program != path:
                continue
            filters = [a.split('=', 1)[1] for a in args if a.startswith('--gtest_filter=')]
            chosen = selected(filters[-1] if filters else dict(environment).get('GTEST_FILTER', '*'), everything)
            for total, indexes in shards.items():
                run.update(c for k, c in enumerate(chosen) if k % total in indexes)
        left = set()
        for selection in not_here:
            left.update(selected(selection, everything))
        # A case no test runs fails the check, a DISABLED_ one too.
        for case in listed[path]:
            if switched_off(case):
                missing.append('%s: %s (DISABLED_: never runs)' % (name, case))
                continue
            counts['all'] += 1
            if case in run:
                counts['run'] += 1
            elif case in left:
                counts['child'] += 1
            else:
                missing.append('%s: %s' % (name, case))

    scope = ' labelled "%s"' % label if label else ''
    if missing:
        print('%d case(s) that no CTest test%s of this build runs:' % (len(missing), scope))
        for line in missing:
            print('  not run: ' + line)
        return 1
    print('Every case runs: %d cases of %d test programs, %d in CTest tests%s, %d only inside another '
          'case or script or left to the other builds' % (counts['all'], len(programs), counts['run'], scope,
                                                          counts['child']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
