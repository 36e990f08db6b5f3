/*
 * Holds the process-wide interface pointers and the shared font engine, and joins relative paths
 * to the folder of a base file. The interface pointers are null until set, and LoadFontFace uses
 * whichever file interface is current at the call, so that one must be set first.
 */
#include "rml/api/core.h"

#include <vector>

#include "rml/log.h"

namespace qlm::rml {

namespace {

FileInterface*& CurrentFiles() {
  static FileInterface* files = nullptr;
  return files;
}

bool IsAbsolute(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return true;
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

}  // namespace

void SetFileInterface(FileInterface* files) { CurrentFiles() = files; }
FileInterface* GetFileInterface() { return CurrentFiles(); }

namespace {
RenderInterface* currentRenderer = nullptr;
SystemInterface* currentSystem = nullptr;
}  // namespace

void SetRenderInterface(RenderInterface* renderer) { currentRenderer = renderer; }
RenderInterface* GetRenderInterface() { return currentRenderer; }
void SetSystemInterface(SystemInterface* system) { currentSystem = system; }
SystemInterface* GetSystemInterface() { return currentSystem; }

// The engine is built on the first call, and later calls return the same object.
FontEngine& GetFontEngine() {
  static FontEngine engine;
  return engine;
}

bool LoadFontFace(const std::string& path, bool fallback, std::string_view familyAlias) {
  FileInterface* files = GetFileInterface();
  if (!files) {
    Log(LogLevel::Error, "font face " + path + ": no file interface set");
    return false;
  }
  return GetFontEngine().LoadFontFace(*files, path, fallback, familyAlias);
}

// With base "ui/menu/main.rml" and path "../img/a.png" the joined text is "ui/menu/../img/a.png";
// ".." removes "menu" and the result is "ui/img/a.png".
std::string ResolveRelativePath(std::string_view base, std::string_view path) {
  if (IsAbsolute(path)) return std::string(path);
  const std::size_t slash = base.find_last_of("/\\");
  std::string joined = slash == std::string_view::npos ? std::string() : std::string(base.substr(0, slash + 1));
  joined += path;
  const bool rooted = IsAbsolute(joined);
  // The drive letter is kept out of the segments so that ".." cannot remove it: "C:/ui/../a"
  // becomes "C:" plus "/a".
  const std::string prefix = rooted && joined.size() >= 2 && joined[1] == ':' ? joined.substr(0, 2) : "";
  std::vector<std::string> segments;
  std::size_t start = prefix.size();
  while (start <= joined.size()) {
    std::size_t end = joined.find_first_of("/\\", start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // In a rooted path a ".." with nothing left to remove is dropped, so "/../a" gives "/a".
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(segment);  // above the base: kept, the file interface decides
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = prefix;
  if (rooted) out += '/';
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

}  // namespace qlm::rml
