#include "platform/win/registry_store.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/files/file_io.h"

#ifndef EDI_REGISTRY_DEFAULT_PATH
#error "EDI_REGISTRY_DEFAULT_PATH must name the registry store's configured path"
#endif

namespace win {

struct RegKey {
  std::string path;  // lower-case, components joined by '\', root name first
  bool is_root = false;
};

namespace {

RegKey kClassesRoot{"hkey_classes_root", true};
RegKey kCurrentUser{"hkey_current_user", true};
RegKey kLocalMachine{"hkey_local_machine", true};
RegKey kUsers{"hkey_users", true};

constexpr const char* kRootNames[] = {"hkey_classes_root", "hkey_current_user",
                                      "hkey_local_machine", "hkey_users", "hkey_current_config"};

// A store file larger than this is taken for a damaged one, not read into memory.
constexpr std::size_t kMaxStoreBytes = 16u << 20;

struct Value {
  DWORD type = REG_NONE;
  std::string data;
};

// What an opened key sees: its values by lower-case name ("" is the default value).
using ValueMap = std::map<std::string, Value>;

struct OpenKey : RegKey {
  ValueMap values;
};

// Handles that RegOpenKeyEx gave out and RegCloseKey has not yet taken back, so that a stale or
// foreign handle gets ERROR_INVALID_HANDLE instead of undefined behaviour.
std::mutex g_handles_mutex;
std::set<const RegKey*> g_handles;

// Why the last load of the store on this thread failed with ERROR_BADDB; empty otherwise.
thread_local std::string t_problem;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsRootName(std::string_view lower_name) {
  return std::find(std::begin(kRootNames), std::end(kRootNames), lower_name) !=
         std::end(kRootNames);
}

// Splits a key path into its components; false when one of them is empty.
bool SplitPath(std::string_view path, std::vector<std::string_view>* parts) {
  parts->clear();
  while (true) {
    const std::size_t cut = path.find('\\');
    const std::string_view part = path.substr(0, cut);
    if (part.empty()) return false;
    parts->push_back(part);
    if (cut == std::string_view::npos) return true;
    path.remove_prefix(cut + 1);
  }
}

void TrimBlanks(std::string_view* s) {
  while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->remove_prefix(1);
  while (!s->empty() && (s->back() == ' ' || s->back() == '\t')) s->remove_suffix(1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes a quoted string ("...", with \\ and \" escapes) off the front of *in.
bool TakeQuoted(std::string_view* in, std::string* out) {
  if (in->empty() || in->front() != '"') return false;
  out->clear();
  for (std::size_t i = 1; i < in->size(); ++i) {
    const char c = (*in)[i];
    if (c == '"') {
      in->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= in->size()) return false;
      const char next = (*in)[++i];
      if (next != '\\' && next != '"') return false;
      out->push_back(next);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// Parses "01,02,ff" (blanks allowed around the bytes, an empty list too) into bytes.
bool ParseHexList(std::string_view list, std::string* out) {
  out->clear();
  TrimBlanks(&list);
  if (list.empty()) return true;
  while (true) {
    const std::size_t cut = list.find(',');
    std::string_view item = list.substr(0, cut);
    TrimBlanks(&item);
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return false;
    out->push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
    if (cut == std::string_view::npos) return true;
    list.remove_prefix(cut + 1);
  }
}

// The right-hand side of a value line. *remove is set for "-".
bool ParseData(std::string_view text, Value* value, bool* remove) {
  *remove = false;
  TrimBlanks(&text);
  if (text == "-") {
    *remove = true;
    return true;
  }
  if (!text.empty() && text.front() == '"') {
    std::string s;
    if (!TakeQuoted(&text, &s)) return false;
    TrimBlanks(&text);
    if (!text.empty()) return false;
    value->type = REG_SZ;
    value->data = s;
    value->data.push_back('\0');
    return true;
  }
  const std::string lower = Lower(text);
  if (lower.starts_with("dword:")) {
    const std::string_view digits = std::string_view(lower).substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t n = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      n = n * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    value->type = REG_DWORD;
    value->data.clear();
    for (int i = 0; i < 4; ++i) value->data.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    return true;
  }
  if (lower.starts_with("hex:")) {
    value->type = REG_BINARY;
    return ParseHexList(std::string_view(lower).substr(4), &value->data);
  }
  if (lower.starts_with("hex(")) {
    const std::size_t close = lower.find("):");
    if (close == std::string::npos || close == 4 || close > 12) return false;
    DWORD type = 0;
    for (std::size_t i = 4; i < close; ++i) {
      if (HexDigit(lower[i]) < 0) return false;
      type = type * 16 + static_cast<DWORD>(HexDigit(lower[i]));
    }
    value->type = type;
    return ParseHexList(std::string_view(lower).substr(close + 2), &value->data);
  }
  return false;
}

// The whole store: every key that exists (lower-case path) with its values.
using Store = std::map<std::string, ValueMap>;

// Adds a key and every ancestor of it.
void AddKey(Store* store, const std::vector<std::string_view>& parts) {
  std::string path;
  for (std::string_view part : parts) {
    if (!path.empty()) path.push_back('\\');
    path += Lower(part);
    store->try_emplace(path);
  }
}

void RemoveKey(Store* store, const std::string& path) {
  const std::string below = path + "\\";
  for (auto it = store->begin(); it != store->end();) {
    if (it->first == path || it->first.starts_with(below)) {
      it = store->erase(it);
    } else {
      ++it;
    }
  }
}

// The first line the format does not allow: its 1-based number and what is wrong with it.
struct ParseError {
  int line = 0;
  const char* what = "";
};

// Parses the text of a store file; false, with *error set, on the first line the format does
// not allow.
bool ParseStore(std::string_view text, Store* store, ParseError* error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ValueMap* current = nullptr;  // values of the key of the last section; null before one
  bool first_line = true;
  std::string pending;  // a hex list line continued with a trailing backslash
  int number = 0;
  auto fail = [&](const char* what) {
    *error = {number, what};
    return false;
  };
  while (!text.empty() || !pending.empty()) {
    ++number;
    std::string_view line;
    const std::size_t end = text.find('\n');
    line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string joined;
    if (!pending.empty()) {
      std::string_view more = line;
      TrimBlanks(&more);
      joined = pending + std::string(more);
      pending.clear();
      line = joined;
    }
    std::string_view trimmed = line;
    TrimBlanks(&trimmed);
    if (!trimmed.empty() && trimmed.back() == '\\' && trimmed.front() != '[' &&
        trimmed.front() != ';') {
      trimmed.remove_suffix(1);
      pending = std::string(trimmed);
      if (text.empty()) return fail("a line continued with no line after it");
      continue;
    }

    const bool was_first = first_line;
    first_line = false;
    if (trimmed.empty() || trimmed.front() == ';') continue;
    if (was_first && (trimmed == "REGEDIT4" || trimmed == "Windows Registry Editor Version 5.00")) {
      continue;
    }
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') return fail("a key without its closing bracket");
      std::string_view name = trimmed.substr(1, trimmed.size() - 2);
      const bool remove = !name.empty() && name.front() == '-';
      if (remove) name.remove_prefix(1);
      std::vector<std::string_view> parts;
      if (!SplitPath(name, &parts) || !IsRootName(Lower(parts.front()))) {
        return fail("a key that is no path below a root key");
      }
      if (remove) {
        RemoveKey(store, Lower(name));
        current = nullptr;
      } else {
        AddKey(store, parts);
        current = &(*store)[Lower(name)];
      }
      continue;
    }
    if (current == nullptr) return fail("a value before the first key");
    std::string name;
    std::string_view rest = trimmed;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (!TakeQuoted(&rest, &name)) {
      return fail("neither a key, a value nor a comment");
    }
    TrimBlanks(&rest);
    if (rest.empty() || rest.front() != '=') return fail("a value name without \"=\" behind it");
    rest.remove_prefix(1);
    Value value;
    bool remove = false;
    if (!ParseData(rest, &value, &remove)) return fail("value data in no form the format knows");
    if (remove) {
      current->erase(Lower(name));
    } else {
      (*current)[Lower(name)] = std::move(value);
    }
  }
  return true;
}

LSTATUS Unusable(const std::string& path, const std::string& why) {
  t_problem = "registry file '" + path + "' " + why;
  return ERROR_BADDB;
}

// Reads and parses the store file. Only a regular file is opened: a FIFO would block the open,
// and a device or a directory holds no store.
LSTATUS LoadStore(Store* store) {
  t_problem.clear();
  const std::string path = RegistryStorePath();
  // OpenFile looks at the type before the open and again after it.
  platform::File file;
  if (const platform::Status s = platform::OpenFile(path, O_RDONLY, &file); !s.ok()) {
    if (s.error_number() == ENOENT || s.error_number() == ENOTDIR) return ERROR_FILE_NOT_FOUND;
    if (s.error_number() == EISDIR || s.error_number() == EINVAL) {
      return Unusable(path, "is not a regular file");
    }
    return Unusable(path, std::string("cannot be read: ") + std::strerror(s.error_number()));
  }
  std::string text;
  if (const platform::Status s = platform::ReadToEnd(file, kMaxStoreBytes, &text); !s.ok()) {
    if (s.error_number() == EFBIG) return Unusable(path, "is larger than 16 MiB");
    return Unusable(path, std::string("cannot be read: ") + std::strerror(s.error_number()));
  }
  ParseError error;
  if (!ParseStore(text, store, &error)) {
    return Unusable(path, "line " + std::to_string(error.line) + ": " + error.what);
  }
  return ERROR_SUCCESS;
}

// Compares addresses only, so that a stale handle is never followed.
bool IsRoot(HKEY key) {
  return key == &kClassesRoot || key == &kCurrentUser || key == &kLocalMachine || key == &kUsers;
}

bool IsOpenHandle(HKEY key) {
  if (IsRoot(key)) return true;
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  return g_handles.count(key) != 0;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &kClassesRoot;
const HKEY HKEY_CURRENT_USER = &kCurrentUser;
const HKEY HKEY_LOCAL_MACHINE = &kLocalMachine;
const HKEY HKEY_USERS = &kUsers;

std::string RegistryStoreProblem() {
  return t_problem;
}

std::string RegistryStorePath() {
  const char* moved = std::getenv("EDI_REGISTRY_FILE");
  if (moved != nullptr && moved[0] != '\0') return moved;
  return EDI_REGISTRY_DEFAULT_PATH;
}

LSTATUS RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, REGSAM access, HKEY* result) {
  constexpr REGSAM kWow64Views = 0x0300;  // 64- or 32-bit view: one view here
  if (result == nullptr || options != 0) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if ((access & ~(KEY_READ | kWow64Views)) != 0) return ERROR_ACCESS_DENIED;
  if (!IsOpenHandle(key)) return ERROR_INVALID_HANDLE;

  std::string path = key->path;
  if (sub_key != nullptr && sub_key[0] != '\0') {
    std::vector<std::string_view> parts;
    if (!SplitPath(sub_key, &parts)) return ERROR_FILE_NOT_FOUND;
    for (std::string_view part : parts) path += "\\" + Lower(part);
  }
  Store store;
  if (const LSTATUS rc = LoadStore(&store); rc != ERROR_SUCCESS) return rc;
  const auto it = store.find(path);
  if (it == store.end()) return ERROR_FILE_NOT_FOUND;

  auto opened = std::make_unique<OpenKey>();
  opened->path = path;
  opened->values = std::move(it->second);
  {
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    g_handles.insert(opened.get());
  }
  *result = opened.release();
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                        unsigned char* data, DWORD* data_size) {
  if (reserved != nullptr || (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!IsOpenHandle(key)) return ERROR_INVALID_HANDLE;

  // A root key is not opened, so its values are read from the store now.
  Store store;
  const ValueMap* values = nullptr;
  if (key->is_root) {
    if (const LSTATUS rc = LoadStore(&store); rc != ERROR_SUCCESS) return rc;
    values = &store[key->path];
  } else {
    values = &static_cast<const OpenKey*>(key)->values;
  }
  const auto it = values->find(Lower(value_name == nullptr ? "" : value_name));
  if (it == values->end()) return ERROR_FILE_NOT_FOUND;
  const Value& value = it->second;
  if (type != nullptr) *type = value.type;
  if (data_size == nullptr) return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(value.data.size());
  if (data != nullptr) {
    if (*data_size < needed) {
      *data_size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data.data(), needed);
  }
  *data_size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (IsRoot(key)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    if (key == nullptr || g_handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete static_cast<OpenKey*>(key);
  return ERROR_SUCCESS;
}

}  // namespace win
