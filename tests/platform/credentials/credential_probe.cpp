// credential-probe read|write|remove SERVICE USER [SECRET]
// Prints "ok <secret>" / "ok" or "error <kind> <text>" on one line.
#include <cstdio>
#include <string>

#include "platform/credential_store.h"

namespace {

const char* kind_name(tarvo::ErrorKind kind) {
  return kind == tarvo::ErrorKind::not_found ? "not_found" : "other";
}

template <class R>
int report(const R& result) {
  if (result.ok()) return 0;
  std::printf("error %s %s\n", kind_name(result.error_kind()), result.error().c_str());
  return 1;
}

}  // namespace

// Exit status is 0 on success, 1 after an "error" line, and 2 for wrong usage, which prints
// nothing.
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string op = argv[1];
  auto entry = tarvo::CredentialEntry::make(argv[2], argv[3]);
  // Making the entry comes before the check of the operation's name, so a failure here exits with
  // 1 even when the operation is unknown.
  if (!entry) return report(entry);
  if (op == "read") {
    auto secret = entry->read();
    if (!secret) return report(secret);
    std::printf("ok %s\n", secret->c_str());
    return 0;
  }
  tarvo::Status status;
  // A write without SECRET has argc 4, matches neither branch and ends as wrong usage.
  if (op == "write" && argc >= 5) {
    status = entry->write(argv[4]);
  } else if (op == "remove") {
    status = entry->remove();
  } else {
    return 2;
  }
  if (!status) return report(status);
  std::printf("ok\n");
  return 0;
}
