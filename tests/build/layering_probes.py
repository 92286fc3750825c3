#!/usr/bin/env python3
"""The layering check must fail on an include in each forbidden direction.

Each probe copies the tree's sources into a scratch folder, adds one file that
includes across a forbidden boundary and runs scripts/check_layering.py on the
copy: it must exit 1 and name the probe. The untouched copy must pass, so a
probe that fails for another reason is caught.

Usage: layering_probes.py SOURCE_TREE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TREE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
CHECK = os.path.join(TREE, 'scripts', 'check_layering.py')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp')

# (probe file, what it includes, what the report must say)
PROBES = [
    ('platform/base/probe.h', 'controls/toolbar/tbitem.h', 'platform/ may not include controls/'),
    ('platform/ui/probe.cpp', 'imaging/core/bitmap/iebitmap.h', 'platform/ may not include imaging/'),
    ('platform/shell/probe.cpp', 'browse/shell/probe.h', 'platform/ may not include browse/'),
    ('controls/toolbar/probe.cpp', 'imaging/core/bitmap/iebitmap.h', 'controls/ may not include imaging/'),
    ('imaging/core/base/probe.cpp', 'controls/toolbar/tbitem.h', 'imaging/ may not include controls/'),
    ('imaging/view/probe.cpp', 'browse/ziduzuvmview.h', 'imaging/ may not include browse/'),
    ('controls/common/probe.cpp', 'browse/ieopensavedlg.h', 'controls/ may not include browse/'),
    ('imaging/io/probe3.cpp', 'browse/iopreviews.h', 'imaging/ may not include browse/'),
    ('browse/probe.cpp', 'app/main/frmmain.h', 'browse/ may not include app/'),
    ('controls/frames/probe.cpp', 'app/main/frmmain.h', 'controls/ may not include app/'),
    ('plugins/raw/probe.cpp', 'app/main/frmmain.h', 'plugins/ may not include app/'),
    ('imaging/core/color/probe.cpp', 'imaging/io/ziduzuvio.h', 'imaging/core/ may not include imaging/io/'),
    ('imaging/io/probe.cpp', 'imaging/formats/bmp.h', 'imaging/io/ may not include imaging/formats/'),
    ('imaging/io/probe2.cpp', 'imaging/view/ieview.h', 'imaging/io/ may not include imaging/view/'),
    ('imaging/view/probe2.cpp', 'imaging/proc/ziduzuvproc.h', 'imaging/view/ may not include imaging/proc/'),
]


def copy_sources(dst):
    for top in os.listdir(TREE):
        src_top = os.path.join(TREE, top)
        if top.startswith(('.', 'build')) or not os.path.isdir(src_top):
            continue
        for folder, dirs, files in os.walk(src_top):
            dirs[:] = [d for d in dirs if d not in ('corpus', 'data') and not d.startswith('build')]
            for f in files:
                if f.endswith(SOURCE_SUFFIXES):
                    rel = os.path.relpath(os.path.join(folder, f), TREE)
                    os.makedirs(os.path.join(dst, os.path.dirname(rel)), exist_ok=True)
                    shutil.copyfile(os.path.join(folder, f), os.path.join(dst, rel))


def run_check(root):
    r = subprocess.run([sys.executable, CHECK, '--root', root], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class LayeringProbes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='layering_')
        cls.clean = os.path.join(cls.scratch, 'clean')
        copy_sources(cls.clean)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def check_with(self, files):
        """Runs the check on the copy with `files` added, then takes them out again."""
        added = []
        try:
            for rel, text in files.items():
                path = os.path.join(self.clean, rel)
                folder = os.path.dirname(path)
                if not os.path.isdir(folder):
                    top = folder
                    while not os.path.isdir(os.path.dirname(top)):
                        top = os.path.dirname(top)
                    os.makedirs(folder)
                    added.append(top)
                with open(path, 'x') as f:
                    f.write(text)
                added.append(path)
            return run_check(self.clean)
        finally:
            for path in reversed(added):
                if os.path.isdir(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)

    def test_the_copied_tree_passes(self):
        rc, out = run_check(self.clean)
        self.assertEqual(rc, 0, out)

    def test_each_forbidden_direction_fails(self):
        for probe, target, reason in PROBES:
            with self.subTest(probe=probe, target=target):
                rc, out = self.check_with({probe: f'#include "{target}"\n'})
                self.assertEqual(rc, 1, out)
                self.assertIn(f'{probe}:1: includes "{target}": {reason}', out)

    def test_the_permitted_directions_pass(self):
        files = {
            'browse/probe.cpp': '#include "imaging/io/ziduzuvio.h"\n#include "controls/toolbar/tbitem.h"\n'
                                '#include "platform/ui/testsupport.h"\n',
            'app/main/probe.cpp': '#include "browse/probe.h"\n#include "imaging/proc/ziduzuvproc.h"\n',
            'imaging/formats/probe.cpp': '#include "imaging/io/ziduzuvio.h"\n#include "imaging/proc/ziduzuvproc.h"\n',
            'tests/app/probe.cpp': '#include "app/main/probe.h"\n',
        }
        rc, out = self.check_with(files)
        self.assertEqual(rc, 0, out)

    def test_a_new_cycle_fails_and_the_core_hub_does_not(self):
        # core/meta joining the container's hub makes a cycle the design does not have.
        rc, out = self.check_with({
            'imaging/core/bitmap/probe.cpp': '#include "imaging/core/meta/probe.h"\n',
            'imaging/core/meta/probe.h': '#include "imaging/core/bitmap/iebitmap.h"\n'})
        self.assertEqual(rc, 1, out)
        self.assertIn('Include cycles between folders', out)
        self.assertIn('core/meta', out)
        # Two platform folders including each other.
        rc, out = self.check_with({
            'platform/base/probe.cpp': '#include "platform/ui/testsupport.h"\n'})
        self.assertEqual(rc, 1, out)
        # The cycle takes in every folder between them (graphics, registry...).
        self.assertRegex(out, r'platform/base <-> (\S+ <-> )*platform/ui\n')

    def test_qt_outside_platform_fails(self):
        for probe in ('browse/shell/probe.cpp', 'app/main/probe.cpp', 'controls/common/probe.cpp'):
            with self.subTest(probe=probe):
                rc, out = self.check_with({probe: '#include <QString>\n'})
                self.assertEqual(rc, 1, out)
                self.assertIn(f'{probe}:1: includes <QString>', out)


if __name__ == '__main__':
    unittest.main(verbosity=2)
