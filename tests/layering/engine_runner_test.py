#!/usr/bin/env python3
"""The runner's interface check on small trees written under a temporary root."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import write  # noqa: E402
import engine_runner  # noqa: E402

BASE_FILES = {
    "engine/run/processor.h":
        '#pragma once\n#include "engine/run/fast/plan_runner.h"\n'
        "class CProcessor : protected PlanRunner {\n  friend class RunAccess;\n};\n",
    "engine/run/fast/run_access.h": "#pragma once\nclass RunAccess {\n  bool usable_here() noexcept;\n};\n",
    "engine/run/fast/run_access_forward.h":
        '#pragma once\n#include "engine/run/processor.h"\n'
        "inline bool RunAccess::usable_here() noexcept { return self().usable_here(); }\n"
        "inline RunState& RunAccess::state_of(CProcessor* p) noexcept { return p->m_run; }\n",
}

# Every case: a name, the files to write (path -> text), and the "file:line"
# places the check must report, in order.
CASES = [
    ("runner_through_its_interface",
     {"engine/run/fast/r.cpp":
          '#include "engine/run/fast/plan_runner.h"\n'
          "bool PlanRunner::go(CProcessor* instance) {\n"
          "  // instance->method_of(id) is what the entries call\n"
          "  if (!runner_of(instance).usable_here()) return false;\n"
          "  return state_of(instance).m_p0 && runner_of(instance).run(\"own->x()\");\n}\n"},
     []),
    ("member_defined_in_the_runner",
     {"engine/run/fast/r.cpp": "bool CProcessor::run_fused(const CodeEntry& e) {\n  return false;\n}\n"},
     ["engine/run/fast/r.cpp:1"]),
    ("member_named_to_take_its_address",
     {"engine/run/fast/r.cpp": "void PlanRunner::f() {\n  m_run.m_mode = &CProcessor::clock_;\n}\n"},
     ["engine/run/fast/r.cpp:2"]),
    ("processor_header_included", {"engine/run/fast/r.h": '#pragma once\n#include "engine/run/processor.h"\n'},
     ["engine/run/fast/r.h:2"]),
    ("member_called_through_a_parameter",
     {"engine/run/fast/r.cpp":
          "bool PlanRunner::f(CProcessor* instance, DISPID id) {\n  return instance->method_of(id);\n}\n"},
     ["engine/run/fast/r.cpp:2"]),
    ("state_read_through_a_local",
     {"engine/run/fast/r.cpp":
          "bool PlanRunner::f(IDispatch* o) {\n  CProcessor* own = script_object(o);\n"
          "  return own && own->m_run.m_p0;\n}\n"},
     ["engine/run/fast/r.cpp:3"]),
    ("member_called_through_a_dereference",
     {"engine/run/fast/r.cpp": "void g(CProcessor& p, CProcessor* q) {\n  (*q).pop_to(0);\n}\n"},
     ["engine/run/fast/r.cpp:2"]),
    ("processor_reached_through_the_state",
     {"engine/run/fast/r.cpp":
          "void PlanRunner::f() {\n  m_run.m_textOwner->lookups_here();\n"
          "  engine_of(processor())->release_script_objects();\n  m_run.m_engine.engine->reset();\n}\n"},
     ["engine/run/fast/r.cpp:2", "engine/run/fast/r.cpp:3", "engine/run/fast/r.cpp:4"]),
    ("same_name_of_another_type_in_another_function",
     {"engine/run/fast/r.cpp":
          "void g(CProcessor* object) {\n  keep(object);\n}\n"
          "bool h(const VARIANT* object) {\n  return object->vt == VT_EMPTY;\n}\n"},
     []),
    ("class_body_includes_the_runner",
     {"engine/run/members/fast_forms.h": '#include "engine/run/fast/plan_runner.h"\n'},
     ["engine/run/members/fast_forms.h:1"]),
    ("processor_includes_a_runner_file_beside_its_base",
     {"engine/run/processor.h": '#include "engine/run/fast/plan_runner.h"\n#include "engine/run/fast/fused_internal.h"\n'},
     ["engine/run/processor.h:2"]),
]


class EngineRunnerTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in {**BASE_FILES, **files}.items():
                    write(root, path, text)
                found = engine_runner.faults(root)
                self.assertEqual([line.split(": ")[0] for line in found], expected, found)

    def test_exit_status(self):
        for name, files, status in [
            ("clean", BASE_FILES, 0),
            ("fault", {**BASE_FILES, "engine/run/fast/r.cpp": "int CProcessor::x = 0;\n"}, 1),
            ("no_interface", {"engine/run/processor.h": "#pragma once\n", "engine/run/fast/run_access.h": "\n"}, 1),
        ]:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    write(root, path, text)
                self.assertEqual(engine_runner.main(["engine_runner.py", root]), status)


if __name__ == "__main__":
    unittest.main()
