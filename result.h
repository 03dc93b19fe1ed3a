// Failure and Result<T>: what every fallible step hands back.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// One line saying why a step failed, without a line feed.
struct Failure {
  std::string Text;
};

// A step's value, or the failure that stopped it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : State(std::move(value)) {}
  Result(Failure failure) : State(std::move(failure)) {}

  bool Ok() const { return std::holds_alternative<T>(State); }
  T& Value() { return std::get<T>(State); }
  const T& Value() const { return std::get<T>(State); }
  const std::string& FailureText() const { return std::get<Failure>(State).Text; }

 private:
  std::variant<T, Failure> State;
};

// A step with nothing to hand back: empty when it went well.
using Outcome = std::optional<Failure>;
