#include "fakes/profiles.h"

namespace tarvo::testing {

const std::map<std::string, ProfileInstaller>& fake_profiles() {
  static const std::map<std::string, ProfileInstaller> profiles = {};
  return profiles;
}

}  // namespace tarvo::testing
