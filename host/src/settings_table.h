// Every environment variable halv knows, in one table: its name, how its
// value is read, its default, its bounds and the field of HostConfig it fills.
// host_read_configuration walks the table once at start, in table order (the
// order in which a bad value is reported); the settings table of
// docs/settings.md lists the same rows. A few switches are read by the layer that acts on them, on
// first use; they are listed here too, so that the table is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostConfig;

enum class SettingKind : uint8_t {
  Port,              // 1 to 65535; a port on the command line wins
  Address,           // an IPv4 literal; --bind wins
  Folder,            // a folder that exists; --docroot wins
  Switch,            // off for 0, false, no, off or an empty value, else on
  SwitchAlso,        // a second name that can only turn its field on
  OptIn,             // on only for 1, true, yes or on (any case, blanks trimmed)
  Tristate,          // on or off words only; anything else is refused
  FileName,          // one file name: no path, no control character, no '%'
  StaticExtensions,  // file types of static files
  PageExtensions,    // file types of pages, and @none
  Methods,           // HTTP method tokens
  Number,            // 0 to 2^32-1
  PositiveNumber,    // 1 to 2^32-1
  PositiveBelow,     // 1 up to the row's bound, digits only
  ByteCount,         // 0 to 2^64-1, digits only
  Text,              // taken as it stands
  ReadByLayer,       // read where it acts; the host does not read it
};

// What a row may check once it has been read: the failure line, or null.
// `given` says whether the variable was set to a value.
using SettingCheck = const char* (*)(HostConfig* config, bool given);

// A default is a number (1 or 0 for a switch) or a text.
struct SettingDefault {
  uint64_t number;
  const char* text;  // null: the number stands
};

struct SettingRow {
  const char* name;
  SettingKind kind;
  SettingDefault fallback;  // the value when the variable is unset
  uint64_t bound;           // PositiveBelow: values stay below it
  size_t offset;            // the field in HostConfig (kNoField: none)
  size_t size;              // that field's size in bytes
  const char* read_by;      // ReadByLayer: the folder that reads it
  SettingCheck check;       // null: none
};

inline constexpr size_t kNoField = static_cast<size_t>(-1);

struct SettingTable {
  const SettingRow* rows;
  size_t count;
  const SettingRow* begin() const { return rows; }
  const SettingRow* end() const { return rows + count; }
};

const SettingTable& settings_table();
// A row's default as docs/settings.md writes it: "on", "off", a number, a
// text ("unset" where nothing stands in).
std::string setting_default_text(const SettingRow& row);
// Null for a name the table lacks.
const SettingRow* find_setting(const char* name);
// The field a row fills inside `config`.
void* setting_field(HostConfig* config, const SettingRow& row);
const void* setting_field(const HostConfig* config, const SettingRow& row);

// What a row's field holds now, written as its default is: "on", "off", a
// number, a text, "unset".
std::string setting_value_text(const HostConfig* config, const SettingRow& row);

// A variable of the environment whose name has one of the settings' prefixes
// (HALVERN_, HALVMOD_, OMBRISA_, CORVALE_, KELDB_) but names no setting: a
// misspelling that would otherwise leave the default in force unnoticed.
struct UnknownSetting {
  std::string name;
  const char* closest;  // the known name nearest to it (fewest edits)
};
std::vector<UnknownSetting> unknown_settings(char* const* environment);
