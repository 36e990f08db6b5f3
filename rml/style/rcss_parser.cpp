// The style sheet reader: comments are removed first, then the text is read as a sequence of
// at-rules and rules with balanced braces.
#include <cstdlib>
#include <string>

#include "rml/css_text.h"
#include "rml/log.h"
#include "rml/style/style_sheet.h"

namespace qlm::rml {

namespace {

// Comments become a space, so "a/**/b" stays two tokens; quoted text is left alone.
std::string StripComments(std::string_view text) {
  std::string out;
  // The result is never longer than the input, as a comment of two or more characters shrinks to
  // one space.
  out.reserve(text.size());
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out += c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      // Leaves i on the closing slash, which the loop then steps over. A comment without an end
      // swallows the rest of the text.
      i = end == std::string_view::npos ? text.size() : end + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A cursor, pos_, moves forward over text that is already free of comments. Run picks a reader by
// the first character, and the Read methods leave the cursor behind what they used up, also when
// they reject it.
class SheetReader {
 public:
  SheetReader(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  StyleSheet Run() {
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size()) break;
      if (text_[pos_] == '@') {
        ReadAtRule();
      } else if (text_[pos_] == '}') {
        Warn("unbalanced '}'");
        // The braces of a block are consumed by ReadBlock, so one met here has no partner. Without
        // this step the loop would stay on it forever.
        ++pos_;
      } else {
        ReadRule();
      }
    }
    // Moves the result out, so a reader is good for one Run.
    return std::move(sheet_);
  }

 private:
  void Warn(const std::string& what) { Log(LogLevel::Warning, std::string(source_) + ": " + what); }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // From just after an opening brace to its partner; moves past it. A missing partner
  // closes the block at the end of the text.
  std::string_view ReadBlock() {
    const std::size_t start = pos_;
    int depth = 1;
    char quote = 0;
    for (; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        // The returned text leaves out the closing brace, while the increment puts the cursor
        // behind it. For "b{c}d}e" the result is "b{c}d" and the cursor is on "e".
        return text_.substr(start, pos_++ - start);
      }
    }
    Warn("block is not closed");
    return text_.substr(start);
  }

  // The text up to the next '{' or ';' at this level; the stop character is not consumed.
  std::string_view ReadPrelude() {
    const std::size_t start = pos_;
    char quote = 0;
    for (; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '{' || c == ';' || c == '}') {
        break;
      }
    }
    return text_.substr(start, pos_ - start);
  }

  void ReadRule() {
    const std::string_view prelude = Trim(ReadPrelude());
    if (pos_ >= text_.size() || text_[pos_] != '{') {
      Warn("rule without a block (" + std::string(prelude.substr(0, 40)) + ")");
      // Only a ';' is consumed here; a '}' is left for Run to report and step over.
      if (pos_ < text_.size() && text_[pos_] == ';') ++pos_;
      return;
    }
    ++pos_;
    const std::string_view body = ReadBlock();
    // The body has been read by now, so dropping a rule with a bad selector resumes cleanly at the
    // next one.
    std::vector<Selector> selectors = ParseSelectorList(prelude);
    if (selectors.empty()) {
      Warn("ignored rule with selector '" + std::string(prelude.substr(0, 60)) + "'");
      return;
    }
    // Parsed once and shared: for "h1, h2 { ... }" both rules point to the same constant list.
    auto declarations = std::make_shared<const std::vector<Declaration>>(ParseDeclarationList(body, source_));
    for (Selector& selector : selectors) sheet_.AddRule(std::move(selector), declarations);
  }

  void ReadAtRule() {
    ++pos_;
    const std::size_t nameStart = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != '{' && text_[pos_] != ';') ++pos_;
    const std::string name(text_.substr(nameStart, pos_ - nameStart));
    const std::string_view prelude = Trim(ReadPrelude());
    if (pos_ >= text_.size() || text_[pos_] != '{') {
      if (pos_ < text_.size()) ++pos_;  // a statement at-rule such as @import, not supported
      Warn("ignored @" + name);
      return;
    }
    ++pos_;
    // Read even for at-rules that are ignored, so that the rules nested in them are not taken for
    // top-level ones.
    const std::string_view body = ReadBlock();
    if (name == "keyframes") {
      ReadKeyframes(prelude, body);
    } else {
      Warn("ignored @" + name + " block");
    }
  }

  static bool ParseOffset(std::string_view text, float& offset) {
    text = Trim(text);
    if (text == "from") {
      offset = 0;
      return true;
    }
    if (text == "to") {
      offset = 1;
      return true;
    }
    // At least one character before the '%', and a cap on the length.
    if (text.size() < 2 || text.back() != '%' || text.size() > 12) return false;
    const std::string number(text.substr(0, text.size() - 1));
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // The whole number must be used up, so "5x%" fails. The negated range test also rejects NaN,
    // which would slip through a test for value < 0 or value > 100.
    if (end != number.c_str() + number.size() || !(value >= 0 && value <= 100)) return false;
    // Percent becomes a fraction: "50%" gives 0.5.
    offset = static_cast<float>(value / 100.0);
    return true;
  }

  void ReadKeyframes(std::string_view name, std::string_view body) {
    KeyframesBlock block;
    block.name = std::string(name);
    // A second reader gives the body a cursor of its own; its sheet_ stays unused, and the frames
    // go into this reader's sheet.
    SheetReader inner(body, source_);
    while (true) {
      inner.SkipSpace();
      if (inner.pos_ >= inner.text_.size()) break;
      const std::string_view selector = inner.ReadPrelude();
      if (inner.pos_ >= inner.text_.size() || inner.text_[inner.pos_] != '{') {
        // Steps over a stray ';' or '}' so that the loop moves on.
        if (inner.pos_ < inner.text_.size()) ++inner.pos_;
        continue;
      }
      ++inner.pos_;
      const std::string_view frameBody = inner.ReadBlock();
      Keyframe frame;
      bool valid = true;
      std::size_t start = 0;
      // Using <= means an empty piece is checked as well. "0%,50%" gives the offsets 0 and 0.5 and
      // ends with start at 7, past the size of 6; "0%," has an empty last piece, which makes the
      // whole frame invalid.
      while (valid && start <= selector.size()) {
        std::size_t comma = selector.find(',', start);
        if (comma == std::string_view::npos) comma = selector.size();
        float offset = 0;
        valid = ParseOffset(selector.substr(start, comma - start), offset);
        frame.offsets.push_back(offset);
        start = comma + 1;
      }
      if (!valid) {
        Warn("ignored keyframe '" + std::string(Trim(selector).substr(0, 40)) + "' in @keyframes " + block.name);
        continue;
      }
      frame.declarations = ParseDeclarationList(frameBody, source_);
      block.frames.push_back(std::move(frame));
    }
    // Checked after the body is read, so bad frames in a nameless block are still reported.
    if (block.name.empty()) {
      Warn("ignored @keyframes without a name");
      return;
    }
    sheet_.AddKeyframes(std::move(block));
  }

  std::string_view text_;
  std::string_view source_;
  std::size_t pos_ = 0;
  StyleSheet sheet_;
};

}  // namespace

StyleSheet ParseStyleSheet(std::string_view text, std::string_view sourceName) {
  // The reader holds views into this string, so it has to live until Run returns.
  const std::string clean = StripComments(text);
  return SheetReader(clean, sourceName).Run();
}

}  // namespace qlm::rml
