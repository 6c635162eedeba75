// Registry access and the info-record packer.
#include <algorithm>

#include "internal.h"

namespace zrt::spool {

// Assigns out only after success, so a failed call leaves the caller's key as it was. The local
// copy supplies the terminating null that a string_view does not promise.
LONG RegKey::open(std::u16string_view path, bool create, RegKey& out) {
  std::u16string p(path);
  HKEY key = nullptr;
  LONG rc = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                     nullptr)
                   : RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (rc == ERROR_SUCCESS) out = RegKey(key);
  return rc;
}

void RegKey::close() {
  if (key_) RegCloseKey(key_);
  // With the handle nulled, a second call does nothing instead of closing it twice.
  key_ = nullptr;
}

std::optional<std::vector<BYTE>> RegKey::get_binary(std::u16string_view name, DWORD* type) const {
  std::u16string n(name);
  // One query for the usual small value; a larger one is read again at its size.
  std::vector<BYTE> data(512);
  // A 700-byte value fails at 512 with size set to 700, and the next pass fits. Looping, rather
  // than one retry, covers a value that grows between two queries.
  for (;;) {
    DWORD t = 0, size = static_cast<DWORD>(data.size());
    LONG rc = RegQueryValueExW(key_, n.c_str(), nullptr, &t, data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    if (type) *type = t;
    return data;
  }
}

std::optional<std::u16string> RegKey::get_string(std::u16string_view name) const {
  auto data = get_binary(name);
  if (!data) return std::nullopt;
  // Takes whole UTF-16 units, so 7 bytes give 3. Trailing nulls are stripped below, so a value
  // reads the same whether or not it was stored with its terminator.
  std::u16string s(data->size() / 2, u'\0');
  std::memcpy(s.data(), data->data(), s.size() * 2);
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

std::optional<DWORD> RegKey::get_dword(std::u16string_view name) const {
  auto data = get_binary(name);
  // Goes by size alone: a value of another type passes if it holds exactly 4 bytes.
  if (!data || data->size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), 4);
  return v;
}

std::vector<std::u16string> RegKey::get_multi_string(std::u16string_view name) const {
  std::vector<std::u16string> out;
  // get_string strips only the trailing nulls, so "a\0bc\0\0" arrives as "a\0bc" and splits at
  // index 1 into "a" and "bc". A missing value and an empty list both give an empty vector.
  auto s = get_string(name);
  if (!s) return out;
  size_t start = 0;
  while (start < s->size()) {
    size_t end = s->find(u'\0', start);
    if (end == std::u16string::npos) end = s->size();
    if (end > start) out.emplace_back(s->substr(start, end - start));
    start = end + 1;
  }
  return out;
}

LONG RegKey::set_string(std::u16string_view name, std::u16string_view value, DWORD type) const {
  std::u16string n(name), v(value);
  // The byte count includes the terminator: "abc" is stored as 8 bytes.
  return RegSetValueExW(key_, n.c_str(), 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                        static_cast<DWORD>((v.size() + 1) * 2));
}

LONG RegKey::set_dword(std::u16string_view name, DWORD value) const {
  std::u16string n(name);
  return RegSetValueExW(key_, n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

LONG RegKey::set_binary(std::u16string_view name, std::span<const BYTE> data, DWORD type) const {
  std::u16string n(name);
  return RegSetValueExW(key_, n.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG RegKey::set_multi_string(std::u16string_view name, const std::vector<std::u16string>& values) const {
  std::u16string all;
  for (const auto& v : values) {
    all += v;
    all += u'\0';
  }
  // This null ends the list: {"a", "bc"} becomes 6 units, 12 bytes. An empty list is stored as one
  // null.
  all += u'\0';
  std::u16string n(name);
  return RegSetValueExW(key_, n.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                        static_cast<DWORD>(all.size() * 2));
}

std::vector<std::u16string> RegKey::subkeys() const {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Set anew on each pass, because the call replaces the capacity with the length of the name it
    // returned.
    DWORD len = 256;
    LONG rc = RegEnumKeyExW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    out.emplace_back(name, len);
  }
  return out;
}

// With a null base_ this only advances the cursor, so a first run measures the space and a second,
// making the same calls in the same order, fills it. From cursor 5, "abc" starts at 6 and leaves
// the cursor at 14.
LPWSTR InfoPacker::put(std::u16string_view text) {
  cursor_ = (cursor_ + 1) & ~size_t{1};
  size_t at = cursor_;
  cursor_ += (text.size() + 1) * 2;
  if (!base_) return nullptr;
  auto* out = reinterpret_cast<LPWSTR>(base_ + at);
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  return out;
}

LPWSTR InfoPacker::put_multi(const std::vector<std::u16string>& texts) {
  std::u16string all;
  for (const auto& t : texts) {
    all += t;
    all += u'\0';
  }
  return put(all);  // put() adds the final terminator
}

void* InfoPacker::put_blob(std::span<const BYTE> data) {
  // Rounds the offset up to a multiple of 8, for example 14 to 16. The address is aligned only as
  // far as base_ itself is.
  cursor_ = (cursor_ + 7) & ~size_t{7};
  size_t at = cursor_;
  cursor_ += data.size();
  if (!base_) return nullptr;
  std::memcpy(base_ + at, data.data(), data.size());
  return base_ + at;
}

}  // namespace zrt::spool
