#!/usr/bin/env python3
"""Tests of scripts/check-layers on small fixture trees built in a temporary folder.

Usage: check_layers_test.py PATH_TO_CHECK_LAYERS
"""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None
checker = None


def load_checker(path):
    loader = importlib.machinery.SourceFileLoader("check_layers", path)
    module_spec = importlib.util.spec_from_loader("check_layers", loader)
    module = importlib.util.module_from_spec(module_spec)
    loader.exec_module(module)
    return module

# The fixture tree every case starts from: one header per folder of the layering, and a
# stand-in for Qt's include folder with one widget module and one non-widget module.
TREE = [
    "core/util/clock.h",
    "ipc/local_bridge_client.h",
    "auth/account_client.h",
    "controls/quick_controls.h",
    "mcp/mcp_server.h",
    "app/controller/controller.h",
    "app/coordinator/coordinator_log.h",
    "app/coordinator/devices/device_manager.h",
    "app/windows/main_window.h",
    "app/windows/common/frame_style.h",
    "app/install/app_icon.h",
    "tests/support/fake_clock.h",
]
QT_FILES = ["QtWidgets/QWidget", "QtWidgets/qwidget.h", "QtCharts/QChartView", "QtCore/QObject"]

# (file that includes, the include line, whether the checker must refuse it)
CASES = [
    # Downward includes, each layer to each layer below it.
    ("core/session/device_session.cpp", '#include "core/util/clock.h"', False),
    ("ipc/local_bridge_server.cpp", '#include "core/util/clock.h"', False),
    ("auth/account_client.cpp", '#include "core/util/clock.h"', False),
    ("controls/quick_controls.cpp", '#include "ipc/local_bridge_client.h"', False),
    ("mcp/mcp_server.cpp", '#include "ipc/local_bridge_client.h"', False),
    ("app/coordinator/devices/device_manager.cpp", '#include "auth/account_client.h"', False),
    ("app/coordinator/devices/device_manager.cpp", '#include "controls/quick_controls.h"', False),
    ("app/windows/main_window.cpp", '#include "app/coordinator/coordinator_log.h"', False),
    ("app/controller/controller.cpp", '#include "app/windows/main_window.h"', False),
    ("app/controller/controller.cpp", '#include "app/coordinator/coordinator_log.h"', False),
    ("app/controller/controller.cpp", '#include "app/install/app_icon.h"', False),
    ("app/controller/controller_texts.h", '#include "controls/quick_controls.h"', False),
    ("app/main.cpp", '#include "app/controller/controller.h"', False),
    ("tests/app/controller_test.cpp", '#include "app/controller/controller.h"', False),
    ("tests/core/clock_test.cpp", '#include "tests/support/fake_clock.h"', False),
    # Beside the including file, and system headers that share no name with a folder.
    ("app/coordinator/devices/device_manager.cpp", '#include "device_manager.h"', False),
    ("core/util/clock.cpp", "#include <chrono>", False),
    ("core/util/clock.cpp", "#include <QObject>", False),
    ("core/util/clock.cpp", '#include "moc_clock.cpp"', False),
    # Upward includes.
    ("core/util/clock.cpp", '#include "ipc/local_bridge_client.h"', True),
    ("core/util/clock.cpp", '#include "tests/support/fake_clock.h"', True),
    ("ipc/local_bridge_server.cpp", '#include "controls/quick_controls.h"', True),
    ("ipc/local_bridge_server.cpp", '#include "mcp/mcp_server.h"', True),
    ("ipc/local_bridge_server.cpp", '#include "auth/account_client.h"', True),
    ("auth/account_client.cpp", '#include "ipc/local_bridge_client.h"', True),
    ("controls/quick_controls.cpp", '#include "app/coordinator/coordinator_log.h"', True),
    ("controls/quick_controls.cpp", '#include "auth/account_client.h"', True),
    ("mcp/mcp_server.cpp", '#include "controls/quick_controls.h"', True),
    ("mcp/mcp_server.cpp", '#include "app/controller/controller.h"', True),
    # Inside the app: the coordinator knows neither the windows nor the controller, and
    # the windows do not reach up into the controller that owns them.
    ("app/coordinator/devices/device_manager.cpp", '#include "app/windows/main_window.h"', True),
    ("app/coordinator/devices/device_manager.cpp", '#include "app/controller/controller.h"', True),
    ("app/coordinator/devices/device_manager.cpp", '#include "../../windows/main_window.h"', True),
    ("app/coordinator/coordinator_log.cpp", '#include "../controller/controller.h"', True),
    ("app/windows/common/card_parts.cpp", '#include "app/controller/controller.h"', True),
    ("app/install/app_icon.cpp", '#include "app/controller/controller.h"', True),
    ("app/windows/main_window.cpp", '#include "app/controller/controller.h"', True),
    # The shared window parts serve every view and know none of them; every view uses them.
    ("app/windows/main_window.cpp", '#include "app/windows/common/frame_style.h"', False),
    ("app/windows/common/card_parts.cpp", '#include "app/windows/common/frame_style.h"', False),
    ("app/windows/common/card_parts.cpp", '#include "app/coordinator/coordinator_log.h"', False),
    ("app/windows/common/card_parts.cpp", '#include "app/windows/main_window.h"', True),
    # The installed files and icon stand apart from the rest of the app, which uses them.
    ("app/main.cpp", '#include "app/install/app_icon.h"', False),
    ("app/install/app_icon.cpp", '#include "core/util/clock.h"', False),
    ("app/install/app_icon.cpp", '#include "app/coordinator/coordinator_log.h"', True),
    ("app/install/app_icon.cpp", '#include "app/windows/main_window.h"', True),
    # Angle brackets and odd spacing do not hide an include.
    ("core/util/clock.cpp", "#include <app/controller/controller.h>", True),
    ("core/util/clock.cpp", '  #  include   "ipc/local_bridge_client.h"', True),
    # Widgets: the views and the controller only.
    ("app/windows/main_window.cpp", "#include <QWidget>", False),
    ("app/windows/main_window.cpp", "#include <QtCharts/QChartView>", False),
    ("app/controller/controller.cpp", "#include <QWidget>", False),
    ("app/controller/controller_render.cpp", "#include <QtCharts/QChartView>", False),
    ("app/main.cpp", "#include <QWidget>", False),
    ("tests/app/main_window_test.cpp", "#include <QWidget>", False),
    ("app/coordinator/devices/device_manager.cpp", "#include <QWidget>", True),
    ("app/coordinator/devices/device_manager.cpp", "#include <qwidget.h>", True),
    ("app/coordinator/devices/device_manager.cpp", "#include <QtWidgets/QWidget>", True),
    ("app/coordinator/devices/device_manager.cpp", "#include <QtWidgets>", True),
    ("app/coordinator/devices/device_manager.cpp", "#include <QChartView>", True),
    ("mcp/mcp_server.cpp", "#include <QWidget>", True),
    ("core/util/clock.h", "#include <QWidget>", True),
    ("app/coordinator/coordinator_log.cpp", "#include <QWidget>", True),
    ("app/install/app_icon.cpp", "#include <QWidget>", True),
]


