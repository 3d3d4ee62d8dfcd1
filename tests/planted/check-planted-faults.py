#!/usr/bin/env python3
"""Runs each fault planted in planted_faults and fails unless the test command catches it.

   check-planted-faults.py PROGRAM asan|tsan

Each case of the table runs with the sanitizer settings its build's tests get (this process's
environment: the ThreadSanitizer suppressions of tests/tsan.supp, and the platform's own, which
the program links), its reports sent to a scratch folder the way tests/CMakeLists.txt sends a
test's (log_path). The case must end with the status given and find-sanitizer-reports.py must
name it, with the text given in its report: a race of the program's own threads is reported
under the project's suppressions, and a child whose parent expects it to fail still has its
report fail the test.
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('finder', os.path.join(HERE, '..', 'find-sanitizer-reports.py'))
finder = importlib.util.module_from_spec(spec)
spec.loader.exec_module(finder)

# (build, case, its exit status, what its report holds)
CASES = [
    ('tsan', 'PlantedFault.ALockIsDestroyedRightAfterAnotherThreadReleasedIt', 66, 'pthread_mutex_destroy'),
    ('tsan', 'PlantedFault.AConditionVariableIsDestroyedRightAfterAnotherThreadSignalledIt', 66,
     'pthread_cond_destroy'),
    ('tsan', 'PlantedFault.TwoThreadsWriteOneVariable', 66, 'WriteShared'),
    # The cases pass: only the report shows the child's fault.
    ('asan', 'PlantedFault.AStartedChildReadsPastABlock', 0, 'heap-buffer-overflow'),
    ('asan', 'PlantedFault.ADeathTestsChildReadsPastABlock', 0, 'heap-buffer-overflow'),
    ('asan', 'PlantedFault.AProgramAScriptStartsShiftsTooFar', 0, 'shift exponent 40'),
]


def main():
    program, build = sys.argv[1:3]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for kind, case, status, text in CASES:
            if kind != build:
                continue
            folder = os.path.join(scratch, case)
            os.mkdir(folder)
            env = {k: v for k, v in os.environ.items() if not k.startswith('GTEST_')}
            for variable in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS'):
                env[variable] = ':'.join(filter(None, [env.get(variable), 'log_path=' + os.path.join(folder, case)]))
            run = subprocess.run([program, '--gtest_filter=' + case], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, errors='replace', timeout=240)
            found = [(test, report) for test, _, report in finder.reports(folder) if test == case]
            if run.returncode != status:
                failures.append('%s: status %d, not %d\n%s' % (case, run.returncode, status, run.stdout))
            if not any(text in report for _, report in found):
                failures.append('%s: no report with "%s" named it; reports: %s' % (case, text, found))
            else:
                print('caught: %s (status %d, "%s" in its report)' % (case, run.returncode, text))
    for failure in failures:
        print('NOT CAUGHT: ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
