// FindResourceW and its companions over the modules' compiled-in tables.
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace {

struct Found {
  const std::byte* data;
  size_t size;
};

// Handles stay valid for the process: one record per resource found.
std::mutex lock;
// A deque, because push_back leaves existing elements where they are and each handle is the
// address of its record. A vector would move the records as it grew and break every handle already
// given out.
std::deque<Found> found;
// Keyed by where the bytes start, so finding the same resource again gives the same handle and
// adds no record.
std::map<const std::byte*, Found*> by_data;

HRSRC handle_of(std::span<const std::byte> data) {
  std::lock_guard g(lock);
  if (auto it = by_data.find(data.data()); it != by_data.end()) return reinterpret_cast<HRSRC>(it->second);
  found.push_back({data.data(), data.size()});
  by_data.emplace(data.data(), &found.back());
  return reinterpret_cast<HRSRC>(&found.back());
}

// Compares addresses only and never reads through h, so a stale or made-up value is turned down
// before a caller casts it to Found.
bool known(HRSRC h) {
  std::lock_guard g(lock);
  for (auto& f : found)
    if (reinterpret_cast<HRSRC>(&f) == h) return true;
  return false;
}

}  // namespace

ZRT_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!lpType || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IS_INTRESOURCE(lpType)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!IS_INTRESOURCE(lpName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto type = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpType));
  auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpName));
  auto data = zrt::modules::find_resource(hModule, type, id);
  // An empty span counts as not found, so no record ever has size 0.
  if (data.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return handle_of(data);
}

// Type and name come in the opposite order to FindResourceW, hence the swap; the language is
// ignored.
ZRT_API HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD) {
  return FindResourceW(hModule, lpName, lpType);
}

ZRT_API HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo || !known(hResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The HGLOBAL is the data pointer itself, which is why LockResource can return its argument
  // unchanged.
  return const_cast<std::byte*>(reinterpret_cast<Found*>(hResInfo)->data);
}

ZRT_API LPVOID LockResource(HGLOBAL hResData) { return hResData; }

ZRT_API DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo || !known(hResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(reinterpret_cast<Found*>(hResInfo)->size);
}

ZRT_API BOOL FreeResource(HGLOBAL) { return FALSE; }
