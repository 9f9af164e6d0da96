/*
 * Turns JSON values into typed C++ values and refuses whatever does not match. Each reader checks
 * the JSON type first, then answers the value or a reason text from invalid_type, which names the
 * offending value through describe. The integer readers share one range-checked template, and the
 * pair and map readers pass on the string reader's first error unchanged. The readers keep no
 * state; ArgReader finds the value by key and wraps the reason with key and command.
 */
#include "args.hpp"

#include <cmath>
#include <limits>

namespace velmar::args {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      // Floats go through dump so that a whole one keeps its fraction: 1.0 is named `1.0`, which
      // tells the reader why it was refused as an integer.
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string:
      // dump adds the quotes and escapes; with `replace`, bytes that are not valid UTF-8 become
      // replacement characters instead of raising an exception.
      return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Reason invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

namespace {

// Integers only: a float such as 1.0 is refused even when it is whole.
template <class T>
Read<T> read_integer(const Json& v, std::string_view name) {
  // Must come before the is_number_integer test, which is also true for unsigned numbers. The JSON
  // parser stores non-negative integers as unsigned.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Compared in 64 bits before narrowing: 4294967296 cast to 32 bits first would become 0 and
    // pass.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return tl::make_unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, name));
    }
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          s > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return tl::make_unexpected(
            fmt::format("invalid value: integer `{}`, expected {}", s, name));
      }
      return static_cast<T>(s);
    } else {
      // Negative numbers arrive here, but so do positive values built from a signed C++ int, which
      // are accepted. The sign is tested first because -1 cast to unsigned is the largest 64-bit
      // number, which would pass for Index.
      if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) {
        return tl::make_unexpected(
            fmt::format("invalid value: integer `{}`, expected {}", s, name));
      }
      return static_cast<T>(s);
    }
  }
  return tl::make_unexpected(invalid_type(v, name));
}

}  // namespace

Read<bool> Reader<bool>::read(const Json& v) {
  if (!v.is_boolean()) return tl::make_unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Read<std::uint32_t> Reader<std::uint32_t>::read(const Json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}

Read<Index> Reader<Index>::read(const Json& v) {
  auto r = read_integer<std::uint64_t>(v, "usize");
  if (!r) return tl::make_unexpected(std::move(r.error()));
  return Index{*r};
}

Read<std::int32_t> Reader<std::int32_t>::read(const Json& v) {
  return read_integer<std::int32_t>(v, "i32");
}

Read<double> Reader<double>::read(const Json& v) {
  // Integers are taken too, so 2 reads as 2.0.
  if (!v.is_number()) return tl::make_unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

Read<std::string> Reader<std::string>::read(const Json& v) {
  if (!v.is_string()) return tl::make_unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<std::filesystem::path> Reader<std::filesystem::path>::read(const Json& v) {
  if (!v.is_string()) return tl::make_unexpected(invalid_type(v, "path string"));
  // JSON strings are UTF-8; build the path from UTF-8 so non-ASCII names survive on every platform.
  const auto& s = v.get_ref<const std::string&>();
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

Read<TextPair> Reader<TextPair>::read(const Json& v) {
  if (!v.is_array()) return tl::make_unexpected(invalid_type(v, "a tuple of size 2"));
  // The length is settled before the loop, because indexing a const array past its end is
  // undefined.
  if (v.size() != 2) {
    return tl::make_unexpected(
        fmt::format("invalid length {}, expected a tuple of size 2", v.size()));
  }
  TextPair out;
  for (std::size_t i = 0; i < 2; ++i) {
    auto r = Reader<std::string>::read(v[i]);
    if (!r) return tl::make_unexpected(std::move(r.error()));
    out[i] = std::move(*r);
  }
  return out;
}

Read<TextMap> Reader<TextMap>::read(const Json& v) {
  if (!v.is_object()) return tl::make_unexpected(invalid_type(v, "a map"));
  TextMap out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto r = Reader<std::string>::read(it.value());
    if (!r) return tl::make_unexpected(std::move(r.error()));
    out.emplace_back(it.key(), std::move(*r));
  }
  return out;
}

const Json* ArgReader::find(std::string_view key) const {
  // Arguments that are not an object count as having no keys: optional ones read as empty,
  // required ones as missing. The returned pointer points into args_, so it lasts only as long as
  // the caller's JSON.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  if (it == args_.end()) return nullptr;
  return &*it;
}

}  // namespace velmar::args
