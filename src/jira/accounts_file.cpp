#include "jira/accounts_file.h"

#include <array>
#include <set>

namespace tarvo {
namespace {

constexpr std::array<std::string_view, 6> kAccountMembers = {"id",           "jira_url", "auth_type", "email",
                                                             "display_name", "connected"};

// The value parser keeps the last of two equal keys; this pass finds the
// members the records know that are given twice.
class DuplicateMemberFinder : public nlohmann::json::json_sax_t {
 public:
  std::string duplicate;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    Role role = Role::other;
    if (frames_.empty()) {
      role = Role::file;
    } else if (frames_.back().role == Role::accounts) {
      role = Role::account;
    }
    frames_.push_back(Frame{role, {}, {}});
    return true;
  }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    frame.last_key = name;
    const bool known = (frame.role == Role::file && name == "accounts") ||
                       (frame.role == Role::account && is_account_member(name));
    if (known && !frame.keys.insert(name).second) {
      duplicate = name;
      return false;
    }
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    const bool accounts =
        !frames_.empty() && frames_.back().role == Role::file && frames_.back().last_key == "accounts";
    frames_.push_back(Frame{accounts ? Role::accounts : Role::other, {}, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Role { file, accounts, account, other };
  struct Frame {
    Role role;
    std::set<std::string> keys;
    std::string last_key;
  };

  static bool is_account_member(const std::string& name) {
    for (auto member : kAccountMembers) {
      if (member == name) return true;
    }
    return false;
  }

  std::vector<Frame> frames_;
};

}  // namespace

Result<std::vector<JiraAccountConfig>> parse_jira_accounts_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.take_error();
  const Json& file = *parsed;
  if (!file.is_object()) return fail(json_type_error(file, "struct JiraAccountsFile"));

  DuplicateMemberFinder finder;
  nlohmann::json::sax_parse(text.begin(), text.end(), &finder);
  if (!finder.duplicate.empty()) return fail("duplicate field `" + finder.duplicate + "`");

  std::vector<JiraAccountConfig> accounts;
  const Json* list = json_get(file, "accounts");
  if (!list) return accounts;
  if (!list->is_array()) return fail(json_type_error(*list, "a sequence"));
  for (const Json& element : *list) {
    auto account = jira_account_config_arg(element);
    if (!account) return account.take_error();
    accounts.push_back(std::move(account).value());
  }
  return accounts;
}

std::string render_jira_accounts_text(const std::vector<JiraAccountConfig>& accounts) {
  Json list = Json::array();
  for (const auto& account : accounts) list.push_back(jira_account_config_to_json(account));
  Json file = Json::object();
  file["accounts"] = std::move(list);
  return to_pretty_json(file);
}

}  // namespace tarvo
