#include "tools/qlm-pak/pak_builder.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/fs.h"

namespace qlm::pak {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPakSize = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxNameSize = std::numeric_limits<std::uint16_t>::max();

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Names come from outside; keep the one-line error messages one line.
std::string Printable(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

void AppendU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void AppendU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

struct FoundFile {
  std::string name;
  fs::path path;
  std::uint64_t size = 0;
};

bool WalkFolder(const fs::path& root, const std::string& folder, std::vector<FoundFile>& found,
                std::string& error) {
  std::error_code ec;
  fs::path dir = FromUtf8(folder);
  if (dir.is_relative()) dir = root / dir;
  dir = dir.lexically_normal();
  const fs::path inside = dir.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") {
    error = folder + ": not inside the current folder";
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    error = folder + ": not a folder";
    return false;
  }
  fs::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    FoundFile file;
    file.path = it->path();
    file.name = Utf8(file.path.lexically_relative(root));
    file.size = it->file_size(ec);
    if (ec) break;
    found.push_back(std::move(file));
  }
  if (ec) {
    error = folder + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool CollectFiles(const fs::path& base, const std::vector<std::string>& folders,
                  std::vector<SourceFile>& files, std::string& error, const Progress& progress) {
  files.clear();
  std::error_code ec;
  const fs::path root = fs::absolute(base, ec).lexically_normal();
  if (ec) {
    error = Utf8(base) + ": " + ec.message();
    return false;
  }
  std::vector<FoundFile> found;
  for (const std::string& folder : folders) {
    if (!WalkFolder(root, folder, found, error)) return false;
  }

  // Refuse duplicates and oversized paks before reading gigabytes for nothing.
  std::vector<PlannedFile> planned;
  std::uint64_t total = 0;
  for (const FoundFile& f : found) {
    planned.push_back({f.name, f.size});
    total += f.size;
  }
  Layout layout;
  if (!PlanLayout(std::move(planned), layout, error)) return false;

  std::uint64_t done = 0;
  for (FoundFile& f : found) {
    SourceFile file;
    file.name = std::move(f.name);
    if (!ReadWholeFile(Utf8(f.path), file.bytes)) {
      error = file.name + ": cannot read";
      return false;
    }
    done += file.bytes.size();
    files.push_back(std::move(file));
    if (progress) progress(done, total);
  }
  return true;
}

bool PlanLayout(std::vector<PlannedFile> files, Layout& layout, std::string& error) {
  layout = Layout{};
  std::sort(files.begin(), files.end(),
            [](const PlannedFile& a, const PlannedFile& b) { return a.name < b.name; });

  std::uint64_t directoryEnd = 7 + 4;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].name;
    if (name.empty()) {
      error = "a file has an empty name";
      return false;
    }
    if (name.size() > kMaxNameSize) {
      error = Printable(name.substr(0, 64)) + "...: name longer than 65535 bytes";
      return false;
    }
    // The reader normalises names, and extracting must stay inside its folder: plain
    // relative paths only.
    if (Assets::Normalise(name) != name || !IsSafeEntryName(name)) {
      error = Printable(name) + ": name must be a relative path with '/' separators and no '.', '..' or ':'";
      return false;
    }
    if (i > 0 && files[i - 1].name == name) {
      error = Printable(name) + ": name given twice";
      return false;
    }
    directoryEnd += 2 + name.size() + 8;
  }
  if (files.size() > std::numeric_limits<std::uint32_t>::max() || directoryEnd > kMaxPakSize) {
    error = "directory too large for a pak";
    return false;
  }

  std::uint64_t offset = directoryEnd;
  for (const PlannedFile& f : files) {
    if (f.size > kMaxPakSize - offset) {
      error = "pak would exceed 4 GiB (at " + Printable(f.name) + ")";
      return false;
    }
    Assets::Entry entry;
    entry.name = f.name;
    entry.size = static_cast<std::uint32_t>(f.size);
    entry.offset = static_cast<std::uint32_t>(offset);
    layout.entries.push_back(std::move(entry));
    offset += f.size;
  }
  layout.directoryEnd = directoryEnd;
  layout.totalSize = offset;
  return true;
}

bool BuildPak(std::vector<SourceFile> files, std::string& pak, std::string& error) {
  pak.clear();
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  std::vector<PlannedFile> planned;
  planned.reserve(files.size());
  for (const SourceFile& f : files) planned.push_back({f.name, f.bytes.size()});
  Layout layout;
  if (!PlanLayout(std::move(planned), layout, error)) return false;

  pak.reserve(static_cast<std::size_t>(layout.totalSize));
  pak.append("REZOZ01", 7);
  AppendU32(pak, static_cast<std::uint32_t>(layout.entries.size()));
  for (const Assets::Entry& e : layout.entries) {
    AppendU16(pak, static_cast<std::uint16_t>(e.name.size()));
    pak += e.name;
    AppendU32(pak, e.size);
    AppendU32(pak, e.offset);
  }
  for (const SourceFile& f : files) pak += f.bytes;
  return true;
}

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string::npos || name.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string_view segment(name.data() + start, end - start);
    // Plain segments only: no climbing out, and the last one names a file, not a folder.
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool ExtractPak(const std::string& pak, const std::vector<Assets::Entry>& entries, const std::string& folder,
                std::string& error) {
  for (const Assets::Entry& e : entries) {
    if (!IsSafeEntryName(e.name)) {
      error = Printable(e.name) + ": refusing to write an entry outside the target folder";
      return false;
    }
    if (static_cast<std::uint64_t>(e.offset) + e.size > pak.size()) {
      error = Printable(e.name) + ": data past the end of the pak";
      return false;
    }
  }
  if (!CreateDirectories(folder)) {
    error = folder + ": cannot create the folder";
    return false;
  }
  for (const Assets::Entry& e : entries) {
    std::string path = folder;
    path += PathSeparator();
    for (char c : e.name) path += (c == '/') ? PathSeparator() : c;
    if (!WriteFileAtomic(path, pak.data() + e.offset, e.size)) {
      error = Printable(e.name) + ": cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace qlm::pak
