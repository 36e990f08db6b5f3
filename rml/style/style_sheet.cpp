/*
 * Stores rules and finds those that apply to an element. AddRule files each rule's index in a
 * single bucket chosen from its rightmost compound, and MatchingRules tests only the buckets the
 * element's tag, id and classes lead to, then sorts the hits. Buckets hold indices because rules_
 * may reallocate as it grows. For the same reason, pointers handed out last only until the sheet
 * is next changed.
 */
#include "rml/style/style_sheet.h"

#include <algorithm>

namespace qlm::rml {

// The selector needs at least one compound, as Subject() takes the last one.
void StyleSheet::AddRule(Selector selector, std::shared_ptr<const std::vector<Declaration>> declarations) {
  const auto index = static_cast<std::uint32_t>(rules_.size());
  const CompoundSelector& subject = selector.Subject();
  if (!subject.id.empty()) {
    byId_[subject.id].push_back(index);
  } else if (!subject.classes.empty()) {
    // One class is enough as a key: an element matching "p.a.b" lists both classes, so it reaches
    // bucket "a" anyway.
    byClass_[subject.classes.front()].push_back(index);
  } else if (!subject.tag.empty()) {
    byTag_[subject.tag].push_back(index);
  } else {
    universal_.push_back(index);
  }
  StyleRule rule;
  rule.specificity = selector.Specificity();
  rule.order = index;
  // Moved only after the buckets and the specificity are done, because subject refers into
  // selector.
  rule.selector = std::move(selector);
  rule.declarations = std::move(declarations);
  rules_.push_back(std::move(rule));
}

void StyleSheet::AddKeyframes(KeyframesBlock block) {
  // A later block of the same name replaces the earlier one.
  for (KeyframesBlock& existing : keyframes_) {
    if (existing.name == block.name) {
      existing = std::move(block);
      return;
    }
  }
  keyframes_.push_back(std::move(block));
}

void StyleSheet::Append(const StyleSheet& other) {
  // Going through AddRule gives each rule a new index and order here, while its declarations stay
  // shared between the sheets.
  for (const StyleRule& rule : other.rules_) AddRule(rule.selector, rule.declarations);
  for (const KeyframesBlock& block : other.keyframes_) AddKeyframes(block);
}

const KeyframesBlock* StyleSheet::FindKeyframes(std::string_view name) const {
  for (const KeyframesBlock& block : keyframes_) {
    if (block.name == name) return &block;
  }
  return nullptr;
}

void StyleSheet::MatchingRules(const SelectorSubject& subject, std::vector<const StyleRule*>& out,
                               std::uint64_t ancestors) const {
  out.clear();
  auto test = [&](const std::vector<std::uint32_t>& indices) {
    for (std::uint32_t index : indices) {
      const Selector& selector = rules_[index].selector;
      // Skips a rule when a bit it needs is absent above the element. The default of all ones
      // makes ~ancestors zero, which turns this filter off.
      if ((selector.ancestorMask & ~ancestors) != 0) continue;
      if (Matches(selector, subject)) out.push_back(&rules_[index]);
    }
  };
  auto testBucket = [&](const Bucket& bucket, const std::string& key) {
    if (key.empty() || bucket.empty()) return;
    const auto found = bucket.find(key);
    if (found != bucket.end()) test(found->second);
  };
  test(universal_);
  testBucket(byTag_, subject.SelectorTag());
  testBucket(byId_, subject.SelectorId());
  const std::vector<std::string>& classes = subject.SelectorClasses();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // An element listing a class twice must not collect that bucket twice.
    if (std::find(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(i), classes[i]) !=
        classes.begin() + static_cast<std::ptrdiff_t>(i)) {
      continue;
    }
    testBucket(byClass_, classes[i]);
  }
  // Order is unique within a sheet, so ties in specificity are fully resolved and no stable sort
  // is needed.
  std::sort(out.begin(), out.end(), [](const StyleRule* a, const StyleRule* b) {
    return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
  });
}

}  // namespace qlm::rml
