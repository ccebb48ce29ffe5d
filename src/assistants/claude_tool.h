// The Claude Code command-line tool `claude`, found through PATH and started
// directly (no shell), with its arguments one by one. The program never stops
// the tool: not when it is left unwaited, not on cancel, not at exit.
#pragma once

#include <cstdint>
#include <string>

#include "assistants/session_output.h"
#include "platform/result.h"

namespace tarvo {

// True when `claude --version` could be started. Its output goes to the null
// device; its exit code plays no part.
bool check_claude_cli();

// Runs `claude --print <plan>` with `project_path` as its working folder. Each
// line of its standard output and standard error goes to `output` as it is
// read. Answers the exit code once the tool has exited and both streams have
// ended, or "No se pudo lanzar Claude Code CLI: …" / "Error esperando proceso
// Claude Code: …". `output` is released on return.
Result<int32_t> run_claude_cli(const std::string& plan, const std::string& project_path, OutputSender output);

}  // namespace tarvo
