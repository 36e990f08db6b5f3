// The character classes: the class index the service and configuration use (1 to 7), its
// key for styles and dots, its translated label, and the game's own class codes with their
// evolution tiers and full names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

struct AppState;

inline constexpr std::int32_t kClassIndexCount = 7;

// "dk", "dw", "elf", "mg", "dl", "sum", "rf" for 1 to 7; empty otherwise.
std::string_view ClassKeyForIndex(std::int32_t classIndex);
// The index of a class key; 0 when it is not one.
std::int32_t ClassIndexForKey(std::string_view key);
// The translated class label for 1 to 7, "-" otherwise.
std::string ClassLabelForIndex(const AppState& app, std::int32_t classIndex);
// 1, 2 or 3: how far the class code has evolved.
std::int32_t ClassTier(std::int32_t classCode);
// The English name of a class code, "-" beyond the known base classes.
std::string ClassNameForCode(std::int32_t classCode);
// The translated line for a running client's status number.
std::string InstanceStatusText(const AppState& app, std::int32_t status);

}  // namespace qlm
