#include "platform/testing/files_testing.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dos/dos_file.h"

namespace fs = std::filesystem;

std::string readFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> readFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& content) {
  writeFile(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

bool makeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const fs::path probe = fs::is_directory(path) ? path / "probe" : path;
  auto writable = [&] {
    const bool opened = std::ofstream(probe, std::ios::app).is_open();
    if (opened && probe != path) fs::remove(probe);
    return opened;
  };
  if (writable()) denyAccessForTesting(path.string(), AccessDenial::ReadOnly);
  return true;
}

void makeWritable(const fs::path& path) {
  allowAccessForTesting(path.string());
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

std::string snapshotPath(const std::string& name) {
  const char* binary = std::getenv("VORN_BINARY_DIR");
  const fs::path folder = fs::path(binary ? binary : "/tmp") / "snapshots";
  fs::create_directories(folder);
  return (folder / name).string();
}

std::string readDosFile(std::string_view dosPath) {
  DosHandle handle;
  if (!dosOpen(dosPath, OpenMode::Read, &handle)) return "<cannot open>";
  std::string text;
  char buffer[4096];
  size_t done = 0;
  while (dosRead(handle, buffer, sizeof buffer, &done) && done > 0) text.append(buffer, done);
  if (!dosClose(handle)) return "<cannot close>";
  return text;
}

Status writeDosFile(std::string_view dosPath, std::string_view text) {
  DosHandle handle;
  Status s = dosCreate(dosPath, &handle);
  if (!s) return s;
  s = dosWrite(handle, text.data(), text.size());
  Status closed = dosClose(handle);
  return s ? closed : s;
}