def write(root, path, text=""):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="nimbral-layers-")
        self.root = os.path.join(self.scratch.name, "src")
        self.qt = os.path.join(self.scratch.name, "qt")
        for path in TREE:
            write(self.root, path, "#pragma once\n")
        for path in QT_FILES:
            write(self.qt, path)

    def tearDown(self):
        self.scratch.cleanup()

    def restore(self, path):
        if path in TREE:
            write(self.root, path, "#pragma once\n")
        else:
            os.remove(os.path.join(self.root, path))

    def run_checker(self):
        return subprocess.run([sys.executable, CHECKER, "--qt-include-root", self.qt, self.root],
                              capture_output=True, text=True, timeout=60)

    def test_fixture_tree_passes(self):
        result = self.run_checker()
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_each_include_is_judged_by_the_folder_of_its_file(self):
        for path, line, refused in CASES:
            with self.subTest(path=path, line=line):
                # The offending line sits below others, so its line number is checked too.
                write(self.root, path, "// first\n#include <vector>\n" + line + "\n")
                try:
                    complaints = checker.check(self.root, self.qt)
                finally:
                    self.restore(path)
                if refused:
                    self.assertEqual(len(complaints), 1, complaints)
                    self.assertTrue(complaints[0].startswith(f"{path}:3: includes"), complaints)
                else:
                    self.assertEqual(complaints, [])

    def test_every_violation_in_the_tree_is_listed(self):
        write(self.root, "core/a.cpp", '#include "app/controller/controller.h"\n')
        write(self.root, "ipc/b.h", '#include "mcp/mcp_server.h"\n#include <QWidget>\n')
        result = self.run_checker()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            [line.split(" ")[0] for line in result.stdout.splitlines()],
            ["core/a.cpp:1:", "ipc/b.h:1:", "ipc/b.h:2:"])
        self.assertIn("core may include only core", result.stdout)

    def test_node_packages_and_other_files_are_not_read(self):
        write(self.root, "tests/mcp/node_modules/x/y.h", '#include "app/controller/controller.h"\n')
        write(self.root, "core/node_modules/z.h", '#include "app/controller/controller.h"\n')
        write(self.root, "core/notes.txt", '#include "app/controller/controller.h"\n')
        write(self.root, "core/layers.md", '#include "app/controller/controller.h"\n')
        result = self.run_checker()
        self.assertEqual((result.returncode, result.stdout), (0, ""))


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    checker = load_checker(CHECKER)
    unittest.main()
