// Models for the JSON helper tests.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace njson_test {
// Adds its keys out of order.
struct Ordered {
  std::string b = "2";
  std::string a = "1";
  int n = 3;
};
inline void to_json(nlohmann::json& j, const Ordered& m) {
  j["b"] = m.b;
  j["a"] = m.a;
  j["n"] = m.n;
}

// Reads name, then x with throwing accessors.
struct Record {
  std::string name = "unset";
  int x = -1;
};
inline void from_json(const nlohmann::json& j, Record& r) {
  r.name = j.at("name").get<std::string>();
  r.x = j.at("x").get<int>();
}

// Fails with an exception that is not a standard exception.
struct Odd {};
inline void from_json(const nlohmann::json&, Odd&) { throw 42; }

// Fails while being written.
struct Broken {};
inline void to_json(nlohmann::json&, const Broken&) { throw std::runtime_error("cannot write"); }
}  // namespace njson_test
