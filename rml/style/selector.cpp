/*
 * Parses selector text into compounds joined by combinators, then tests the result against an
 * element. SelectorReader moves a single cursor through the text, and its first failure discards
 * the whole selector. Parsing also records hash bits: a class mask per compound, and an ancestor
 * mask that lets a caller reject a selector without walking the tree. Matching runs the other way,
 * from the rightmost compound at the subject up through SelectorParent. The masks can only rule a
 * match out, so names are still compared afterwards.
 */
#include "rml/style/selector.h"

#include <algorithm>

#include "rml/css_text.h"

namespace qlm::rml {

namespace {

// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 name stays in one piece. A
// name may also start with a digit.
bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Holds a view of the text, which must outlive the reader. The cursor is not rewound, so one
// reader serves one Read call.
class SelectorReader {
 public:
  explicit SelectorReader(std::string_view text) : text_(text) {}

  // Alternates compound and combinator, so a result has one combinator fewer than compounds: "ul >
  // li a" gives three compounds and {Child, Descendant}. Blank text fails, while spaces at either
  // end are accepted.
  std::optional<Selector> Read() {
    Selector selector;
    SkipSpace();
    while (pos_ < text_.size()) {
      CompoundSelector compound;
      if (!ReadCompound(compound)) return std::nullopt;
      selector.compounds.push_back(std::move(compound));
      // A space may be the descendant combinator or mere padding before '>', so the decision waits
      // for the next character.
      const bool spaced = SkipSpace();
      if (pos_ >= text_.size()) break;
      if (text_[pos_] == '>') {
        ++pos_;
        SkipSpace();
        selector.combinators.push_back(Combinator::Child);
      } else if (spaced) {
        selector.combinators.push_back(Combinator::Descendant);
      } else {
        return std::nullopt;
      }
      if (pos_ >= text_.size()) return std::nullopt;  // a dangling combinator
    }
    if (selector.compounds.empty()) return std::nullopt;
    // The last compound is the subject itself and stays out of the mask. For "ul.menu > li" the
    // mask holds the bits of "<ul" and of the class "menu", but not of "<li".
    for (std::size_t i = 0; i + 1 < selector.compounds.size(); ++i) {
      const CompoundSelector& c = selector.compounds[i];
      selector.ancestorMask |= ElementBits(c.tag, c.id, c.classMask) | PseudoBits(c.pseudo);
    }
    return selector;
  }

 private:
  bool SkipSpace() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    return pos_ != start;
  }

  std::string ReadIdent() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Entered with the cursor on '[' and leaves it just past ']'. The name is lowercased and the
  // value keeps its case. "[x=]" stores an empty value that must be equalled, whereas "[x]" stores
  // none and tests presence only.
  bool ReadAttribute(CompoundSelector& compound) {
    ++pos_;
    SkipSpace();
    AttributeTest test;
    test.name = Lower(ReadIdent());
    SkipSpace();
    if (test.name.empty() || pos_ >= text_.size()) return false;
    if (text_[pos_] == '=') {
      ++pos_;
      SkipSpace();
      if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
        const char quote = text_[pos_];
        // A quoted value runs to the same quote character, so it may contain ']' or spaces that
        // would end an unquoted one.
        const std::size_t end = text_.find(quote, pos_ + 1);
        if (end == std::string_view::npos) return false;
        test.value = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end + 1;
      } else {
        test.value = ReadIdent();
      }
      SkipSpace();
    }
    if (pos_ >= text_.size() || text_[pos_] != ']') return false;
    ++pos_;
    compound.attributes.push_back(std::move(test));
    return true;
  }

  bool ReadPseudo(CompoundSelector& compound) {
    ++pos_;
    const std::string name = Lower(ReadIdent());
    if (name == "hover") {
      compound.pseudo |= kPseudoHover;
    } else if (name == "active") {
      compound.pseudo |= kPseudoActive;
    } else if (name == "focus") {
      compound.pseudo |= kPseudoFocus;
    } else {
      // An unknown state fails the selector instead of being ignored, which would make the rule
      // match too widely. "::before" ends here too, as the name after the first colon is empty.
      return false;
    }
    return true;
  }

