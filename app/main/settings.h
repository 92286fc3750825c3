// The program's options: three ordered tables of named values (integers,
// booleans, strings) held in memory, read from and written to the settings
// key of the registry. Every window reads and assigns entries by name.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "platform/base/types.h"

// The settings key under HKEY_CURRENT_USER.
extern const WideString GtSettingsKey;

struct TIniInt {
  const char16_t* Name;
  Integer Value;
};
struct TIniBool {
  const char16_t* Name;
  bool Value;
};
struct TIniStr {
  const char16_t* Name;
  WideString Value;
};

constexpr int IniIntCount = 42;
constexpr int IniBoolCount = 12;
constexpr int IniStrCount = 16;

// Where the values live. The registry is the only store the program uses;
// tests put a store of their own here to see what reading does with values
// that do not come back as written. Readers raise when a value is missing or
// has another type, except ReadString, which gives "" for a missing value.
class TIniStorage {
 public:
  virtual ~TIniStorage() = default;
  // Opens the settings key, creating it when missing; false when it cannot.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual Integer ReadInteger(const WideString& Name) = 0;
  virtual bool ReadBool(const WideString& Name) = 0;
  virtual WideString ReadString(const WideString& Name) = 0;
  virtual void WriteInteger(const WideString& Name, Integer Value) = 0;
  virtual void WriteBool(const WideString& Name, bool Value) = 0;
  virtual void WriteString(const WideString& Name, const WideString& Value) = 0;
  // The writes between these two may reach the store together at the end,
  // which then raises as a write would.
  virtual void BeginWrites() {}
  virtual void EndWrites() {}
};
std::unique_ptr<TIniStorage> GtRegistryIniStorage();

// Whether the user's configuration and data folders accept our files: a
// scratch file is made and removed in each. Stands for "file associations can
// be written".
bool GtCanWriteAssociations();

class TSettings {
 public:
  TSettings();

  // The entries by name; an unknown name raises EListError (a mistake in the caller).
  Integer& Int(const char16_t* Name);
  bool& Bool(const char16_t* Name);
  WideString& Str(const char16_t* Name);

  std::array<TIniInt, IniIntCount> Ints;
  std::array<TIniBool, IniBoolCount> Bools;
  std::array<TIniStr, IniStrCount> Strs;

  // True when the association folders accepted a file at the last reading.
  bool CanWriteClassesRoot = false;

  // The screen size the geometry defaults derive from, and the open/browse
  // window's splitter position standing for "OpenSplit".
  Integer ScreenWidth = 1024;
  Integer ScreenHeight = 768;
  Integer OpenSplitDefault = 200;

  // Applies the interface language after a reading (SetSysLanguage).
  std::function<void()> OnApplyLanguage;

  void SetStorage(std::unique_ptr<TIniStorage> Storage);

  // Reads the tables; the window handle goes to "WH" first. Any integer or
  // boolean that cannot be read resets every entry but "Language" to its
  // default, writes the defaults and reads again, once: when the store still
  // does not give back what was written, the defaults stay in memory.
  // Values are limited to the ranges their controls allow. A store that
  // cannot be opened or written never stops the reading: the first reading
  // then starts from the defaults, and WriteFailure says why.
  void Readini(uintptr_t Handle);
  // Writes the tables in order; a failing write raises.
  void Writeini();
  // Why the last reading could not write to the store; "" when it could.
  const std::string& WriteFailure() const { return FWriteFailure; }
  // Every entry's default ("Language" := Language).
  void SetDefaults(const WideString& Language);
  // Limits every entry to the range its control allows.
  void ClampValues();
  // How many resets the last reading made (0 or 1).
  int LastResets() const { return FLastResets; }

 private:
  bool ReadTables();
  void WriteDefaults(const WideString& Language);
  // Every table's values, in one go where the store can.
  void WriteTables();
  void ApplyLanguage();
  std::unique_ptr<TIniStorage> FStorage;
  int FLastResets = 0;
  bool FHasRead = false;
  std::string FWriteFailure;
};
