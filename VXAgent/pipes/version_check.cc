#include "VXAgent/pipes/version_check.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/registry.h"

namespace vxagent {
namespace {

constexpr const char* kCannotRead = "Could not read the client version!";
constexpr const char* kCannotWrite = "Could not write the client version!";
constexpr uint32_t kStoredVersionMax = 1024;

}  // namespace

double LeadingNumber(const std::string& text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  // Leading white space as isspace() knows it in the C locale.
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  auto digits = [&](const char* from) {
    while (from < end && *from >= '0' && *from <= '9') ++from;
    return from;
  };
  const char* const mantissa = p;
  const char* const int_end = digits(p);
  const char* frac_end = int_end;
  if (int_end < end && *int_end == '.') frac_end = digits(int_end + 1);
  // A mantissa needs a digit before or after the point.
  if (int_end == mantissa && frac_end <= int_end + 1) return 0.0;
  const char* number_end = frac_end;
  int64_t exponent = 0;
  if (frac_end < end && (*frac_end == 'e' || *frac_end == 'E')) {
    const char* q = frac_end + 1;
    bool exponent_negative = false;
    if (q < end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
    const char* exponent_end = digits(q);
    // An exponent without digits is not part of the number.
    if (exponent_end > q) {
      number_end = exponent_end;
      for (const char* d = q; d < exponent_end && exponent < 100000; ++d)
        exponent = exponent * 10 + (*d - '0');
      if (exponent_negative) exponent = -exponent;
    }
  }
  double value = 0.0;
  auto [stop, error] = std::from_chars(mantissa, number_end, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as strtod
    // gives. Which one follows from the place of the first significant
    // digit.
    int64_t magnitude = exponent;
    const char* first = mantissa;
    while (first < frac_end && (*first == '0' || *first == '.')) ++first;
    if (first < int_end) magnitude += int_end - first;
    else magnitude -= first - int_end - 1;
    value = magnitude > 0 ? HUGE_VAL : 0.0;
  } else if (error != std::errc() || stop != number_end) {
    return 0.0;
  }
  return negative ? -value : value;
}

std::string AnswerVersionCheck(const records::VersionCheckRequest& request) {
  platform::RegKey key;
  if (request.mode != 0) {
    if (key.Create(platform::RootKey::kLocalMachine, kAgentKey, platform::kKeyAllAccess) != 0)
      return kCannotWrite;
    key.WriteString("ClientVersionNo", request.product);
    key.WriteString("ClientDatabaseVersionNo", request.database);
    return "Success";
  }
  if (key.Open(platform::RootKey::kLocalMachine, kAgentKey, platform::kKeyRead | platform::kKeyWrite) != 0)
    return kCannotRead;
  const bool database = request.check != 0;
  const char* value = database ? "ClientDatabaseVersionNo" : "ClientVersionNo";
  const std::string& console = database ? request.database : request.product;
  std::string stored;
  if (key.ReadString(value, &stored) != 0) return kCannotRead;
  if (stored.size() >= kStoredVersionMax) stored.resize(kStoredVersionMax - 1);
  if (LeadingNumber(stored) == LeadingNumber(console)) return "Same Versions";
  if (database) key.WriteString(value, console);
  // An empty stored text would leave the reply empty.
  if (stored.empty()) return kCannotRead;
  if (stored.size() >= records::kReplyLineSize) stored.resize(records::kReplyLineSize - 1);
  return stored;
}

}  // namespace vxagent