  bool ReadCompound(CompoundSelector& compound) {
    if (pos_ < text_.size() && text_[pos_] == '*') {
      ++pos_;
    } else if (pos_ < text_.size() && IsIdentChar(text_[pos_])) {
      compound.tag = Lower(ReadIdent());
    }
    // "*" leaves the tag empty, so the character just consumed tells a bare "*" from a compound
    // where nothing was read.
    bool any = !compound.tag.empty() || (pos_ > 0 && text_[pos_ - 1] == '*');
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '#' || c == '.') {
        ++pos_;
        std::string name = ReadIdent();
        if (name.empty()) return false;
        if (c == '#') {
          // An element has one id, so "#a#b" could not match and is refused, while "#a#a" is
          // accepted.
          if (!compound.id.empty() && compound.id != name) return false;
          compound.id = std::move(name);
        } else {
          compound.classMask |= ClassBit(name);
          compound.classes.push_back(std::move(name));
        }
      } else if (c == '[') {
        if (!ReadAttribute(compound)) return false;
      } else if (c == ':') {
        if (!ReadPseudo(compound)) return false;
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The '<' and '#' prefixes make tag "menu", id "menu" and class "menu" hash differently. Both
// sides of an ancestor test must build their bits this way, or rules that match would be dropped.
std::uint64_t ElementBits(std::string_view tag, std::string_view id, std::uint64_t classMask) {
  std::uint64_t bits = classMask;
  if (!tag.empty()) bits |= NameBit('<', tag);
  if (!id.empty()) bits |= NameBit('#', id);
  return bits;
}

std::uint32_t Selector::Specificity() const {
  std::uint32_t ids = 0, classes = 0, tags = 0;
  for (const CompoundSelector& c : compounds) {
    if (!c.id.empty()) ++ids;
    classes += static_cast<std::uint32_t>(c.classes.size() + c.attributes.size());
    // Each pass clears the lowest set bit, so hover with focus (5) goes 5, 4, 0 and adds two.
    for (std::uint8_t bits = c.pseudo; bits; bits &= static_cast<std::uint8_t>(bits - 1)) ++classes;
    if (!c.tag.empty()) ++tags;
  }
  // Each count gets eight bits, so capping at 255 stops 256 classes from carrying into the id
  // field. "#a .b.c p" packs to 1 << 16 | 2 << 8 | 1, or 66049.
  auto clamp = [](std::uint32_t v) { return std::min<std::uint32_t>(v, 255); };
  return clamp(ids) << 16 | clamp(classes) << 8 | clamp(tags);
}

std::optional<Selector> ParseSelector(std::string_view text) { return SelectorReader(text).Read(); }

std::vector<Selector> ParseSelectorList(std::string_view text) {
  std::vector<Selector> out;
  std::size_t start = 0;
  // With <= a trailing comma still yields an empty last piece, so "a," is invalid as a whole.
  // After the real last piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::optional<Selector> selector = ParseSelector(text.substr(start, comma - start));
    if (!selector) return {};
    out.push_back(std::move(*selector));
    start = comma + 1;
  }
  return out;
}

namespace {

// Names are short and mostly differ in length or first letter; both are checked before the
// bytes are compared.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.compare(b) == 0));
}

}  // namespace

bool MatchesCompound(const CompoundSelector& compound, const SelectorSubject& subject) {
  // The cheap tests first: bit masks, then the names.
  if ((compound.classMask & ~subject.SelectorClassMask()) != 0) return false;
  // Every state named must be present: ":hover:focus" needs 5, and an element that is only hovered
  // gives 1.
  if (compound.pseudo && (subject.SelectorPseudo() & compound.pseudo) != compound.pseudo) return false;
  if (!compound.tag.empty() && !SameName(compound.tag, subject.SelectorTag())) return false;
  if (!compound.id.empty() && !SameName(compound.id, subject.SelectorId())) return false;
  // Passing the mask proves nothing, since different names can share one of the 64 bits, so each
  // class is looked up by name.
  if (!compound.classes.empty()) {
    const std::vector<std::string>& classes = subject.SelectorClasses();
    for (const std::string& name : compound.classes) {
      bool found = false;
      for (const std::string& cls : classes) {
        if (SameName(cls, name)) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
  }
  for (const AttributeTest& test : compound.attributes) {
    const std::string* value = nullptr;
    if (!subject.SelectorHasAttribute(test.name, &value)) return false;
    if (test.value && (!value || *value != *test.value)) return false;
  }
  return true;
}

namespace {

// FailsLocally means that this starting element did not fit but a higher one may. FailsCompletely
// means that the ancestors ran out.
enum class MatchResult { Matches, FailsLocally, FailsCompletely };

// Matches compounds[0..index] ending at subject, walking up through its ancestors. A failure
// that ran out of ancestors is final: trying a higher starting point cannot help, which keeps
// long descendant chains from backtracking exponentially.
MatchResult MatchFrom(const Selector& selector, std::size_t index, const SelectorSubject& subject) {
  if (!MatchesCompound(selector.compounds[index], subject)) return MatchResult::FailsLocally;
  if (index == 0) return MatchResult::Matches;
  const Combinator combinator = selector.combinators[index - 1];
  const SelectorSubject* ancestor = subject.SelectorParent();
  if (combinator == Combinator::Child) {
    // A parent that does not fit returns FailsLocally, so an enclosing descendant search goes on.
    // For "a > b c", a nearer b outside any a does not hide a higher b directly inside one.
    return ancestor ? MatchFrom(selector, index - 1, *ancestor) : MatchResult::FailsCompletely;
  }
  for (; ancestor; ancestor = ancestor->SelectorParent()) {
    const MatchResult result = MatchFrom(selector, index - 1, *ancestor);
    // Stops on success as well as on final failure. A higher ancestor has only a subset of the
    // ancestors that were already exhausted.
    if (result != MatchResult::FailsLocally) return result;
  }
  return MatchResult::FailsCompletely;
}

}  // namespace

bool Matches(const Selector& selector, const SelectorSubject& subject) {
  // Without this check size() - 1 would wrap around on a selector with no compounds.
  if (selector.compounds.empty()) return false;
  return MatchFrom(selector, selector.compounds.size() - 1, subject) == MatchResult::Matches;
}

}  // namespace qlm::rml
