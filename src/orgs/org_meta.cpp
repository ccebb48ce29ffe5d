#include "orgs/org_meta.h"

namespace tarvo {
namespace {

class FieldReader {
 public:
  FieldReader(const Json& record, std::string* error_at) : record_(record), error_at_(error_at) {}

  void text(const char* key, std::string& out) {
    if (failed()) return;
    const Json* member = json_get(record_, key);
    if (!member) return set_error("missing field `" + std::string(key) + "`", "");
    if (!member->is_string()) return set_error(json_type_error(*member, "a string"), std::string("/") + key);
    out = member->get<std::string>();
  }

  void optional_boolean(const char* key, bool& out) {
    if (failed()) return;
    const Json* member = json_get(record_, key);
    if (!member) return;
    if (!member->is_boolean()) return set_error(json_type_error(*member, "a boolean"), std::string("/") + key);
    out = member->get<bool>();
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void set_error(std::string text, std::string at) {
    error_ = std::move(text);
    if (error_at_) *error_at_ = std::move(at);
  }

  const Json& record_;
  std::string* error_at_;
  std::string error_;
};

}  // namespace

Result<OrgMeta> org_meta_from_value(const Json& value, std::string* error_at) {
  if (!value.is_object()) {
    if (error_at) error_at->clear();
    return fail(json_type_error(value, "struct OrgMeta"));
  }
  OrgMeta meta;
  FieldReader fields(value, error_at);
  fields.text("org_slug", meta.org_slug);
  fields.text("org_name", meta.org_name);
  fields.text("role", meta.role);
  fields.text("full_name", meta.full_name);
  fields.text("scope", meta.scope);
  fields.text("added_at", meta.added_at);
  fields.optional_boolean("requires_reauth", meta.requires_reauth);
  if (fields.failed()) return fail(fields.error());
  return meta;
}

Json org_meta_json(const OrgMeta& meta) {
  Json out = Json::object();
  out["org_slug"] = meta.org_slug;
  out["org_name"] = meta.org_name;
  out["role"] = meta.role;
  out["full_name"] = meta.full_name;
  out["scope"] = meta.scope;
  out["added_at"] = meta.added_at;
  out["requires_reauth"] = meta.requires_reauth;
  return out;
}

}  // namespace tarvo
