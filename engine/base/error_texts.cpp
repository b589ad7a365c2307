/*
 * Translates between classic run-time error numbers, their English texts and Automation statuses.
 * Texts are looked up by binary search in a table sorted by number, which the static_assert
 * enforces at compile time. Statuses are found by a linear scan of a small table.
 * described_error_number combines these rules to give a single number for a failure record: its
 * own number first, then one derived from its scode.
 */
#include "engine/base/error_texts.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the text table: a classic error number and its message.
struct ErrorText {
  int32_t number;
  const wchar_t* text;
};

// Classic's run-time errors, by number (sorted: looked up by halving).
constexpr ErrorText kTexts[] = {
    {5, L"Invalid procedure call or argument"},
    {6, L"Overflow"},
    {7, L"Out of memory"},
    {9, L"Subscript out of range"},
    {10, L"This array is fixed or temporarily locked"},
    {11, L"Division by zero"},
    {13, L"Type mismatch"},
    {14, L"Out of string space"},
    {17, L"Can't perform requested operation"},
    {28, L"Out of stack space"},
    {35, L"Sub or Function not defined"},
    {48, L"Error in loading DLL"},
    {51, L"Internal error"},
    {52, L"Bad file name or number"},
    {53, L"File not found"},
    {54, L"Bad file mode"},
    {55, L"File already open"},
    {57, L"Device I/O error"},
    {58, L"File already exists"},
    {61, L"Disk full"},
    {62, L"Input past end of file"},
    {67, L"Too many files"},
    {68, L"Device unavailable"},
    {70, L"Permission denied"},
    {71, L"Disk not ready"},
    {74, L"Can't rename with different drive"},
    {75, L"Path/File access error"},
    {76, L"Path not found"},
    {91, L"Object variable not set"},
    {92, L"For loop not initialized"},
    {94, L"Invalid use of Null"},
    {322, L"Can't create necessary temporary file"},
    {424, L"Object required"},
    {429, L"ActiveX component can't create object"},
    {430, L"Class doesn't support Automation"},
    {432, L"File name or class name not found during Automation operation"},
    {438, L"Object doesn't support this property or method"},
    {440, L"Automation error"},
    {445, L"Object doesn't support this action"},
    {446, L"Object doesn't support named arguments"},
    {447, L"Object doesn't support current locale setting"},
    {448, L"Named argument not found"},
    {449, L"Argument not optional"},
    {450, L"Wrong number of arguments or invalid property assignment"},
    {451, L"Object not a collection"},
    {453, L"Specified DLL function not found"},
    {455, L"Code resource lock error"},
    {457, L"This key is already associated with an element of this collection"},
    {458, L"Variable uses an Automation type not supported in VBScript"},
    {462, L"The remote server machine does not exist or is unavailable"},
    {481, L"Invalid picture"},
    {500, L"Variable is undefined"},
    {501, L"Illegal assignment"},
    {502, L"Object not safe for scripting"},
    {503, L"Object not safe for initializing"},
    {504, L"Object not safe for creating"},
    {505, L"Invalid or unqualified reference"},
    {506, L"Class not defined"},
    {507, L"An exception occurred"},
    {5008, L"Illegal assignment"},
    {5016, L"Regular Expression object expected"},
    {5017, L"Syntax error in regular expression"},
    {5018, L"Unexpected quantifier"},
    {5019, L"Expected ']' in regular expression"},
    {5020, L"Expected ')' in regular expression"},
    {5021, L"Invalid range in character set"},
    {32811, L"Element not found"},
    {32812, L"The specified date is not available in the current locale's calendar"},
};

static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const ErrorText& a, const ErrorText& b) { return a.number < b.number; }),
              "error_text halves the table: keep it sorted by number");

// One row of the status table. Several statuses may share a number; both class-lookup failures,
// for example, give 429.
struct StatusNumber {
  HRESULT hr;
  int32_t number;
};

// Statuses of the Automation layer that classic reports as run-time errors.
constexpr StatusNumber kStatuses[] = {
    {DISP_E_DIVBYZERO, 11},       {DISP_E_TYPEMISMATCH, 13},
    {DISP_E_OVERFLOW, 6},         {E_OUTOFMEMORY, 7},
    {DISP_E_BADINDEX, 9},         {DISP_E_ARRAYISLOCKED, 10},
    {DISP_E_BADPARAMCOUNT, 450},  {CO_E_CLASSSTRING, 429},
    {REGDB_E_CLASSNOTREG, 429},   {E_INVALIDARG, 5},
    {DISP_E_MEMBERNOTFOUND, 438}, {DISP_E_UNKNOWNNAME, 438},
    {DISP_E_NOTACOLLECTION, 451}, {DISP_E_PARAMNOTOPTIONAL, 449},
    {DISP_E_PARAMNOTFOUND, 448},  {DISP_E_NONAMEDARGS, 446},
    {DISP_E_BADVARTYPE, 458},     {E_NOINTERFACE, 430},
    {E_ACCESSDENIED, 70},
};

}  // namespace

const wchar_t* error_text(int32_t number) noexcept {
  // lower_bound finds the first row whose number is not below the one asked for. Only an exact
  // match returns text. For example, 8 lands on the row for 9, so it returns null, and so does any
  // number not listed.
  const ErrorText* at = std::lower_bound(std::begin(kTexts), std::end(kTexts), number,
                                         [](const ErrorText& row, int32_t n) { return row.number < n; });
  return at != std::end(kTexts) && at->number == number ? at->text : nullptr;
}

int32_t error_number_of_status(HRESULT hr) noexcept {
  // A status that of_control_facility accepts carries its number in the low 16 bits; for example,
  // 0x800A000D gives 13.
  if (of_control_facility(hr)) return static_cast<int32_t>(static_cast<uint32_t>(hr) & 0xFFFFu);
  // No status appears twice, so the order of the rows does not change the result. An unlisted
  // status gives 0.
  for (const StatusNumber& row : kStatuses)
    if (row.hr == hr) return row.number;
  return 0;
}

int32_t described_error_number(const EXCEPINFO& described) noexcept {
  // A number of the record's own takes precedence. Without one, a successful scode gives 0. A
  // failing scode gives its low 16 bits when it is of the control facility, and otherwise the
  // whole scode as a negative value; for example, E_FAIL gives -2147467259.
  if (int32_t own = error_number(described)) return own;
  if (!FAILED(described.scode)) return 0;
  return of_control_facility(described.scode)
             ? static_cast<int32_t>(static_cast<uint32_t>(described.scode) & 0xFFFFu)
             : static_cast<int32_t>(described.scode);
}
