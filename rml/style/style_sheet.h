// A parsed style sheet: rules in source order with their specificity, indexed by the subject's
// id, first class or tag so an element only tests rules that could match it; and the
// @keyframes blocks, kept for animation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rml/style/declaration.h"
#include "rml/style/selector.h"

namespace qlm::rml {

struct StyleRule {
  Selector selector;
  std::uint32_t specificity = 0;
  std::uint32_t order = 0;
  std::shared_ptr<const std::vector<Declaration>> declarations;
};

struct Keyframe {
  std::vector<float> offsets;  // 0 to 1; "from" is 0, "to" is 1
  std::vector<Declaration> declarations;
};

struct KeyframesBlock {
  std::string name;
  std::vector<Keyframe> frames;
};

class StyleSheet {
 public:
  void AddRule(Selector selector, std::shared_ptr<const std::vector<Declaration>> declarations);
  void AddKeyframes(KeyframesBlock block);
  // Appends another sheet's rules after this one's, as a later <link> or <style> would.
  void Append(const StyleSheet& other);

  const std::vector<StyleRule>& Rules() const { return rules_; }
  const std::vector<KeyframesBlock>& Keyframes() const { return keyframes_; }
  const KeyframesBlock* FindKeyframes(std::string_view name) const;

  // The rules matching subject, in cascade order: lowest specificity first, then source order.
  // ancestors is the OR of ElementBits over the subject's ancestors, when the caller knows it.
  void MatchingRules(const SelectorSubject& subject, std::vector<const StyleRule*>& out,
                     std::uint64_t ancestors = ~std::uint64_t{0}) const;

 private:
  using Bucket = std::unordered_map<std::string, std::vector<std::uint32_t>>;
  std::vector<StyleRule> rules_;
  std::vector<KeyframesBlock> keyframes_;
  Bucket byId_, byClass_, byTag_;
  std::vector<std::uint32_t> universal_;
};

// Rules, selector lists, declarations, comments and @keyframes. Anything malformed is skipped
// with one log line per skipped piece; the rest of the sheet still applies.
StyleSheet ParseStyleSheet(std::string_view text, std::string_view sourceName);

}  // namespace qlm::rml
