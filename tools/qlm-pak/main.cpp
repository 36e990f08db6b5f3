// qlm-pak: builds, lists, checks and unpacks the launcher's REZOZ01 asset paks.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/assets.h"
#include "platform/fs.h"
#include "tools/qlm-pak/pak_builder.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  qlm-pak build OUT.pak DIR...   pack every file below each DIR; names are the files'\n"
    "                                 paths relative to the current folder, e.g. ui/launcher.rml\n"
    "  qlm-pak list PAK               one line per entry: name, size, offset\n"
    "  qlm-pak check PAK              parse the directory; prints \"ok: N entries\"\n"
    "  qlm-pak extract PAK DIR        write every entry below DIR\n"
    "  qlm-pak --help                 this text\n"
    "Exit status is 0 on success, 1 on failure, 2 on a usage error.\n";

// Progress is worth showing only when reading takes noticeable time.
constexpr std::uint64_t kProgressThreshold = 64ull << 20;

// Returns the exit status, so that a command can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-pak: %s\n", message.c_str());
  return 1;
}

// The counterpart of Fail for a command line that cannot be carried out as written: status 2 and a
// pointer to the help.
int Usage(const std::string& message) {
  std::fprintf(stderr, "qlm-pak: %s (see qlm-pak --help)\n", message.c_str());
  return 2;
}

// Reads the whole pak into memory and parses its directory. Both kinds of failure put the file's
// name into error, so callers pass it on as it is.
bool LoadPak(const std::string& file, std::string& pak, std::vector<qlm::Assets::Entry>& entries,
             std::string& error) {
  if (!qlm::ReadWholeFile(file, pak)) {
    error = file + ": cannot read";
    return false;
  }
  std::string reason;
  if (!qlm::Assets::ParseDirectory(pak, entries, &reason)) {
    error = file + ": " + reason;
    return false;
  }
  return true;
}

// The pak is put together in memory and OUT is written as the last step, so a failure while
// collecting or building leaves an existing file untouched.
int Build(const std::string& out, const std::vector<std::string>& folders) {
  std::error_code ec;
  // Entry names are relative to this folder, so without it there is nothing to name the files by.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return Fail("cannot determine the current folder: " + ec.message());

  bool shown = false;
  const qlm::pak::Progress progress = [&](std::uint64_t done, std::uint64_t total) {
    // An empty total leaves here too, which keeps the division below from meeting zero.
    if (total < kProgressThreshold) return;
    // The carriage return makes each report overwrite the last one: 48 MiB of 96 MiB shows as "
    // 50%".
    std::fprintf(stderr, "\rqlm-pak: reading %3u%%", static_cast<unsigned>(done * 100 / total));
    shown = true;
  };
  std::vector<qlm::pak::SourceFile> files;
  std::string error;
  const bool collected = qlm::pak::CollectFiles(cwd, folders, files, error, progress);
  // Ends the progress line before an error or the result is printed; small builds printed none and
  // need no line break.
  if (shown) std::fputc('\n', stderr);
  if (!collected) return Fail(error);

  // Counted now because files is moved into BuildPak.
  const std::size_t count = files.size();
  std::string pak;
  if (!qlm::pak::BuildPak(std::move(files), pak, error)) return Fail(error);
  if (!qlm::WriteFileAtomic(out, pak.data(), pak.size())) return Fail(out + ": cannot write");
  std::printf("%s: %zu entries, %zu bytes\n", out.c_str(), count, pak.size());
  return 0;
}

int List(const std::string& file) {
  std::string pak, error;
  std::vector<qlm::Assets::Entry> entries;
  if (!LoadPak(file, pak, entries, error)) return Fail(error);
  // The fields are separated by tabs, so a name with blanks in it still splits cleanly.
  for (const qlm::Assets::Entry& e : entries) {
    std::printf("%s\t%lu\t%lu\n", e.name.c_str(), static_cast<unsigned long>(e.size),
                static_cast<unsigned long>(e.offset));
  }
  return 0;
}

// The verdict rests on ParseDirectory alone; the contents of the entries are not looked at here.
int Check(const std::string& file) {
  std::string pak, error;
  std::vector<qlm::Assets::Entry> entries;
  if (!LoadPak(file, pak, entries, error)) return Fail(error);
  std::printf("ok: %zu entries\n", entries.size());
  return 0;
}

int Extract(const std::string& file, const std::string& folder) {
  std::string pak, error;
  std::vector<qlm::Assets::Entry> entries;
  if (!LoadPak(file, pak, entries, error)) return Fail(error);
  // Unlike LoadPak's errors, this one gets the pak's name added here.
  if (!qlm::pak::ExtractPak(pak, entries, folder, error)) return Fail(file + ": " + error);
  std::printf("%s: %zu entries written to %s\n", file.c_str(), entries.size(), folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program's name. With an argc of 0 both ends are argv itself and the list is
  // empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "build") {
    // The command itself counts, so 3 words mean OUT.pak and one DIR; the words from the third on
    // are the folders.
    if (args.size() < 3) return Usage("build needs OUT.pak and at least one DIR");
    return Build(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (command == "list" || command == "check") {
    if (args.size() != 2) return Usage(command + " needs exactly one PAK");
    return command == "list" ? List(args[1]) : Check(args[1]);
  }
  if (command == "extract") {
    if (args.size() != 3) return Usage("extract needs PAK and DIR");
    return Extract(args[1], args[2]);
  }
  return Usage("unknown command '" + command + "'");
}
