/*
 * Writes an element tree's boxes as indented text, and can produce that tree from a file in a
 * temporary context. The boxes come from layout, so Update has to run before the dump reads them.
 */
#include "rml/api/layout_dump.h"

#include <cmath>
#include <cstdio>

#include "rml/api/context.h"
#include "rml/dom/element.h"

namespace qlm::rml {

namespace {

// Two decimals at most, without trailing zeros, so dumps stay readable and stable.
std::string Number(float value) {
  const double rounded = std::round(static_cast<double>(value) * 100.0) / 100.0;
  char buffer[32];
  // A tiny negative such as -0.001 rounds to negative zero, which equals 0 and is replaced, so the
  // dump shows "0" and not "-0".
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
  std::string s(buffer);
  while (s.back() == '0') s.pop_back();
  // Stripping zeros stops at the point: "10.00" has become "10." here and ends as "10", while
  // "12.50" is already "12.5".
  if (s.back() == '.') s.pop_back();
  return s;
}

void Dump(const Element& e, int depth, std::string& out) {
  const Box& box = e.GetBox();
  // Returning here leaves out the whole subtree, not just this line.
  if (!box.generated) return;
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += e.GetTagName();
  if (!e.GetId().empty()) out += '#' + e.GetId();
  for (const std::string& cls : e.GetClasses()) out += '.' + cls;
  out += ' ' + Number(box.border.x) + ' ' + Number(box.border.y) + ' ' + Number(box.border.width) + ' ' +
         Number(box.border.height);
  if (e.IsText()) {
    // One string a line: the fragments a justified line is cut into are written together.
    for (const TextFragment& fragment : e.GetTextFragments()) {
      // The closing quote is taken off and written again after the added text, so "a " and "b"
      // give one string "a b".
      if (fragment.joinsPrevious && out.back() == '"') {
        out.pop_back();
        out += fragment.text + '"';
      } else {
        out += " \"" + fragment.text + '"';
      }
    }
  }
  out += '\n';
  for (int i = 0; i < e.GetNumChildren(); ++i) Dump(*e.GetChild(i), depth + 1, out);
}

}  // namespace

std::string DumpLayout(const Element& root) {
  std::string out;
  Dump(root, 0, out);
  return out;
}

bool DumpDocumentLayout(const DumpRequest& request, FileInterface& files, FontProvider& fonts, std::string& out,
                        std::string& error) {
  // The context owns the document and both end with this function, so the result leaves as text.
  // The file and font interfaces are set before LoadDocument, which reads through them.
  Context context("dump", request.width, request.height);
  context.SetFileInterface(&files);
  context.SetFontProvider(&fonts);
  context.SetDensityIndependentPixelRatio(request.dpRatio);
  ElementDocument* document = context.LoadDocument(request.path);
  if (!document) {
    error = request.path + ": cannot be read";
    return false;
  }
  // Classes are set before Update so that styling and layout take them into account. An unknown id
  // ends the call with out untouched.
  for (const auto& [id, cls] : request.classes) {
    Element* element = document->GetElementById(id);
    if (!element) {
      error = request.path + ": no element with id " + id;
      return false;
    }
    element->SetClass(cls, true);
  }
  document->Show();
  context.Update();
  out = DumpLayout(*document);
  return true;
}

}  // namespace qlm::rml
