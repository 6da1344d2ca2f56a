// File and folder collections: macro expansion, one trace per user profile
// for "%PROFILE%", and the drive-less index for the deep scan. A collection
// is filled for one scan: the user profiles are those present when the
// first "%PROFILE%" definition comes in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VXAgent/engine/path_probe.h"
#include "VXAgent/engine/spy_item_list.h"

namespace engine {

class CPathItemList : public CSpyItemList {
 public:
  void AddDefinitions(const SpyName& spy_name,
                      const std::vector<std::string>& definitions) override;
  const std::vector<std::string>& profiles() const { return profiles_; }

 protected:
  // A trace of this collection's type.
  std::unique_ptr<CSpyItem> NewTrace(std::string path, const SpyName& spy_name) const override = 0;
  // The kind of entry a trace of this collection is.
  virtual PathProbe::Answer Kind() const = 0;

  // A path the probe finds nothing of this kind at is absent; anything
  // else is left to the trace's own test.
  bool TestPresence(CSpyItem& item) override;
  void OnScanChange() override { probe_.Forget(); }

 private:
  void AddPath(const SpyName& spy_name, std::string path, bool need_drive);

  std::vector<std::string> profiles_;  // listed at the first "%PROFILE%"
  bool profiles_listed_ = false;
  PathProbe probe_;
};

}  // namespace engine
