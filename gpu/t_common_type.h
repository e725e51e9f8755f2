// TCommonType<T, Interface, TypeEnum, Tag>: the base of every concrete class T of a polymorphic
// value model. It supplies the type tag and the value operations in terms of T, which provides:
//   bool sameAs(const T& other) const;   // equality of two objects of this class
//   void copyFrom(const T& other);       // takes over other's value, keeping its own resources
// and a copy constructor (used by clone).
#pragma once

namespace TAV {

template <class T, class Interface, class TypeEnum, TypeEnum Tag>
class TCommonType : public Interface {
 public:
  bool isEqual(const Interface& other) const override {
    if (other.type() != Tag) return false;
    return self().sameAs(static_cast<const T&>(other.get()));
  }
  bool isNotEqual(const Interface& other) const override { return !this->isEqual(other); }

  const Interface& get() const override { return *this; }

  bool assign(const Interface& other) override {
    if (other.type() != Tag) return false;
    static_cast<T&>(*this).copyFrom(static_cast<const T&>(other.get()));
    return true;
  }

  Interface* clone() const override { return new T(self()); }

  TypeEnum type() const override { return Tag; }

 protected:
  TCommonType() = default;
  TCommonType(const TCommonType&) = default;
  TCommonType(TCommonType&&) = default;

 private:
  const T& self() const { return static_cast<const T&>(*this); }
};

}  // namespace TAV
