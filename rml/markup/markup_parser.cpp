/*
 * Builds the MarkupNode tree in one forward pass, keeping a stack of pointers to the elements
 * still open. Run looks at the character at pos_ and goes to ParseAngle or ParseText; new nodes
 * are added to the children of the stack's top, an opening tag pushes its element and a closing
 * tag pops down to its match. Each of these steps moves pos_ forward, so the loop ends on any
 * input. Malformed markup adds to problems_ and parsing goes on; ParseRml condenses that list into
 * one log message.
 */
#include "rml/markup/markup_parser.h"

#include <cstddef>

#include "rml/css_text.h"
#include "rml/log.h"
#include "rml/markup/entities.h"

namespace qlm::rml {

namespace {

// Bytes from 0x80 up count as name characters, which keeps UTF-8 sequences whole. The cast is
// needed because plain char may be signed, and such bytes would then compare as negative.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Elements that never have content, whether or not the author wrote "/>".
bool IsVoid(std::string_view tag) {
  return tag == "br" || tag == "img" || tag == "link" || tag == "input" || tag == "meta" || tag == "hr";
}

// Elements whose content is taken verbatim up to their closing tag.
bool IsRawText(std::string_view tag) { return tag == "style" || tag == "script"; }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  MarkupResult Run() {
    MarkupResult result;
    result.root.tag = "#root";
    // The root stays at the bottom of the stack: the loops that close elements stop at i > 1, so
    // Top() has a node to return even after stray closing tags.
    stack_.push_back(&result.root);
    while (pos_ < text_.size()) {
      if (text_[pos_] == '<') {
        ParseAngle();
      } else {
        ParseText();
      }
    }
    for (std::size_t i = stack_.size(); i > 1; --i) {
      Problem("<" + stack_[i - 1]->tag + "> is not closed");
    }
    result.problems = std::move(problems_);
    return result;
  }

 private:
  void Problem(std::string what) { problems_.push_back(std::move(what)); }

  MarkupNode& Top() { return *stack_.back(); }

  void AddText(std::string_view raw) {
    if (raw.empty()) return;
    std::string decoded = DecodeEntities(raw);
    std::vector<MarkupNode>& siblings = Top().children;
    // Joins text that arrives in pieces, so that "a < b", read as "a ", "<" and " b", ends up as
    // one node. Text on both sides of a comment is joined in the same way.
    if (!siblings.empty() && siblings.back().IsText()) {
      siblings.back().text += decoded;
      return;
    }
    MarkupNode node;
    node.text = std::move(decoded);
    siblings.push_back(std::move(node));
  }

  void ParseText() {
    const std::size_t end = text_.find('<', pos_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    AddText(text_.substr(pos_, stop - pos_));
    pos_ = stop;
  }

  // Skips to just past terminator; false (and to the end) when it never comes.
  bool SkipPast(std::string_view terminator) {
    const std::size_t end = text_.find(terminator, pos_);
    if (end == std::string_view::npos) {
      pos_ = text_.size();
      return false;
    }
    pos_ = end + terminator.size();
    return true;
  }

  void ParseAngle() {
    const std::string_view rest = text_.substr(pos_);
    // The longer openings are tested first. Under the "<!" rule further down, a comment or a CDATA
    // section would end at its first '>'.
    if (rest.substr(0, 4) == "<!--") {
      pos_ += 4;
      if (!SkipPast("-->")) Problem("comment is not closed");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      pos_ += 9;
      const std::size_t end = text_.find("]]>", pos_);
      const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
      std::vector<MarkupNode>& siblings = Top().children;
      MarkupNode node;
      // CDATA is taken literally, without DecodeEntities, and starts a node of its own even after
      // other text.
      node.text = std::string(text_.substr(pos_, stop - pos_));
      if (!node.text.empty()) siblings.push_back(std::move(node));
      pos_ = end == std::string_view::npos ? text_.size() : end + 3;
    } else if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!") {
      if (!SkipPast(">")) Problem("declaration is not closed");
    } else if (rest.size() >= 2 && rest[1] == '/') {
      ParseClosingTag();
    } else if (rest.size() >= 2 && IsNameChar(rest[1])) {
      ParseOpeningTag();
    } else {
      // A lone '<' in text, as a browser would show it.
      Problem("stray '<'");
      AddText("<");
      ++pos_;
    }
  }

  std::string_view ReadName() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  void ParseClosingTag() {
    pos_ += 2;
    SkipSpace();
    const std::string tag = Lower(ReadName());
    // Whatever stands between the name and '>' is dropped.
    if (!SkipPast(">")) Problem("closing tag </" + tag + " is not finished");
    // The whole stack is searched before anything is popped, so a closing tag without a match
    // leaves the open elements alone. In "<p><b>x</p>" the match is p; b above it is reported as
    // not closed, and both are popped.
    for (std::size_t i = stack_.size(); i > 1; --i) {
      if (stack_[i - 1]->tag != tag) continue;
      for (std::size_t j = stack_.size(); j > i; --j) Problem("<" + stack_[j - 1]->tag + "> is not closed");
      stack_.resize(i - 1);
      return;
    }
    Problem("stray closing tag </" + tag + ">");
  }

