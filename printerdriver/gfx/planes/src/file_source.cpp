/*
 * Serves positioned reads of input files through one interface, from regular files on the host or
 * from byte vectors held in memory. Opening gives null when there is no such file, while a failing
 * call on an open file gives an empty optional. A read that meets the end is no failure: it
 * returns the smaller count, and the caller decides whether that is enough.
 */
#include "cpdplanes/file_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace cpd::planes {
namespace {

class HostFile : public InputFile {
 public:
  HostFile(std::string path, std::ifstream stream) : path_(std::move(path)), in_(std::move(stream)) {}

  std::optional<uint64_t> Size() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

  std::optional<int64_t> ModificationTime() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

  std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> out) override {
    // An earlier read that ran into the end leaves the fail bit set, and seekg would then do
    // nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_) return std::nullopt;
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Reaching the end sets only eof and fail, so a short read passes here and gcount tells its
    // length.
    if (in_.bad()) return std::nullopt;
    return static_cast<size_t>(in_.gcount());
  }

 private:
  std::string path_;
  std::ifstream in_;
};

class HostFileSource : public FileSource {
 public:
  std::unique_ptr<InputFile> Open(const std::string& path) override {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    return std::make_unique<HostFile>(path, std::move(in));
  }
};

class MemoryFile : public InputFile {
 public:
  MemoryFile(std::shared_ptr<const std::vector<uint8_t>> bytes, int64_t mtime)
      : bytes_(std::move(bytes)), mtime_(mtime) {}
  std::optional<uint64_t> Size() override { return bytes_->size(); }
  std::optional<int64_t> ModificationTime() override { return mtime_; }
  std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> out) override {
    // Also keeps the subtraction below from wrapping. With 10 bytes held, 4 asked at offset 8 give
    // 2.
    if (offset >= bytes_->size()) return 0;
    size_t n = std::min(out.size(), static_cast<size_t>(bytes_->size() - offset));
    if (n) std::memcpy(out.data(), bytes_->data() + offset, n);
    return n;
  }

 private:
  // Shared with the map entry, so an open file stays readable after Remove or a second Add.
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  int64_t mtime_;
};

}  // namespace

FileSource& HostFiles() {
  static HostFileSource source;
  return source;
}

void MemoryFiles::Add(const std::string& path, std::vector<uint8_t> bytes, int64_t mtime) {
  files_[path] = Entry{std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), mtime};
}

void MemoryFiles::Remove(const std::string& path) { files_.erase(path); }

std::unique_ptr<InputFile> MemoryFiles::Open(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(it->second.bytes, it->second.mtime);
}

}  // namespace cpd::planes
