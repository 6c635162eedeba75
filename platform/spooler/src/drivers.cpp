// Printer drivers: what AddPrinterDriverW records and where the modules live.
#include <filesystem>
#include <system_error>

#include "internal.h"
#include "win/identity.h"
#include "zrt/entry_guard.h"
#include "zrt/module.h"
#include "zrt/paths.h"
#include "zrt/text.h"

namespace zrt::spool {
namespace {

// Keeps printer driver records in the registry and the drivers' files in one folder, and answers
// the driver entry points from both. AddPrinterDriverW brings each named file into the folder
// through install_file, then stores bare file names under the driver's key, which load_driver
// reads back into a DriverRecord. Queries pass that record to fill_driver, which puts the folder
// in front of the names again. Installing and querying both go through driver_directory, which
// creates the folder and registers it for module loading.
constexpr std::u16string_view kDriverDirWindows = u"C:\\Windows\\System32\\spool\\drivers\\x64";

// Cuts after the last separator of either kind: "C:\d\x.dll" gives "x.dll", and a name without a
// separator comes back whole.
std::u16string file_part(std::u16string_view path) {
  auto slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::filesystem::path driver_host_dir() {
  auto dir = zrt::paths::to_host(driver_directory());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// The host file a driver file name stands for: "x.dll" is the module "x.so".
std::filesystem::path existing_module_file(const std::filesystem::path& p) {
  std::error_code ec;
  // The exact name wins; ".so" is tried only when it is absent and the extension is one of the
  // three spellings below. An empty path means nothing was found.
  if (std::filesystem::exists(p, ec)) return p;
  auto ext = p.extension().string();
  if (ext == ".dll" || ext == ".DLL" || ext == ".Dll") {
    auto so = p;
    so.replace_extension(".so");
    if (std::filesystem::exists(so, ec)) return so;
  }
  return {};
}

// Installs one driver file into the driver folder: a bare name is taken from
// the driver folder itself or from the build's module folder; a full path is
// copied from where it is.
bool install_file(std::u16string_view given) {
  // Optional files such as the help file arrive as empty strings and count as installed.
  if (given.empty()) return true;
  auto dir = driver_host_dir();
  std::u16string name = file_part(given);
  std::filesystem::path source;
  // file_part shortens anything that holds a separator, so equal lengths mean a bare name: "x.dll"
  // stays at 5, while "C:\d\x.dll" drops from 10 to 5.
  if (name.size() == given.size()) {
    if (!existing_module_file(dir / zrt::to_utf8(name)).empty()) return true;
    source = existing_module_file(zrt::paths::module_dir() / zrt::to_utf8(name));
  } else {
    source = existing_module_file(zrt::paths::to_host(given));
  }
  if (source.empty()) return false;
  // Uses the name of the file found, not the one given, so "x.dll" that was found as "x.so" is
  // stored as "x.so".
  auto target = dir / source.filename();
  std::error_code ec;
  // Copying a file onto itself would fail, so a source already in place is done. This call may set
  // ec when the target does not exist yet; copy_file clears it on success, so the final test
  // speaks for the copy alone.
  if (std::filesystem::equivalent(source, target, ec)) return true;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace

// Returns the Windows form of the path, which callers convert with to_host for file access. The
// folder is created and registered on every call, so the call matters even where the result is
// dropped.
std::u16string driver_directory() {
  std::u16string dir = std::u16string(kDriverDirWindows) + u"\\3";
  // The folder is a module folder of the root in use (tests switch roots).
  auto host = zrt::paths::to_host(dir);
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  zrt::modules::add_module_folder(host);
  return dir;
}

std::optional<DriverRecord> load_driver(std::u16string_view name) {
  // A backslash would make the name reach a deeper registry key, so such a name counts as unknown.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return std::nullopt;
  RegKey key;
  if (RegKey::open(std::u16string(kDriversKey) + u"\\" + std::u16string(name), false, key) != ERROR_SUCCESS)
    return std::nullopt;
  DriverRecord d;
  d.name = std::u16string(name);
  // A value that is missing reads as empty, so only a key that cannot be opened makes the load
  // fail.
  d.driver_path = key.get_string(u"Driver").value_or(u"");
  d.config_file = key.get_string(u"Configuration File").value_or(u"");
  d.data_file = key.get_string(u"Data File").value_or(u"");
  d.help_file = key.get_string(u"Help File").value_or(u"");
  d.dependent_files = key.get_multi_string(u"Dependent Files");
  d.monitor = key.get_string(u"Monitor").value_or(u"");
  d.default_datatype = key.get_string(u"Datatype").value_or(u"");
  return d;
}

}  // namespace zrt::spool

using namespace zrt::spool;

ZRT_API BOOL AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) try {
  if (Level != 3 && Level != 2) return fail(ERROR_INVALID_LEVEL);
  // The level 2 structure has the same leading fields as level 3 and ends at pConfigFile. The
  // fields after it may be read only when Level is 3.
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(pDriverInfo);
  if (!info || !info->pName || !*info->pName || !info->pDriverPath || !info->pConfigFile)
    return fail(ERROR_INVALID_PARAMETER);
  if (!IsUserAnAdmin()) return fail(ERROR_ACCESS_DENIED);
  std::u16string name = info->pName;
  if (name.find(u'\\') != std::u16string::npos) return fail(ERROR_INVALID_PARAMETER);
  DriverRecord d;
  d.name = name;
  d.driver_path = info->pDriverPath;
  d.config_file = info->pConfigFile;
  d.data_file = info->pDataFile ? info->pDataFile : u"";
  if (Level == 3) {
    d.help_file = info->pHelpFile ? info->pHelpFile : u"";
    // Walks a multi-string by stepping over each text and its terminator until an empty text: "a",
    // "b", "" yields two files.
    for (LPCWSTR f = info->pDependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1)
      d.dependent_files.emplace_back(f);
    d.monitor = info->pMonitorName ? info->pMonitorName : u"";
    d.default_datatype = info->pDefaultDataType ? info->pDefaultDataType : u"";
  }
  // These pointers let the loop below shorten the names inside d itself. dependent_files must not
  // grow once its elements are listed here.
  std::vector<std::u16string*> files{&d.driver_path, &d.config_file, &d.data_file, &d.help_file};
  for (auto& f : d.dependent_files) files.push_back(&f);
  for (auto* f : files) {
    // Files are installed before the driver's key is opened, so a missing file ends the call with
    // no record written.
    if (!install_file(*f)) return fail(ERROR_FILE_NOT_FOUND);
    *f = file_part(*f);
  }
  RegKey key;
  if (LONG rc = RegKey::open(std::u16string(kDriversKey) + u"\\" + name, true, key); rc != ERROR_SUCCESS)
    return fail(static_cast<DWORD>(rc));
  key.set_string(u"Driver", d.driver_path);
  key.set_string(u"Configuration File", d.config_file);
  key.set_string(u"Data File", d.data_file);
  key.set_string(u"Help File", d.help_file);
  key.set_multi_string(u"Dependent Files", d.dependent_files);
  key.set_string(u"Monitor", d.monitor);
  key.set_string(u"Datatype", d.default_datatype);
  key.set_dword(u"Version", 3);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

namespace {

// pack_records runs this twice, first to count bytes and then to write, so both runs must put the
// same strings.
void fill_driver(InfoPacker& k, const DriverRecord& d, DRIVER_INFO_3W* r) {
  std::u16string dir = driver_directory() + u"\\";
  // An empty name stays empty; otherwise a driver without a help file would report the bare folder
  // as its path.
  auto full = [&](const std::u16string& f) { return f.empty() ? std::u16string() : dir + f; };
  r->cVersion = 3;
  r->pName = k.put(d.name);
  r->pEnvironment = k.put(kEnvironment);
  r->pDriverPath = k.put(full(d.driver_path));
  r->pDataFile = k.put(full(d.data_file));
  r->pConfigFile = k.put(full(d.config_file));
  r->pHelpFile = k.put(full(d.help_file));
  std::vector<std::u16string> deps;
  for (const auto& f : d.dependent_files) deps.push_back(full(f));
  r->pDependentFiles = k.put_multi(deps);
  r->pMonitorName = k.put(d.monitor);
  r->pDefaultDataType = k.put(d.default_datatype);
}

}  // namespace

ZRT_API BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                               LPDWORD pcbNeeded) try {
  auto ph = printer_handle(hPrinter);
  // Server and Xcv handles come from the same handle type but have no driver.
  if (!ph || ph->what != PrinterHandle::Kind::printer) return fail(ERROR_INVALID_HANDLE);
  if (Level != 3) return fail(ERROR_INVALID_LEVEL);
  auto p = load_printer(ph->name);
  if (!p) return fail(ERROR_INVALID_PRINTER_NAME);
  auto d = load_driver(p->driver);
  if (!d) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  return pack_records<DRIVER_INFO_3W>(1, pDriverInfo, cbBuf, pcbNeeded,
                                      [&](InfoPacker& k, size_t, DRIVER_INFO_3W* r) { fill_driver(k, *d, r); });
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                 LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  if (Level != 3) return fail(ERROR_INVALID_LEVEL);
  // Cleared early so that a call with too small a buffer reports no records.
  if (pcReturned) *pcReturned = 0;
  std::vector<DriverRecord> drivers;
  RegKey key;
  // Opens with create, so a root without any drivers yet gives an empty list and success.
  if (RegKey::open(kDriversKey, true, key) == ERROR_SUCCESS)
    for (const auto& n : key.subkeys())
      if (auto d = load_driver(n)) drivers.push_back(std::move(*d));
  if (!pack_records<DRIVER_INFO_3W>(drivers.size(), pDriverInfo, cbBuf, pcbNeeded,
                                    [&](InfoPacker& k, size_t i, DRIVER_INFO_3W* r) { fill_driver(k, drivers[i], r); }))
    return FALSE;
  if (pcReturned) *pcReturned = static_cast<DWORD>(drivers.size());
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) try {
  if (!pDriverName || !load_driver(pDriverName)) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  if (!IsUserAnAdmin()) return fail(ERROR_ACCESS_DENIED);
  // A driver that a printer still names is kept. The comparison ignores case, so a different
  // spelling does not get past it.
  for (const auto& n : printer_names())
    if (auto p = load_printer(n); p && zrt::paths::equal_nocase(p->driver, pDriverName))
      return fail(ERROR_PRINTER_DRIVER_IN_USE);
  RegKey key;
  if (RegKey::open(kDriversKey, false, key) != ERROR_SUCCESS) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  return RegDeleteTreeW(key.get(), pDriverName) == ERROR_SUCCESS ? TRUE : fail(ERROR_UNKNOWN_PRINTER_DRIVER);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                        DWORD cbBuf, LPDWORD pcbNeeded) try {
  if (Level != 1) return fail(ERROR_INVALID_LEVEL);
  driver_directory();  // makes the folders
  std::u16string dir(kDriverDirWindows);
  // Counts bytes, two per character with the terminator: 37 characters need (37 + 1) * 2 = 76. The
  // size is stored before the buffer is checked, so a first call without a buffer learns it.
  DWORD needed = static_cast<DWORD>((dir.size() + 1) * 2);
  if (pcbNeeded) *pcbNeeded = needed;
  if (!pDriverDirectory || cbBuf < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pDriverDirectory, dir.c_str(), needed);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)
