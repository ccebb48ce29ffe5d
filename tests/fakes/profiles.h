// Named sets of routes the standalone fake server can install at start
// (--profile NAME), so the end-to-end harness gets a ready fake peer.
#pragma once

#include <map>
#include <string>

#include "fakes/fake_http_server.h"

namespace tarvo::testing {

using ProfileInstaller = void (*)(FakeHttpServer&);

const std::map<std::string, ProfileInstaller>& fake_profiles();

}  // namespace tarvo::testing
