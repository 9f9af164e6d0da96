#pragma once
// A fresh temporary directory, removed with everything in it when the object goes away.

#include <filesystem>
#include <string>
#include <vector>

namespace velmar::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for tests.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
// The names of the entries of a folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path& dir);

}  // namespace velmar::testing
