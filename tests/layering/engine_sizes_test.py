#!/usr/bin/env python3
"""The engine size check on small sources: which brace blocks it takes for
functions and how many lines it counts for each, and what it reports over
the limits for files written under a temporary root."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_sizes  # noqa: E402
from layering_common import write  # noqa: E402

# Every case: a name, a source, and the (first line, last line) of each
# function the check must find in it, in order.
FUNCTION_CASES = [
    ("signature_to_closing_brace",
     "int f(int a,\n      int b) {\n  return a + b;\n}\n",
     [(1, 4)]),
    ("braces_in_comments_strings_and_characters",
     '// {\nint f() {\n  const char* s = "}}";  /* { */\n  char c = \'{\';\n  return 0;\n}\n',
     [(2, 6)]),
    ("directives_are_not_code",
     "#define OPEN {\n#define TWO \\\n  }\nint f() { return 1; }\n",
     [(4, 4)]),
    ("members_inside_namespaces_and_classes",
     "namespace a {\nstruct S {\n  int get() const {\n    return 1;\n  }\n};\n}  // namespace a\n"
     "namespace {\nvoid g() {}\n}\n",
     [(3, 5), (9, 9)]),
    ("initializers_are_not_functions",
     "constexpr int k[] = {1, 2};\nstd::vector<int> v{3, 4};\nconst auto h = [](int x) {\n  return x;\n};\n"
     "enum class E : int { A, B };\nint f() { return 0; }\n",
     [(7, 7)]),
    ("lambdas_count_with_their_function",
     "int f() {\n  auto g = [](int x) {\n    return x;\n  };\n  return g(1);\n}\n",
     [(1, 6)]),
    ("constructor_with_braced_members",
     "struct S {\n  S(int a) : m_a{a}, m_b(0) {\n    m_b = 1;\n  }\n  int m_a, m_b;\n};\n",
     [(2, 4)]),
    ("template_and_attributes_in_the_signature",
     "template <bool kCalls>\n[[gnu::always_inline]] inline int f(int x) {\n  return x;\n}\n",
     [(1, 4)]),
    ("digit_separators_are_not_characters",
     "int f() {\n  return 1'000'000;\n}\nint g() { return '}'; }\n",
     [(1, 3), (4, 4)]),
]


def function_of(lines):
    body = "\n".join(f"  x += {k};" for k in range(lines - 2))
    return f"int f(int x) {{\n{body}\n}}\n" if lines > 2 else "int f(int x) { return x; }\n"


class FunctionsFound(unittest.TestCase):
    def test_cases(self):
        for name, source, expected in FUNCTION_CASES:
            with self.subTest(name):
                found = [(first, last) for first, last, _ in engine_sizes.functions(source)]
                self.assertEqual(found, expected)


class OverTheLimits(unittest.TestCase):
    def test_reports(self):
        limit = engine_sizes.MAX_FUNCTION_LINES
        cases = [
            ("function_at_the_limit", {"engine/a.cpp": function_of(limit)}, []),
            ("function_one_line_over", {"engine/a.cpp": function_of(limit + 1)}, ["engine/a.cpp:1"]),
            ("file_at_the_limit", {"engine/a.cpp": "\n" * engine_sizes.MAX_FILE_LINES}, []),
            ("file_one_line_over", {"engine/a.cpp": "\n" * (engine_sizes.MAX_FILE_LINES + 1)}, ["engine/a.cpp:1"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    write(root, path, text)
                reported = [line.split(": ")[0] for line in engine_sizes.over_limits(*engine_sizes.measure(root))]
                self.assertEqual(reported, expected)


if __name__ == "__main__":
    unittest.main()
