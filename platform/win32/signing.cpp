#include "platform/signing.h"

namespace qlm::signing {

// Publishing runs on the operator's Linux machine; this build only verifies.
bool GenerateKey(std::string&, std::string&) { return false; }
bool PublicKeyOf(std::string_view, std::string&) { return false; }
bool Sign(std::string_view, std::string_view, std::string&) { return false; }

}  // namespace qlm::signing
