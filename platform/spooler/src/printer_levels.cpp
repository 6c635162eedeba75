// Printer information levels 3, 6, 7, 8 and 9, the per-user DEVMODE and the
// renaming of a printer.
#include "internal.h"
#include "win/identity.h"

namespace zrt::spool {
namespace {

// Subkey of a printer's own key; it holds one binary value per user, named after the user.
constexpr std::u16string_view kUserDevmodeKey = u"PerUserDevMode";

std::u16string user_name() {
  WCHAR name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size)) return u"";
  return std::u16string(name);
}

// A missing key or value gives an empty vector, which fill_extra_info reports as a null pDevMode.
std::vector<BYTE> user_devmode(const PrinterRecord& p) {
  RegKey key;
  if (RegKey::open(printer_key_path(p.name) + u"\\" + std::u16string(kUserDevmodeKey), false, key) != ERROR_SUCCESS)
    return {};
  return key.get_binary(user_name()).value_or(std::vector<BYTE>{});
}

// Copies a key's values and subkeys below another (open) key.
LONG copy_tree(HKEY from, HKEY to) {
  for (DWORD i = 0;; ++i) {
    std::u16string name(16384, u'\0');
    DWORD chars = static_cast<DWORD>(name.size()), type = 0, bytes = 0;
    // The first call passes no data buffer and only learns the size of the value; the second one
    // fetches it.
    LONG rc = RegEnumValueW(from, i, name.data(), &chars, nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<BYTE> data(bytes);
    // The first call replaced chars with the length of the name, so it must be set back to the
    // full buffer size before the name is read again.
    chars = static_cast<DWORD>(name.size());
    rc = RegEnumValueW(from, i, name.data(), &chars, nullptr, &type, data.data(), &bytes);
    if (rc != ERROR_SUCCESS) return rc;
    name.resize(chars);
    // The first error ends the copy and leaves what was already written; rename_printer deletes
    // the partial tree.
    if ((rc = RegSetValueExW(to, name.c_str(), 0, type, data.data(), bytes)) != ERROR_SUCCESS) return rc;
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    LONG rc = RegEnumKeyExW(from, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    std::u16string sub(name, chars);
    HKEY src = nullptr, dst = nullptr;
    if ((rc = RegOpenKeyExW(from, sub.c_str(), 0, KEY_READ, &src)) != ERROR_SUCCESS) return rc;
    RegKey src_key(src);
    if ((rc = RegCreateKeyExW(to, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr)) != ERROR_SUCCESS)
      return rc;
    RegKey dst_key(dst);
    // Each subkey is created first and then filled by the same function, down to keys without
    // subkeys.
    if ((rc = copy_tree(src, dst)) != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Size of the fixed structure alone; strings and blobs go through the InfoPacker. Zero means that
// the level is not handled here.
size_t extra_info_size(DWORD level) {
  switch (level) {
    case 3: return sizeof(PRINTER_INFO_3);
    case 6: return sizeof(PRINTER_INFO_6);
    case 7: return sizeof(PRINTER_INFO_7W);
    case 8: return sizeof(PRINTER_INFO_8W);
    case 9: return sizeof(PRINTER_INFO_9W);
  }
  return 0;
}

// The caller must provide at least extra_info_size(level) bytes at out; other levels leave it
// untouched.
void fill_extra_info(DWORD level, InfoPacker& k, const PrinterRecord& p, BYTE* out) {
  switch (level) {
    case 3: reinterpret_cast<PRINTER_INFO_3*>(out)->pSecurityDescriptor = nullptr; break;
    case 6: reinterpret_cast<PRINTER_INFO_6*>(out)->dwStatus = p.status; break;
    case 7: {
      auto* r = reinterpret_cast<PRINTER_INFO_7W*>(out);
      RegKey key;
      // A printer whose key or DsAction value cannot be read is reported as not published.
      DWORD action = DSPRINT_UNPUBLISH;
      if (RegKey::open(printer_key_path(p.name), false, key) == ERROR_SUCCESS)
        action = key.get_dword(u"DsAction").value_or(DSPRINT_UNPUBLISH);
      r->pszObjectGUID = k.put(u"");
      r->dwAction = action;
      break;
    }
    case 8:
    case 9: {
      // Level 8 gives the printer's DEVMODE, level 9 the current user's. Both structures consist
      // of a single pDevMode, so one cast serves both.
      auto dm = level == 8 ? reported_devmode(p) : user_devmode(p);
      auto* r = reinterpret_cast<PRINTER_INFO_8W*>(out);
      r->pDevMode = dm.empty() ? nullptr : static_cast<LPDEVMODEW>(k.put_blob(dm));
      break;
    }
  }
}

BOOL set_user_devmode(const PrinterRecord& p, const DEVMODEW* devmode) {
  RegKey key;
  LONG rc = RegKey::open(printer_key_path(p.name) + u"\\" + std::u16string(kUserDevmodeKey), true, key);
  if (rc != ERROR_SUCCESS) return fail(static_cast<DWORD>(rc));
  std::u16string user = user_name();
  // A null devmode removes the user's entry; the result of the deletion is not looked at, so a
  // user who had none also gets TRUE.
  if (!devmode) {
    RegDeleteValueW(key.get(), user.c_str());
    return TRUE;
  }
  // The structure must reach at least through dmFields, which also covers dmDriverExtra, needed
  // for the length below. With dmSize 220 and dmDriverExtra 100, 320 bytes are stored, so the
  // caller's block must be that long.
  if (devmode->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return fail(ERROR_INVALID_PARAMETER);
  auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  rc = key.set_binary(user, {bytes, size_t{devmode->dmSize} + devmode->dmDriverExtra});
  return rc == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(rc));
}

// A name becomes part of a registry path, where a backslash would start another level. A length of
// 220 still passes, 221 does not.
DWORD check_new_printer_name(std::u16string_view name) {
  if (name.empty() || name.find_first_of(u"\\,!") != std::u16string_view::npos || name.size() > 220)
    return ERROR_INVALID_PRINTER_NAME;
  return ERROR_SUCCESS;
}

// The registry cannot tell "Office" from "OFFICE", so a change of case alone keeps the key and
// rewrites only its Name value. Any other rename copies the tree to a new key, moves the jobs and
// then deletes the old key; a failure before that leaves the old key in place.
DWORD rename_printer(const std::u16string& old_name, const std::u16string& new_name) {
  if (DWORD rc = check_new_printer_name(new_name); rc != ERROR_SUCCESS) return rc;
  bool case_only = zrt::paths::equal_nocase(old_name, new_name);
  if (!case_only && load_printer(new_name)) return ERROR_PRINTER_ALREADY_EXISTS;
  RegKey printers;
  if (LONG rc = RegKey::open(kPrintersKey, false, printers); rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  if (!case_only) {
    RegKey from, to;
    if (LONG rc = RegKey::open(printer_key_path(old_name), false, from); rc != ERROR_SUCCESS)
      return ERROR_INVALID_PRINTER_NAME;
    if (LONG rc = RegKey::open(printer_key_path(new_name), true, to); rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    if (LONG rc = copy_tree(from.get(), to.get()); rc != ERROR_SUCCESS) {
      // Nothing half made stays behind; the printer keeps its old name.
      to = RegKey();
      RegDeleteTreeW(printers.get(), new_name.c_str());
      return static_cast<DWORD>(rc);
    }
  }
  {
    RegKey key;
    // The copied tree still carries the old Name value, so it is overwritten under the new key.
    if (LONG rc = RegKey::open(printer_key_path(new_name), false, key); rc == ERROR_SUCCESS) key.set_string(u"Name", new_name);
  }
  rename_jobs(old_name, new_name);
  // After a change of case alone, old_name still leads to the live key, and deleting it would
  // remove the printer itself.
  if (!case_only) RegDeleteTreeW(printers.get(), old_name.c_str());
  // Logged under the old name with the new one attached: notifications match the row by the name
  // they know and then switch to the new one.
  note_change(old_name, PRINTER_CHANGE_SET_PRINTER, 0, new_name);
  return ERROR_SUCCESS;
}

}  // namespace zrt::spool
