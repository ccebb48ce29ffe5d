/*
 * Stores commands by name and refuses duplicates at registration, before any lookup could pick
 * between them.
 */
#include "core/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvo {

void CommandTable::add(std::string name, Shape shape, Handler handler, Placement placement) {
  if (commands_.count(name)) {
    std::fprintf(stderr, "command registered twice: %s\n", name.c_str());
    std::abort();
  }
  Command command{name, shape, std::move(handler), placement};
  commands_.emplace(std::move(name), std::move(command));
}

// The pointer stays valid as more commands are added, since rehashing an unordered_map does not
// move its elements.
const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, command] : commands_) out.push_back(name);
  // Hash order is unspecified, so sorting makes the list stable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tarvo
