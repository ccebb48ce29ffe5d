/*
 * Maps each profile name to the function that installs its routes, in a static map built on the
 * first call and shared afterwards.
 */
#include "fakes/profiles.h"

#include "fakes/jira_profile.h"
#include "fakes/skills_profile.h"

namespace tarvo::testing {

const std::map<std::string, ProfileInstaller>& fake_profiles() {
  static const std::map<std::string, ProfileInstaller> profiles = {
      {"jira-cloud", install_jira_cloud_profile},
      {"jira-server", install_jira_server_profile},
      {"skills", install_skills_profile},
  };
  return profiles;
}

}  // namespace tarvo::testing
