/*
 * Parses a blank-separated KEY=VALUE connect string into ConnectParams: each item must name a
 * known key, given at most once, and the collected values must describe exactly one logon, either
 * direct (ASHOST with SYSNR) or balanced (MSHOST with R3NAME). CheckConnectValue rates a single
 * value for control characters or blanks, and MaskPasswords hides PASSWD values in text meant for
 * display.
 */
#include "platform/classic_rfc/connect_string.h"

#include <algorithm>
#include <array>

namespace classic_rfc {
namespace {

// The order must match kKeyNames, because FindKey's result indexes both that array and the seen
// and values arrays.
enum Key {
  kType,
  kUser,
  kPasswd,
  kClient,
  kLang,
  kAshost,
  kSysnr,
  kMshost,
  kR3name,
  kGroup,
  kGwhost,
  kTrace,
  kKeyCount
};

constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "TYPE",  "USER",   "PASSWD", "CLIENT", "LANG",   "ASHOST",
    "SYSNR", "MSHOST", "R3NAME", "GROUP",  "GWHOST", "TRACE"};

// The match is exact and case-sensitive, so "user" gives -1.
int FindKey(std::string_view name) {
  for (int k = 0; k < kKeyCount; ++k) {
    if (kKeyNames[k] == name) return k;
  }
  return -1;
}

// Where the parser stands, for messages: after the last key it recognised.
std::string Where(int last_key) {
  if (last_key < 0) return "at its start";
  return "after " + std::string(kKeyNames[last_key]);
}

bool Fail(std::string* error, std::string message) {
  *error = "connect string: " + std::move(message);
  return false;
}

}  // namespace

// On failure, params keeps the defaults set here, because values are moved into it only after
// every check has passed.
bool ParseConnectString(std::string_view text, ConnectParams* params, std::string* error) {
  *params = ConnectParams{};
  std::array<bool, kKeyCount> seen{};
  std::array<std::string, kKeyCount> values;
  int last_key = -1;
  while (true) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) break;
    const std::size_t end = text.find(' ');
    const std::string_view item = text.substr(0, end);
    // When no blank follows, end is npos and the whole rest is consumed, which ends the loop at
    // the next empty check.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);

    // The item is not quoted in any message: a blank inside a password splits it, and the
    // piece that follows is part of the password.
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      return Fail(error, "an item without '=' stands " + Where(last_key));
    }
    const int key = FindKey(item.substr(0, eq));
    if (key < 0) return Fail(error, "an unknown key stands " + Where(last_key));
    if (seen[key]) return Fail(error, "key " + std::string(kKeyNames[key]) + " is given twice");
    seen[key] = true;
    // An empty value such as "USER=" is accepted and still marks the key as seen.
    values[key] = std::string(item.substr(eq + 1));
    last_key = key;
  }

  if (seen[kType] && values[kType] != "3") return Fail(error, "TYPE must be 3");
  if (seen[kTrace] && values[kTrace] != "0" && values[kTrace] != "1") {
    return Fail(error, "TRACE must be 0 or 1");
  }
  // ASHOST and MSHOST count as present only with a non-empty value, but the checks below use seen
  // for the other keys. So "ASHOST= MSHOST=m R3NAME=r" passes as balanced.
  const bool direct = !values[kAshost].empty();
  const bool balanced = !values[kMshost].empty();
  if (direct && balanced) return Fail(error, "ASHOST and MSHOST exclude each other");
  if (!direct && !balanced) return Fail(error, "ASHOST or MSHOST is required");
  if (direct && values[kSysnr].empty()) return Fail(error, "ASHOST needs SYSNR");
  if (balanced && values[kR3name].empty()) return Fail(error, "MSHOST needs R3NAME");
  if (direct && (seen[kR3name] || seen[kGroup])) {
    return Fail(error, "R3NAME and GROUP belong to MSHOST, not ASHOST");
  }
  if (balanced && (seen[kSysnr] || seen[kGwhost])) {
    return Fail(error, "SYSNR and GWHOST belong to ASHOST, not MSHOST");
  }

  params->user = std::move(values[kUser]);
  params->passwd = std::move(values[kPasswd]);
  params->client = std::move(values[kClient]);
  params->lang = std::move(values[kLang]);
  params->ashost = std::move(values[kAshost]);
  params->sysnr = std::move(values[kSysnr]);
  params->mshost = std::move(values[kMshost]);
  params->r3name = std::move(values[kR3name]);
  params->group = std::move(values[kGroup]);
  params->gwhost = std::move(values[kGwhost]);
  // An absent TRACE gives false, the same as "0".
  params->trace = values[kTrace] == "1";
  return true;
}

// kControl outranks kBlank: "a b\t" gives kControl.
ValueFault CheckConnectValue(std::string_view value) {
  ValueFault fault = ValueFault::kNone;
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return ValueFault::kControl;
    if (c == ' ') fault = ValueFault::kBlank;  // a control character further on still counts
  }
  return fault;
}

std::string MaskPasswords(std::string_view text) {
  static constexpr std::string_view kKey = "PASSWD=";
  std::string masked(text);
  // The replacement keeps the text's length, so positions stay valid. For example, "PASSWD=ab c"
  // becomes "PASSWD=** c", and the search resumes at the blank.
  for (std::size_t at = masked.find(kKey); at != std::string::npos; at = masked.find(kKey, at)) {
    at += kKey.size();
    const std::size_t end = std::min(masked.find(' ', at), masked.size());
    masked.replace(at, end - at, end - at, '*');
    at = end;
  }
  return masked;
}

}  // namespace classic_rfc
