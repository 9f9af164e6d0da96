#pragma once
// The strict reader of command arguments, shared by every command of the program.
//
// Integers must be JSON integers in range (1.0, 1.5, -1 for an unsigned kind and "5" are refused);
// records are read from an object (unknown keys ignored) or from an array holding the fields in
// order. A failure names the key and the command:
//   invalid args `<key>` for command `<command>`: <reason>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace velmar {

using Json = nlohmann::ordered_json;

namespace args {

using Reason = std::string;  // the JSON reader's message, without the "invalid args" frame
template <class T>
using Read = tl::expected<T, Reason>;

// How a value of a JSON document is named in a reason: `invalid type: string "5", expected u32`.
std::string describe(const Json& v);
Reason invalid_type(const Json& v, std::string_view expected);

// A non-negative integer that fits an unsigned 64-bit number.
struct Index {
  std::uint64_t value = 0;
};

// An object whose every value is a string, in the order of its keys.
using TextMap = std::vector<std::pair<std::string, std::string>>;

// A pair of texts: a JSON array of exactly two strings.
using TextPair = std::array<std::string, 2>;

template <class T>
struct Reader;  // specialise with: static Read<T> read(const Json&);

template <class T>
Read<T> read_value(const Json& v) {
  return Reader<T>::read(v);
}

template <>
struct Reader<bool> {
  static Read<bool> read(const Json& v);
};
template <>
struct Reader<std::uint32_t> {
  static Read<std::uint32_t> read(const Json& v);
};
template <>
struct Reader<Index> {
  static Read<Index> read(const Json& v);
};
template <>
struct Reader<std::int32_t> {
  static Read<std::int32_t> read(const Json& v);
};
template <>
struct Reader<double> {
  static Read<double> read(const Json& v);
};
template <>
struct Reader<std::string> {
  static Read<std::string> read(const Json& v);
};
template <>
struct Reader<std::filesystem::path> {
  static Read<std::filesystem::path> read(const Json& v);
};
template <>
struct Reader<TextPair> {
  static Read<TextPair> read(const Json& v);
};
template <>
struct Reader<TextMap> {
  static Read<TextMap> read(const Json& v);
};

template <class T>
struct Reader<std::vector<T>> {
  static Read<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return tl::make_unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = read_value<T>(e);
      if (!r) return tl::make_unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
};

// null reads as "not given"; any other value must be a T.
template <class T>
struct Reader<std::optional<T>> {
  static Read<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = read_value<T>(v);
    if (!r) return tl::make_unexpected(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
  }
};

// One field of a record: its JSON key and the member it fills. Optional members may be absent.
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
};
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

namespace detail {
template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};
}  // namespace detail

// Reads a record from an object (keys looked up, unknown keys ignored, a missing required key
// refused with "missing field `<key>`") or from an array of exactly as many elements as fields.
template <class R, class... M>
Read<R> read_record(const Json& v, std::string_view record, Field<R, M>... fields) {
  R out{};
  Reason err;
  bool ok = true;
  if (v.is_object()) {
    auto one = [&](auto f) {
      if (!ok) return;
      using Member = std::remove_reference_t<decltype(out.*(f.member))>;
      auto it = v.find(std::string(f.key));
      if (it == v.end()) {
        if constexpr (detail::is_optional<Member>::value) {
          return;
        } else {
          ok = false;
          err = fmt::format("missing field `{}`", f.key);
          return;
        }
      }
      auto r = read_value<Member>(*it);
      if (!r) {
        ok = false;
        err = std::move(r.error());
        return;
      }
      out.*(f.member) = std::move(*r);
    };
    (one(fields), ...);
  } else if (v.is_array()) {
    constexpr std::size_t n = sizeof...(M);
    if (v.size() != n) {
      return tl::make_unexpected(fmt::format("invalid length {}, expected struct {} with {} elements",
                                             v.size(), record, n));
    }
    std::size_t i = 0;
    auto one = [&](auto f) {
      if (!ok) return;
      using Member = std::remove_reference_t<decltype(out.*(f.member))>;
      auto r = read_value<Member>(v[i++]);
      if (!r) {
        ok = false;
        err = std::move(r.error());
        return;
      }
      out.*(f.member) = std::move(*r);
    };
    (one(fields), ...);
  } else {
    return tl::make_unexpected(invalid_type(v, fmt::format("struct {}", record)));
  }
  if (!ok) return tl::make_unexpected(std::move(err));
  return out;
}

// Reads the named arguments of one command, each failure already in its final text.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  template <class T>
  tl::expected<T, std::string> get(std::string_view key) const {
    const Json* v = find(key);
    if (!v) {
      if constexpr (detail::is_optional<T>::value) {
        return T{};
      } else {
        return tl::make_unexpected(
            frame(key, fmt::format("command {} missing required key {}", command_, key)));
      }
    }
    auto r = read_value<T>(*v);
    if (!r) return tl::make_unexpected(frame(key, r.error()));
    return std::move(*r);
  }

  std::string frame(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
  }

  std::string_view command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;

  std::string command_;
  const Json& args_;
};

}  // namespace args
}  // namespace velmar
