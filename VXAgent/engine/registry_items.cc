/*
 * Detects and removes three kinds of registry trace: whole keys, named values, and values holding
 * given text. Each trace parses its string once into a hive and subkey, and value and data traces
 * store their key path, value name and data as offsets into that subkey. Quarantine renames rather
 * than deletes: a key's last component or a value's name is reversed, or a value's text is
 * reversed in place. Remove's modes recover or delete that quarantined form, or delete the
 * detected one. Registry codes map to kTraceDone, kTraceAbsent or kTraceFailed.
 */
#include "VXAgent/engine/registry_items.h"

#include <algorithm>

#include "platform/strings.h"

namespace engine {
namespace {

using platform::RegKey;
using platform::RegValue;

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kNotFound = 2;
// Values are moved through a buffer of this size; larger ones fail.
constexpr size_t kValueBuffer = 10240;
constexpr char kUserSidMark[] = "S-1-5-21";
// Stands for the key's unnamed value; StoredValueName turns it into an empty name before any read
// or write.
constexpr char kDefaultValueName[] = "(Default)";

int ResultOf(uint32_t code) {
  // Zero means done, the not-found code means absent, and any other code means failed.
  if (code == kSuccess) return kTraceDone;
  return code == kNotFound ? kTraceAbsent : kTraceFailed;
}

std::string Reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

// Copies every value and then every sub-key of `from` into `to`.
bool CopyTree(const RegKey& from, RegKey& to) {
  RegValue value;
  // Values are enumerated by index until a call fails. The first write that fails stops the copy
  // and leaves a partial tree at the target.
  for (uint32_t i = 0; from.EnumValue(i, &value) == kSuccess; ++i) {
    if (to.SetValue(value.name, value.type, value.data.data(),
                    static_cast<uint32_t>(value.data.size())) != kSuccess)
      return false;
  }
  std::string name;
  for (uint32_t i = 0; from.EnumKey(i, &name) == kSuccess; ++i) {
    RegKey child_from, child_to;
    if (from.OpenKey(name, platform::kKeyRead, &child_from) != kSuccess) return false;
    if (to.CreateKey(name, platform::kKeyAllAccess, &child_to) != kSuccess) return false;
    // Sub-keys are copied depth first, each through its own pair of handles.
    if (!CopyTree(child_from, child_to)) return false;
  }
  return true;
}

// Moves the tree at `from` to `to` under `hive`: copy, then delete the
// source. A stale tree at the target is replaced.
int MoveTree(platform::RootKey hive, const std::string& from, const std::string& to) {
  // Names that are equal ignoring case would also be refused by the registry as distinct keys, so
  // the copy-then-delete would destroy the only copy.
  if (platform::EqualsIgnoreCase(from, to)) return kTraceFailed;  // would delete what it copied
  RegKey source;
  uint32_t code = source.Open(hive, from, platform::kKeyRead);
  // A missing source reports absent rather than failed.
  if (code != kSuccess) return ResultOf(code);
  // The stale target is removed first so the copy does not merge with old content. The result of
  // this delete is ignored.
  platform::DeleteKeyTree(hive, to);
  RegKey target;
  if (target.Create(hive, to, platform::kKeyAllAccess) != kSuccess) return kTraceFailed;
  if (!CopyTree(source, target)) return kTraceFailed;
  // Both handles are closed before the source tree is deleted.
  source.Close();
  target.Close();
  // If this delete fails, both trees exist and the move reports failed.
  return platform::DeleteKeyTree(hive, from) == kSuccess ? kTraceDone : kTraceFailed;
}

// Moves a value to another name in the same key.
int MoveValue(platform::RootKey hive, std::string_view key_path, std::string_view from,
              std::string_view to) {
  if (platform::EqualsIgnoreCase(from, to)) return kTraceFailed;
  RegKey key;
  uint32_t code = key.Open(hive, key_path, platform::kKeyQueryValue | platform::kKeySetValue);
  if (code != kSuccess) return ResultOf(code);
  RegValue value;
  code = key.ReadValue(from, &value);
  if (code != kSuccess) return ResultOf(code);
  // Data over 10240 bytes is refused before anything is written.
  if (value.data.size() > kValueBuffer) return kTraceFailed;
  if (key.SetValue(to, value.type, value.data.data(), static_cast<uint32_t>(value.data.size())) !=
      kSuccess)
    return kTraceFailed;
  // The new name is written before the old one is deleted, so a failed delete leaves the value
  // under both names.
  return key.DeleteValue(from) == kSuccess ? kTraceDone : kTraceFailed;
}

// The text of a value: its bytes up to the first NUL.
std::string TextOf(const RegValue& value) {
  std::string text(value.data.begin(), value.data.end());
  // Bytes "abc\0" give "abc". Data with no NUL is returned whole.
  return text.substr(0, text.find('\0'));
}

}  // namespace

CRegItem::CRegItem(std::string trace, SpyName spy_name)
    : CSpyItem(std::move(trace), std::move(spy_name)) {
  // Reads through this->trace() because the trace parameter has already been moved into the base
  // class.
  RegPath path = ParseRegPath(this->trace());
  hive_ = path.hive;
  subkey_ = std::move(path.subkey);
}

CRegItem::Part CRegItem::PartOf(std::string_view text) const {
  if (text.empty()) return {};
  // Stores the offset and length of a view into subkey_. Offsets, unlike views, stay valid when
  // Clone copies the trace. An empty view gives an empty Part.
  return {static_cast<uint32_t>(text.data() - subkey_.data()), static_cast<uint32_t>(text.size())};
}

// --- Registry Key ---------------------------------------------------------

std::unique_ptr<CSpyItem> CRegKeyItem::Clone() const { return std::make_unique<CRegKeyItem>(*this); }

std::string CRegKeyItem::QuarantinedSubkey() const { return ReverseLastComponent(subkey_); }

bool CRegKeyItem::IsPresent() {
  // A trace whose hive did not parse is never present.
  if (!hive_) return false;
  RegKey key;
  return key.Open(*hive_, subkey_, platform::kKeyQueryValue) == kSuccess;
}

int CRegKeyItem::Quarantine() {
  if (!hive_) return kTraceAbsent;
  // Moves the tree to the name whose last component is reversed.
  return MoveTree(*hive_, subkey_, QuarantinedSubkey());
}

int CRegKeyItem::Remove(const std::string&, const std::string&, const std::string&, int mode) {
  if (!hive_) return kTraceAbsent;
  switch (mode) {
    case kRecoverQuarantined:
      // Recovery moves the reversed tree back to the original name.
      return MoveTree(*hive_, QuarantinedSubkey(), subkey_);
    case kDeleteQuarantined:
      return ResultOf(platform::DeleteKeyTree(*hive_, QuarantinedSubkey()));
    case kDeleteDetected:
      return ResultOf(platform::DeleteKeyTree(*hive_, subkey_));
    default:
      // Any other mode, including the quarantine mode, fails.
      return kTraceFailed;
  }
}

// --- Registry Value -------------------------------------------------------

CRegValueItem::CRegValueItem(std::string trace, SpyName spy_name)
    : CRegItem(std::move(trace), std::move(spy_name)) {
  RegValueNameView parts = SplitRegValueName(subkey_);
  key_path_ = PartOf(parts.key_path);
  value_name_ = PartOf(parts.value_name);
}

std::unique_ptr<CSpyItem> CRegValueItem::Clone() const {
  return std::make_unique<CRegValueItem>(*this);
}

bool CRegValueItem::IsPresent() {
  if (!hive_) return false;
  RegKey key;
  if (key.Open(*hive_, key_path(), platform::kKeyQueryValue) != kSuccess) return false;
  uint32_t size = 0;
  // Queries only the size; the value exists if the query succeeds.
  return key.QueryValue(value_name(), nullptr, nullptr, &size) == kSuccess;
}

int CRegValueItem::Quarantine() {
  if (!hive_) return kTraceAbsent;
  // A value named "Run1" is moved to "1nuR" in the same key.
  return MoveValue(*hive_, key_path(), value_name(), Reversed(value_name()));
}

int CRegValueItem::Remove(const std::string&, const std::string&, const std::string&, int mode) {
  if (!hive_) return kTraceAbsent;
  switch (mode) {
    case kRecoverQuarantined:
      return MoveValue(*hive_, key_path(), Reversed(value_name()), value_name());
    case kDeleteQuarantined:
      return ResultOf(
          platform::DeleteRegistryValue(*hive_, key_path(), Reversed(value_name())));
    case kDeleteDetected:
      return ResultOf(platform::DeleteRegistryValue(*hive_, key_path(), value_name()));
    default:
      return kTraceFailed;
  }
}

// --- Registry Data --------------------------------------------------------

CRegDataItem::CRegDataItem(std::string trace, SpyName spy_name, bool quoted)
    : CRegItem(std::move(trace), std::move(spy_name)) {
  RegDataView parts = SplitRegData(subkey_, quoted);
  key_path_ = PartOf(parts.key_path);
  value_name_ = PartOf(parts.value_name);
  data_ = PartOf(parts.data);
}

std::unique_ptr<CSpyItem> CRegDataItem::Clone() const {
  return std::make_unique<CRegDataItem>(*this);
}

std::string_view CRegDataItem::StoredValueName() const {
  // "(Default)" maps to the empty name, which addresses the key's unnamed value.
  return value_name() == kDefaultValueName ? std::string_view() : value_name();
}

bool CRegDataItem::MatchesData(std::string_view expected) const {
  if (!hive_) return false;
  RegKey key;
  if (key.Open(*hive_, key_path(), platform::kKeyQueryValue) != kSuccess) return false;
  RegValue value;
  if (key.ReadValue(StoredValueName(), &value) != kSuccess) return false;
  std::string text = TextOf(value);
  // Empty expected data matches any non-empty text. Otherwise the text must equal the expected
  // data, ignoring case.
  return expected.empty() ? !text.empty() : platform::EqualsIgnoreCase(expected, text);
}

bool CRegDataItem::IsPresent() {
  if (!MatchesData(data())) return false;
  // Only a trace whose data matched is rewritten into its colon form.
  set_trace(DataTraceColonForm(trace(), data()));
  return true;
}

namespace {

// Reverses the text part of `value` (read from `name` of `key`) and writes
// it back with its type and length: the quarantined form and its undoing.
int ReverseStoredText(RegKey& key, std::string_view name, RegValue* value) {
  // Bytes "abc\0\0" become "cba\0\0"; length and type are kept. A value with empty text is
  // reported absent and left unwritten.
  size_t text_length = TextOf(*value).size();
  if (text_length == 0) return kTraceAbsent;
  std::reverse(value->data.begin(), value->data.begin() + static_cast<std::ptrdiff_t>(text_length));
  return ResultOf(key.SetValue(name, value->type, value->data.data(),
                               static_cast<uint32_t>(value->data.size())));
}

}  // namespace

int CRegDataItem::Quarantine() {
  if (!hive_) return kTraceAbsent;
  RegKey key;
  uint32_t code =
      key.Open(*hive_, key_path(), platform::kKeyQueryValue | platform::kKeySetValue);
  if (code != kSuccess) return ResultOf(code);
  RegValue value;
  code = key.ReadValue(StoredValueName(), &value);
  if (code != kSuccess) return ResultOf(code);
  // The same reversal undoes itself, which recovery relies on.
  return ReverseStoredText(key, StoredValueName(), &value);
}

int CRegDataItem::Remove(const std::string&, const std::string&, const std::string&, int mode) {
  if (!hive_) return kTraceAbsent;
  RegKey key;
  uint32_t code =
      key.Open(*hive_, key_path(), platform::kKeyQueryValue | platform::kKeySetValue);
  if (code != kSuccess) return ResultOf(code);
  RegValue value;
  code = key.ReadValue(StoredValueName(), &value);
  // The read result is kept in code and checked separately in each branch below.
  if (mode == kRecoverQuarantined) {
    // A definition with empty data matched any text, so writing it back
    // would wipe the value: reversing the quarantined text again restores
    // what was there.
    if (data().empty()) {
      if (code != kSuccess) return ResultOf(code);
      return ReverseStoredText(key, StoredValueName(), &value);
    }
    // Only a quarantined form (the definition's data reversed) is
    // recovered: data deleted meanwhile must not come back.
    if (code != kSuccess) return ResultOf(code);
    std::string reversed = Reversed(data());
    if (!platform::EqualsIgnoreCase(TextOf(value), reversed)) return kTraceAbsent;
    // String types are kept. Any other type is written back as kRegSz.
    uint32_t type = value.type == platform::kRegSz || value.type == platform::kRegExpandSz
                        ? value.type
                        : platform::kRegSz;
    return ResultOf(key.WriteString(StoredValueName(), data(), type));
  }
  // The quarantine mode and any unknown mode fail here.
  if (mode != kDeleteQuarantined && mode != kDeleteDetected) return kTraceFailed;
  // Both delete modes clear the value's current text. A missing value or one with empty text
  // counts as absent.
  if (code != kSuccess || TextOf(value).empty()) return kTraceAbsent;
  // The value stays, holding zero bytes of its old length and type.
  std::vector<uint8_t> zeros(value.data.size(), 0);
  // The key and value name survive; only the data is overwritten.
  return ResultOf(key.SetValue(StoredValueName(), value.type, zeros.data(),
                               static_cast<uint32_t>(zeros.size())));
}

// --- Collections ----------------------------------------------------------

std::string FindLocalUserSid() {
  // Returns the first HKEY_USERS subkey whose name contains the user SID mark, or empty when there
  // is none or HKEY_USERS cannot be opened.
  RegKey users;
  if (users.Open(platform::RootKey::kUsers, "", platform::kKeyRead) != kSuccess) return {};
  std::string name;
  for (uint32_t i = 0; users.EnumKey(i, &name) == kSuccess; ++i)
    if (name.find(kUserSidMark) != std::string::npos) return name;
  return {};
}

void CRegKeyList::AddDefinitions(const SpyName& spy_name,
                                 const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions) {
    std::string key = definition;
    expander_.Expand(key);
    if (key.find(kUserSidMark) != std::string::npos) {
      // Looked up once per collection and cached, even when the lookup finds nothing.
      if (!local_sid_) local_sid_ = FindLocalUserSid();
      // Rewritten after macro expansion so that the SID lookup sees the final key path.
      key = RewriteUserSid(key, *local_sid_);
    }
    Append(std::make_unique<CRegKeyItem>(std::move(key), spy_name));
  }
}

void CRegValueList::AddDefinitions(const SpyName& spy_name,
                                   const std::vector<std::string>& definitions) {
  // Value definitions are not macro-expanded.
  for (const std::string& definition : definitions)
    Append(std::make_unique<CRegValueItem>(definition, spy_name));
}

void CRegDataList::AddDefinitions(const SpyName& spy_name,
                                  const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions) {
    std::string data = definition;
    expander_.Expand(data);
    // Data definitions are expanded and then parsed in quoted form.
    Append(std::make_unique<CRegDataItem>(std::move(data), spy_name, /*quoted=*/true));
  }
}

}  // namespace engine
