// qlm-premium: makes and inspects the premium pack that names the launcher service and the
// server. The pack is keyed by the server profile of this build, like the launcher itself.
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "platform/random.h"
#include "tools/common/options.h"
#include "update/premium_pack.h"

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  qlm-premium make --server-name NAME --host HOST --port PORT [--kind K] [--compress] OUT\n"
    "      writes a premium pack naming the server and the launcher service (NAME and HOST at most\n"
    "      32 bytes each); --compress stores its content LZNT1-compressed\n"
    "  qlm-premium show FILE\n"
    "      checks a pack and prints what the launcher would read from it\n"
    "  qlm-premium --help\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-premium: %s\n", message.c_str());
  return 1;
}

int Make(int argc, char** argv) {
  std::string name, host, out;
  unsigned long port = 0, kind = 1;
  bool havePort = false, compress = false;
  qlm::tools::OptionParser parser("%s needs a value", "unknown option %s");
  parser.Text("--server-name", name)
      .Text("--host", host)
      .Value(
          "--port",
          [&](const std::string& v) {
            std::uint64_t n = 0;
            if (!qlm::tools::ParseNumber(v, 0, 65535, n)) return std::string("--port needs a number from 0 to 65535");
            port = static_cast<unsigned long>(n);
            havePort = true;
            return std::string();
          },
          "--port needs a number from 0 to 65535")
      .Number("--kind", 0, 255, kind, "--kind needs a number from 0 to 255")
      .Flag("--compress", compress)
      .HelpNames({})
      .Words([&](const std::string& word) {
        if (!out.empty()) return std::string("only one output file can be given");
        out = word;
        return std::string();
      });
  const auto parsed = parser.Parse(argc, argv, 2);
  if (parsed.outcome != qlm::tools::OptionParser::Outcome::Run) return Fail(parsed.message);
  if (out.empty()) return Fail("no output file given (see --help)");
  if (name.empty()) return Fail("--server-name is required");
  if (host.empty()) return Fail("--host is required");
  if (!havePort) return Fail("--port is required");
  if (name.size() > 32) return Fail("the server name is longer than 32 bytes");
  if (host.size() > 32) return Fail("the host is longer than 32 bytes");

  // A record of type 1 is what the launcher reads; the content length prefix follows the format.
  std::string content;
  const std::string record = qlm::premium::MakeInfoRecord(static_cast<std::uint8_t>(kind), name, host,
                                                          static_cast<std::uint16_t>(port));
  const std::uint32_t type = 1, length = static_cast<std::uint32_t>(record.size());
  for (int b = 0; b < 4; ++b) content.push_back(static_cast<char>((type >> (8 * b)) & 0xff));
  for (int b = 0; b < 4; ++b) content.push_back(static_cast<char>((length >> (8 * b)) & 0xff));
  content += record;

  std::string salt(16, '\0'), iv(16, '\0');
  if (!qlm::SystemRandomBytes(salt.data(), salt.size()) || !qlm::SystemRandomBytes(iv.data(), iv.size()))
    return Fail("the system's random generator failed");
  const std::string pack = qlm::premium::SealPack(content, compress, salt, iv);
  if (pack.empty()) return Fail("cannot build the pack");
  if (!qlm::WriteFileAtomic(out, pack.data(), pack.size())) return Fail("cannot write " + out);
  std::printf("wrote %s (%zu bytes%s)\n", out.c_str(), pack.size(), compress ? ", compressed" : "");
  return 0;
}

int Show(int argc, char** argv) {
  if (argc != 3) return Fail("show needs exactly one file (see --help)");
  const std::string path = argv[2];
  if (!qlm::FileExists(path)) return Fail("cannot read " + path);
  std::string content;
  if (!qlm::OpenPremiumPack(path, content))
    return Fail(path + " is not a valid premium pack for this profile (damaged, or made for another server)");
  const qlm::PremiumInfo info = qlm::PremiumInfoFromContent(content);
  if (info.serverName.empty() && info.serviceHost.empty() && info.servicePort == 0 && info.kind == 0)
    return Fail(path + " holds no usable server record");
  std::printf("kind: %u\n", static_cast<unsigned>(info.kind));
  std::printf("server name: %s\n", info.serverName.c_str());
  std::printf("service host: %s\n", info.serviceHost.c_str());
  std::printf("service port: %u\n", static_cast<unsigned>(info.servicePort));
  std::printf("launcher connects to: %s\n",
              info.hasServiceHost ? info.serviceHost.c_str() : "127.0.0.1 (default)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "make") return Make(argc, argv);
  if (command == "show") return Show(argc, argv);
  return Fail("unknown command " + command + " (see --help)");
}
