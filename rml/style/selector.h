// Selectors: tag, #id, .class, [attribute], :hover, :active, :focus, compound, descendant and
// child combinators; specificity; matching against anything that answers SelectorSubject.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm::rml {

enum PseudoClass : std::uint8_t { kPseudoHover = 1, kPseudoActive = 2, kPseudoFocus = 4 };

// A cheap summary of a set of class names: one bit per name hash. A compound can only match
// when all of its bits are among the element's.
constexpr std::uint64_t NameBit(char prefix, std::string_view name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  if (prefix) h = (h ^ static_cast<unsigned char>(prefix)) * 16777619u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return std::uint64_t{1} << (h % 64);
}
constexpr std::uint64_t ClassBit(std::string_view name) { return NameBit(0, name); }
// The bits an element contributes to its descendants' ancestor summary.
std::uint64_t ElementBits(std::string_view tag, std::string_view id, std::uint64_t classMask);
// And those of its state pseudo-classes, which change more often: a rule naming :hover on an
// ancestor is dropped at once while nothing above the element is hovered.
constexpr std::uint64_t PseudoBits(std::uint8_t pseudo) {
  std::uint64_t bits = 0;
  if (pseudo & kPseudoHover) bits |= NameBit(':', "hover");
  if (pseudo & kPseudoActive) bits |= NameBit(':', "active");
  if (pseudo & kPseudoFocus) bits |= NameBit(':', "focus");
  return bits;
}

// What matching needs to know of an element; the element tree implements it.
class SelectorSubject {
 public:
  virtual std::uint64_t SelectorClassMask() const = 0;
  virtual const std::string& SelectorTag() const = 0;
  virtual const std::string& SelectorId() const = 0;
  virtual const std::vector<std::string>& SelectorClasses() const = 0;
  virtual bool SelectorHasAttribute(std::string_view name, const std::string** value) const = 0;
  virtual std::uint8_t SelectorPseudo() const = 0;
  virtual const SelectorSubject* SelectorParent() const = 0;

 protected:
  ~SelectorSubject() = default;
};

struct AttributeTest {
  std::string name;
  std::optional<std::string> value;  // [name=value]; presence only when empty
};

struct CompoundSelector {
  std::string tag;  // empty or "*" matches any
  std::string id;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
  std::uint8_t pseudo = 0;
  std::uint64_t classMask = 0;  // ClassBit of every class
};

enum class Combinator : std::uint8_t { Descendant, Child };

struct Selector {
  std::vector<CompoundSelector> compounds;  // left to right
  std::vector<Combinator> combinators;      // combinators[i] joins compounds[i] and [i + 1]
  // ClassBit of every class, "#id", "<tag" and state pseudo-class the ancestors must have;
  // lets the cascade drop a rule without walking up the tree.
  std::uint64_t ancestorMask = 0;

  // ids, then classes, attributes and pseudo-classes, then tags, packed so that a plain
  // integer comparison orders them.
  std::uint32_t Specificity() const;
  const CompoundSelector& Subject() const { return compounds.back(); }
};

// One selector; empty for anything we do not understand, which drops the rule.
std::optional<Selector> ParseSelector(std::string_view text);
// A comma-separated list; empty when any member is invalid (as CSS drops the whole rule).
std::vector<Selector> ParseSelectorList(std::string_view text);

bool MatchesCompound(const CompoundSelector& compound, const SelectorSubject& subject);
bool Matches(const Selector& selector, const SelectorSubject& subject);

}  // namespace qlm::rml