  std::string ReadAttributeValue() {
    if (pos_ >= text_.size()) return {};
    const char quote = text_[pos_];
    if (quote == '"' || quote == '\'') {
      const std::size_t end = text_.find(quote, pos_ + 1);
      if (end == std::string_view::npos) {
        Problem("attribute value is not closed");
        // With no closing quote the rest of the text is given up, since the value could end
        // anywhere.
        pos_ = text_.size();
        return {};
      }
      std::string value = DecodeEntities(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return value;
    }
    const std::size_t start = pos_;
    // A '/' ends an unquoted value only when '>' follows, so src=a/b/> reads as "a/b" in a
    // self-closed tag.
    while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != '>' &&
           !(text_[pos_] == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>')) {
      ++pos_;
    }
    return DecodeEntities(text_.substr(start, pos_ - start));
  }

  // Reads attributes up to the end of the tag; returns true for "/>".
  bool ReadAttributes(MarkupNode& node) {
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size()) {
        Problem("<" + node.tag + "> tag is not finished");
        // Answering as if for "/>" keeps the element off the stack, so it is not reported a second
        // time as not closed.
        return true;
      }
      const char c = text_[pos_];
      if (c == '>') {
        ++pos_;
        return false;
      }
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
        pos_ += 2;
        return true;
      }
      const std::string name = Lower(ReadName());
      if (name.empty()) {
        Problem("unexpected character in <" + node.tag + ">");
        // Stepping over the character is what keeps this loop from running forever when ReadName
        // reads nothing.
        ++pos_;
        continue;
      }
      SkipSpace();
      std::string value;
      if (pos_ < text_.size() && text_[pos_] == '=') {
        ++pos_;
        SkipSpace();
        value = ReadAttributeValue();
      }
      // The first value wins. A later one has already been read past and is dropped, and a name
      // without '=' gets an empty value.
      if (node.Attribute(name)) {
        Problem("duplicate attribute " + name);
      } else {
        node.attributes.emplace_back(name, std::move(value));
      }
    }
  }

  void ParseOpeningTag() {
    ++pos_;
    MarkupNode node;
    node.tag = Lower(ReadName());
    const bool selfClosing = ReadAttributes(node);
    // A raw text element is finished here, closing tag included, and never goes on the stack. Its
    // content is neither decoded nor searched for tags, so a '<' or '&' in a style sheet stays as
    // written.
    if (IsRawText(node.tag) && !selfClosing) {
      const std::string closing = "</" + node.tag;
      std::size_t end = pos_;
      // The closing tag is matched without regard to case, as the opening one was.
      while ((end = text_.find("</", end)) != std::string_view::npos) {
        if (Lower(text_.substr(end, closing.size())) == closing) break;
        end += 2;
      }
      const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
      if (stop > pos_) {
        MarkupNode content;
        content.text = std::string(text_.substr(pos_, stop - pos_));
        node.children.push_back(std::move(content));
      }
      pos_ = stop;
      if (end == std::string_view::npos) {
        Problem("<" + node.tag + "> is not closed");
      } else if (!SkipPast(">")) {
        Problem("closing tag </" + node.tag + " is not finished");
      }
      Top().children.push_back(std::move(node));
      return;
    }
    // The stack includes the root, so this is reached with 128 elements open. Void and
    // self-closing elements are still added, as leaves; the problem is reported once per parse.
    if (static_cast<int>(stack_.size()) > kMaxMarkupDepth) {
      if (!depthReported_) Problem("elements nested too deeply");
      depthReported_ = true;
      if (!selfClosing && !IsVoid(node.tag)) return;  // its content joins the parent
    }
    Top().children.push_back(std::move(node));
    if (!selfClosing && !IsVoid(Top().children.back().tag) && static_cast<int>(stack_.size()) <= kMaxMarkupDepth) {
      // The pointer must be to the element in its parent's vector, as the local node has been
      // moved from.
      stack_.push_back(&Top().children.back());
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Pointers stay valid: a node's children vector only grows while the node is the top.
  std::vector<MarkupNode*> stack_;
  std::vector<std::string> problems_;
  bool depthReported_ = false;
};

}  // namespace

MarkupResult ParseMarkup(std::string_view text) { return Parser(text).Run(); }

MarkupNode ParseRml(std::string_view text, std::string_view sourceName) {
  MarkupResult result = ParseMarkup(text);
  if (!result.problems.empty()) {
    std::string message = "malformed markup in " + std::string(sourceName) + ": " + result.problems.front();
    // With three problems the message quotes the first and ends in "(and 2 more)".
    if (result.problems.size() > 1) message += " (and " + std::to_string(result.problems.size() - 1) + " more)";
    Log(LogLevel::Warning, message);
  }
  // A member of a local is not moved implicitly on return; without std::move the whole tree would
  // be copied.
  return std::move(result.root);
}

}  // namespace qlm::rml
