// The table of the program's commands: each name with its shape and handler.
// Each subsystem adds its own rows (each declares its register function in its own commands.h); a command whose
// body is not built is simply not in the table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/command.h"

namespace tarvo {

// sync commands run one at a time on the serial executor, in call order;
// async commands run on worker threads, side by side.
enum class Shape { sync, async };

// Reads the arguments with `args` and answers. Runs on whichever thread the
// shape says; must not throw (the dispatcher turns a stray exception into an
// error answer all the same).
using Handler = std::function<Answer(ArgReader& args)>;

// A command that reads nothing and touches nothing has no order to keep with
// the others: it may be answered in place, on the caller's thread, instead of
// waiting its turn on the serial executor.
enum class Placement { by_shape, in_place };

struct Command {
  std::string name;
  Shape shape;
  Handler handler;
  Placement placement = Placement::by_shape;
};

class CommandTable {
 public:
  // Names are unique; adding one twice is a programming error and aborts.
  void add(std::string name, Shape shape, Handler handler, Placement placement = Placement::by_shape);
  // Exact, case-sensitive match over the whole name.
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;
  size_t size() const { return commands_.size(); }

 private:
  // Looked up by a view of the name: no copy of it per call.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, Command, NameHash, std::equal_to<>> commands_;
};

}  // namespace tarvo
