#include "rml/api/context.h"
#include "rml/events/event_dispatch.h"

namespace qlm::rml {

namespace {

// The engine has no keyboard focus; the topmost visible document takes the keys.
ElementDocument* KeyTarget(const Context& context) {
  for (int i = context.GetNumDocuments() - 1; i >= 0; --i) {
    ElementDocument* document = context.GetDocument(i);
    if (document->IsVisible()) return document;
  }
  return nullptr;
}

bool SendKeyEvent(const Context& context, const char* type, int keyIdentifier, int keyModifiers,
                  const std::string* text) {
  ElementDocument* document = KeyTarget(context);
  if (!document) return false;
  Event event(type, document);
  event.keyIdentifier = keyIdentifier;
  event.keyModifiers = keyModifiers;
  if (text) event.text = *text;
  DispatchEvent(*document, event);
  return true;
}

}  // namespace

bool Context::ProcessKeyDown(int keyIdentifier, int keyModifiers) {
  CheckElements();
  return SendKeyEvent(*this, "keydown", keyIdentifier, keyModifiers, nullptr);
}

bool Context::ProcessKeyUp(int keyIdentifier, int keyModifiers) {
  CheckElements();
  return SendKeyEvent(*this, "keyup", keyIdentifier, keyModifiers, nullptr);
}

bool Context::ProcessTextInput(const std::string& text) {
  CheckElements();
  if (text.empty()) return false;
  return SendKeyEvent(*this, "textinput", 0, 0, &text);
}

}  // namespace qlm::rml
