#!/usr/bin/env python3
"""Names each test that has a sanitizer's report among the report files of a build.

   find-sanitizer-reports.py FOLDER

FOLDER is a sanitizer build's sanitizer-reports/, where every process a test starts writes its
reports (tests/CMakeLists.txt, vq_check_folder_tests): the file <test>.<process>, with "-" for
each "/" of the test's name. Prints one line per report file that holds a report, the test's
name and the file separated by a tab, and the report itself after it, each line indented by
four spaces; exits with 1 when there is any.
"""
import glob
import os
import re
import sys

# What starts a report of AddressSanitizer, LeakSanitizer, ThreadSanitizer or UBSan.
REPORT = re.compile(r'ERROR: AddressSanitizer|ERROR: LeakSanitizer|WARNING: ThreadSanitizer|'
                    r'ThreadSanitizer: reported|: runtime error: ')


def reports(folder):
    """(test, file, text) for each report file in the folder that holds a report."""
    found = []
    for path in sorted(glob.glob(os.path.join(folder, '*'))):
        if not os.path.isfile(path):
            continue
        with open(path, errors='replace') as f:
            text = f.read()
        if REPORT.search(text):
            found.append((os.path.basename(path).rsplit('.', 1)[0], path, text))
    return found


def main():
    found = reports(sys.argv[1])
    for test, path, text in found:
        print('%s\t%s' % (test, path))
        print(''.join('    ' + line + '\n' for line in text.splitlines()[:200]), end='')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
