// TContainer<T>: an object of interface T that owns at most one other object of T (`held`) and
// implements the value operations by forwarding to it. The interface's own operations stay
// abstract for the handle class to give them their defaults.
#pragma once

#include <memory>

namespace TAV {

template <class T>
class TContainer : public T {
 public:
  bool isEqual(const T& other) const override { return held != nullptr && held->isEqual(other); }
  bool isNotEqual(const T& other) const override { return !isEqual(other); }

  const T& get() const override { return held != nullptr ? held->get() : *this; }

  // Holds a clone of `other` in place of what was held; an empty `other` leaves this empty.
  // The clone is made before the old object goes, so assigning from oneself keeps an equal one.
  bool assign(const T& other) override {
    held.reset(other.clone());
    return true;
  }

  T* clone() const override { return held != nullptr ? held->clone() : nullptr; }

 protected:
  TContainer() = default;
  explicit TContainer(T* owned) noexcept : held(owned) {}
  TContainer(const TContainer& other)
      : T(other), held(other.held ? other.held->clone() : nullptr) {}
  TContainer(TContainer&& other) noexcept : T(std::move(other)), held(std::move(other.held)) {}

  std::unique_ptr<T> held;  // the owned object; null when empty
};

}  // namespace TAV
