// The few file operations the plane stages need (open, size, modification time,
// read), so that the driver can point them at its own file calls and tests and
// fuzz targets at memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cpd::planes {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // The file's length in bytes; nullopt when it cannot be asked.
  virtual std::optional<uint64_t> Size() = 0;
  // Modification time in nanoseconds; nullopt when unknown (nothing is cached then).
  virtual std::optional<int64_t> ModificationTime() = 0;
  // Reads up to out.size() bytes from offset; fewer only at the end of the file.
  // nullopt when the read fails.
  virtual std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> out) = 0;
};

class FileSource {
 public:
  virtual ~FileSource() = default;
  // nullptr when the file cannot be opened for reading.
  virtual std::unique_ptr<InputFile> Open(const std::string& path) = 0;
};

// Files of the host, by host path.
FileSource& HostFiles();

// Files held in memory, by name (tests, fuzz targets).
class MemoryFiles : public FileSource {
 public:
  void Add(const std::string& path, std::vector<uint8_t> bytes, int64_t mtime = 0);
  void Remove(const std::string& path);
  std::unique_ptr<InputFile> Open(const std::string& path) override;

 private:
  struct Entry {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t mtime = 0;
  };
  std::map<std::string, Entry> files_;
};

}  // namespace cpd::planes
