// Judges a server profile by the rules file the configure step reads too (profile/rules.json),
// so that the tool and the build agree on what a usable profile is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qlm::profiletool {

// The member at a dotted path ("hwidMasks.0"); the shared Null when it is missing.
const JsonValue& MemberAt(const JsonValue& root, std::string_view path);

// Every fault of profileText, one line each, worded as the configure step words them; empty
// when the profile is usable. With development (a release build) every secret member that
// equals the development profile's is a fault too.
std::vector<std::string> ProfileFaults(std::string_view profileText, const JsonValue& rules,
                                       const JsonValue* development);

}  // namespace qlm::profiletool
