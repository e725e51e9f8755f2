// TAny<T>: root of a small polymorphic value model. It declares the value operations that every
// class of the model has, in the fixed order of the virtual table:
//   root move-assignment, root copy-assignment, destructor, equality, inequality, get, assign,
//   clone.
// T is the model's interface (it derives from TAny<T>).
#pragma once

namespace TAV {

template <class T>
class TAny {
 public:
  TAny() = default;
  TAny(const TAny&) = default;
  TAny(TAny&&) = default;

  // The root assignments copy nothing: the model has no state at this level, and concrete
  // objects are replaced through `assign` or through the handle's own assignments.
  virtual TAny& operator=(TAny&&) noexcept { return *this; }
  virtual TAny& operator=(const TAny&) { return *this; }

  virtual ~TAny() = default;

  // Equality and inequality. They are named rather than operators so that comparing a concrete
  // object with a handle is not ambiguous between the two sides' overrides; the operators below
  // call them.
  virtual bool isEqual(const T& other) const = 0;
  virtual bool isNotEqual(const T& other) const = 0;

  // The object that does the work: a concrete object itself, or what a handle holds.
  virtual const T& get() const = 0;

  // Takes over the value of `other`; false when this object cannot hold it.
  virtual bool assign(const T& other) = 0;

  // A new heap copy that the caller owns; null when there is nothing to copy.
  virtual T* clone() const = 0;

  friend bool operator==(const T& left, const T& right) { return left.isEqual(right); }
  friend bool operator!=(const T& left, const T& right) { return left.isNotEqual(right); }
};

}  // namespace TAV
