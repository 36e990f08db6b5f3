// Events and their listeners. The element tree stores listeners; dispatch comes with input
// handling.
#pragma once

#include <string>

namespace qlm::rml {

class Element;

class Event {
 public:
  Event(std::string type, Element* target) : type_(std::move(type)), target_(target), current_(target) {}

  const std::string& GetType() const { return type_; }
  Element* GetTargetElement() const { return target_; }
  Element* GetCurrentElement() const { return current_; }
  void SetCurrentElement(Element* element) { current_ = element; }
  void StopPropagation() { stopped_ = true; }
  bool IsPropagating() const { return !stopped_; }
  // Asks the context to skip what it would do after the event (moving the focus on Tab,
  // clicking the focused element on Enter).
  void PreventDefault() { defaultPrevented_ = true; }
  bool IsDefaultPrevented() const { return defaultPrevented_; }

  float mouseX = 0, mouseY = 0;
  int button = 0;
  float wheelDelta = 0;
  // keydown and keyup: the key in Windows virtual-key numbering and the modifier bits (ctrl 1,
  // shift 2, alt 4, meta 8); textinput: the typed text in UTF-8.
  int keyIdentifier = 0;
  int keyModifiers = 0;
  std::string text;

 private:
  std::string type_;
  Element* target_;
  Element* current_;
  bool stopped_ = false;
  bool defaultPrevented_ = false;
};

class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void ProcessEvent(Event& event) = 0;
  // Called when the element the listener was added to goes away.
  virtual void OnDetach(Element*) {}
};

}  // namespace qlm::rml
